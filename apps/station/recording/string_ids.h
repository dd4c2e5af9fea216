#pragma once

// Ids of the strings that recording and the event database take from the language resources.
namespace StringId {

inline constexpr int SuggestRebuildDatabase = 9;
inline constexpr int DatabaseError = 10;
inline constexpr int NoMediaToRecycle = 60019;
inline constexpr int RecycleCompletes = 60020;
inline constexpr int StillFullAfterRecycle = 60021;
inline constexpr int CannotParseEvents = 61253;
inline constexpr int MediaRecorded = 61255;
inline constexpr int OverwriteOldArchives = 61261;
inline constexpr int StillFullRequireRecycle = 61262;
inline constexpr int FullRequireRecycle = 61263;
inline constexpr int SwitchMediaPath = 61264;

} // namespace StringId
