#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shared/event_record.h"

// A channel's eight event definitions as the main program keeps them: index 0 device boot, 1
// alarm inputs, 2 to 4 motion in areas 1 to 3, 5 to 7 camera blind in areas 1 to 3; the index is
// held in the record's Channel field. Stored one per key as the text
// "index|name|type|enabled|pins|source|area|status|duration", for example
// "2|ch[3] event|T|0|xxxx|3|0|x|10".
namespace EventDefinition {

inline constexpr int32_t Count = 8;
inline constexpr size_t MaxNameBytes = 31;
inline constexpr size_t MaxTextLength = 255;
// The in-memory default name, "ch[%d] event" with the channel number.
inline constexpr int NameStringId = 61313;

// The main program's default record.
EventRecord initRecord();
// The in-memory default of index 0 to 7 for a channel: disabled, the name of string 61313, the
// source and area of the index.
EventRecord defaultRecord(int32_t index, int32_t channelNumber);
// The stored default text of index 0 to 7 for a channel; empty for another index.
std::wstring defaultText(int32_t index, int32_t channelNumber);

// The character fields (Type, the four pins, SWInputStatus) keep a printable ASCII character other
// than the separator '|', the characters the stored text can hold; anything else is 'x'.
int32_t storableCharacter(int32_t field);
EventRecord withStorableCharacters(EventRecord record);

// The record a stored text describes: the defaults of initRecord overwritten field by field up to
// the first field that is missing or malformed. Fields may be empty (an empty name is a name);
// the name is cut to 31 bytes on a character boundary; character fields are storable ones.
// IncludeBestEffort is always 1.
EventRecord parse(std::wstring_view text);
// The stored text of a record, at most 255 characters.
std::wstring format(const EventRecord& record);

// The longest start of the UTF-8 text that fits in maxBytes without splitting a character.
std::string_view boundedUtf8(std::string_view text, size_t maxBytes);

} // namespace EventDefinition
