#pragma once

// Ids of the strings that recording and the event database take from the language resources.
namespace StringId {

inline constexpr int SuggestRebuildDatabase = 9;
inline constexpr int DatabaseError = 10;
inline constexpr int CannotParseEvents = 61253;
inline constexpr int MediaRecorded = 61255;

} // namespace StringId
