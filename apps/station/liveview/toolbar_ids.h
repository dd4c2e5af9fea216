/*
 * Named integer control ids for the main window's toolbar buttons, status fields and channel
 * controls. Each is a compile-time constant, usable in switch case labels.
 */
#pragma once

#include <cstdint>

// The control ids of the main window's toolbar and status controls.
namespace KLV::ToolbarButtonId {

// Values are not contiguous; 107, 1007 and 1009, for example, are not used. A new id has to be
// checked against the whole list to keep every value unique.
inline constexpr int32_t StatusText = 104;
inline constexpr int32_t DiskUsage = 106;
inline constexpr int32_t PtzSpeed = 108;
inline constexpr int32_t FreeSpaceText = 109;
inline constexpr int32_t TalkButton = 110;
inline constexpr int32_t AudioGroupList = 111;
inline constexpr int32_t SequenceList = 112;

inline constexpr int32_t Exit = 1001;
inline constexpr int32_t Layout1 = 1002;
inline constexpr int32_t Layout4 = 1003;
inline constexpr int32_t Layout6 = 1004;
inline constexpr int32_t Layout9 = 1005;
inline constexpr int32_t Layout13 = 1006;
inline constexpr int32_t Layout16 = 1008;
inline constexpr int32_t Record = 1010;
inline constexpr int32_t Snapshot = 1012;
inline constexpr int32_t Rotate = 1014;
inline constexpr int32_t FullScreen = 1016;
inline constexpr int32_t Lock = 1017;
inline constexpr int32_t WebPage = 1019;
inline constexpr int32_t Configuration = 1020;
inline constexpr int32_t EMap = 1021;
inline constexpr int32_t Log = 1022;
inline constexpr int32_t PtzUp = 1023;
inline constexpr int32_t PtzDown = 1025;
inline constexpr int32_t PtzLeft = 1027;
inline constexpr int32_t PtzRight = 1028;
inline constexpr int32_t PtzHome = 1029;
inline constexpr int32_t PtzUpLeft = 1031;
inline constexpr int32_t PtzUpRight = 1033;
inline constexpr int32_t PtzDownLeft = 1034;
inline constexpr int32_t PtzDownRight = 1036;
inline constexpr int32_t ZoomIn = 1037;
inline constexpr int32_t ZoomOut = 1039;
inline constexpr int32_t Sound = 1041;
inline constexpr int32_t Playback = 1042;
inline constexpr int32_t Minimise = 1043;
inline constexpr int32_t Layout36 = 1044;
inline constexpr int32_t IpFinder = 1045;
// FirstChannel through LastChannel is an inclusive range of 36 ids, 1701 to 1736.
inline constexpr int32_t FirstChannel = 1701;
inline constexpr int32_t LastChannel = 1736;
// The two strip ids sit apart from the other buttons, at 1903 and 1904.
inline constexpr int32_t StripBack = 1903;
inline constexpr int32_t StripForward = 1904;

} // namespace KLV::ToolbarButtonId
