#pragma once

#include "platform/com/types.h"

// The identifiers of the control library: type library, class, the dual interface and the event
// interface. Fixed once; hosts and registry files depend on them.
namespace pavexa {

// ZorvelPavexa 1.0 Type Library: {84C1D107-29DE-49EA-95A3-9B054D36A3C6}
inline constexpr platform::com::GUID LIBID_ZorvelPavexa{
    0x84C1D107, 0x29DE, 0x49EA, {0x95, 0xA3, 0x9B, 0x05, 0x4D, 0x36, 0xA3, 0xC6}};
// ZorvelMediaViewer Class: {2DA2A5C3-609B-474C-864C-13F6ECFBAD14}
inline constexpr platform::com::CLSID CLSID_ZorvelMediaViewer{
    0x2DA2A5C3, 0x609B, 0x474C, {0x86, 0x4C, 0x13, 0xF6, 0xEC, 0xFB, 0xAD, 0x14}};
// IZorvelMediaViewer Interface: {EF3DFD7A-0A4A-46E8-912B-A1B8868CEDBA}
inline constexpr platform::com::IID IID_IZorvelMediaViewer{
    0xEF3DFD7A, 0x0A4A, 0x46E8, {0x91, 0x2B, 0xA1, 0xB8, 0x86, 0x8C, 0xED, 0xBA}};
// _IMediaViewerEvents Interface: {AB527A0C-79AB-46D5-B7A8-21F139DBDA56}
inline constexpr platform::com::IID DIID__IMediaViewerEvents{
    0xAB527A0C, 0x79AB, 0x46D5, {0xB7, 0xA8, 0x21, 0xF1, 0x39, 0xDB, 0xDA, 0x56}};

inline constexpr wchar_t kProgId[] = L"ZorvelPavexa.ZorvelMediaViewer.1";
inline constexpr wchar_t kVersionIndependentProgId[] = L"ZorvelPavexa.ZorvelMediaViewer";
inline constexpr wchar_t kClassDescription[] = L"ZorvelMediaViewer Class";

// DISPIDs of _IMediaViewerEvents.
enum ViewerEvent : platform::com::DISPID {
    kOnError = 0x00000001,
    kOnNewImage = 0x00000002,
    kOnClick = 0x00000003,
    kOnDoubleClick = 0x00000004,
    kOnMouseDown = 0x00000005,
    kOnMouseUp = 0x00000006,
    kOnMouseMove = 0x00000007,
    kOnMouseWheel = 0x00000008,
    kOnStatusChange = 0x00000009,
    kOnRequestResponsed = 0x00FF0001,
    kOnMediaInfo = 0x00FF0002,
    kOnEvent = 0x00FF0003,
    kOnReconnect = 0x00FF0004,
    kOnSpaceRecycled = 0x00FF0005,
    kOnMediaRecorded = 0x00FF0006,
    kOnFullScreen = 0x00FF0007,
    kOnRecord = 0x00FF0008,
    kOnSnapshot = 0x00FF0009,
    kOnNewAudioFrame = 0x00FF000A,
    kOnNewVideoFrame = 0x00FF000B,
    kOnNewEventFrame = 0x00FF000C,
};

} // namespace pavexa
