/*
 * Names the numeric ids under which the language resources hold the playback window's texts: the
 * result list's column headings, group captions, weekday and trigger names, questions and
 * messages. Where a comment names a later id, the ids in between have no constant of their own
 * here and belong to the same run of texts.
 */
#pragma once

// Ids of the strings that the playback window and its pages take from the language resources.
namespace StringId {

inline constexpr int IndexColumn = 61204;
inline constexpr int EventStartColumn = 61205;
inline constexpr int ChannelColumn = 61206;
inline constexpr int EventIdColumn = 61207;
inline constexpr int TriggerTypeColumn = 61208;
inline constexpr int EventTypeColumn = 61209;
inline constexpr int TriggerStatusColumn = 61210;
inline constexpr int EventDurationColumn = 61211;
inline constexpr int Error = 61216;
inline constexpr int Warning = 61225;
inline constexpr int MediaFileInvalid = 61228;
inline constexpr int DeleteFilesQuestion = 61229;
inline constexpr int PlayMediaFiles = 61257;
inline constexpr int OpenSnapshot = 61258;
inline constexpr int AdministratorDelete = 61259;
inline constexpr int GuestDelete = 61271;
inline constexpr int MediaPageCaption = 61297;
inline constexpr int Sunday = 61298; // to Saturday, 61304
inline constexpr int Scheduled = 61314;
inline constexpr int Triggered = 61315;
inline constexpr int Fake = 61316;
inline constexpr int DeviceBoot = 61317; // the five trigger sources, to Camera Blind, 61321
inline constexpr int Stop = 61322;
inline constexpr int Start = 61323;
inline constexpr int StartStop = 61324;
inline constexpr int AnyStatus = 61325;
inline constexpr int EventTab = 61326;
inline constexpr int MediaTab = 61327;
inline constexpr int HardwareTriggerColumn = 61341;
inline constexpr int ImportQuestion = 61342;
inline constexpr int RebuildComplete = 61343;
inline constexpr int FileNameColumn = 61344;
inline constexpr int DurationColumn = 61345;
inline constexpr int CreationTimeColumn = 61346;
inline constexpr int Play = 61347;
inline constexpr int Open = 61348;
inline constexpr int BeingProcessed = 61349;
inline constexpr int DeleteEventsQuestion = 61350;
inline constexpr int DateTimeRangeBox = 61415; // the criteria boxes and buttons, to Search, 61427
inline constexpr int QueryCriteriaGroup = 61430;
inline constexpr int SoftwareTriggerGroup = 61431;
inline constexpr int HardwareTriggerGroup = 61432;
inline constexpr int DatabaseBusy = 61439;
// Lies apart from the run of window texts above it.
inline constexpr int PlaybackCaption = 60011;
// NoPlayer and PlayerEndedAtOnce are the two texts playPlaylist passes on for a player that does
// not start or that ends at once.
inline constexpr int NoPlayer = 211;
// The text holds a %d, so an int exit code must be supplied wherever it is formatted.
inline constexpr int PlayerEndedAtOnce = 212; // "%d": the exit code

} // namespace StringId
