#pragma once

#include "shared/event_record.h"

#include <optional>
#include <string>
#include <string_view>

// Decodes 8-bit text from a camera: UTF-8 where the bytes form valid UTF-8, and every byte that
// does not taken as Latin-1, so no name is ever lost to a failed conversion.
std::wstring decodeCameraText(std::string_view bytes);

// The text handed to the host for one record: thirteen items joined by "||" - name, type, the
// four pins, software input source, channel and status, the UTC year, month, day, hour, minute
// and second of Timestamp, and Microseconds / 1000. Empty when Timestamp has no UTC calendar time.
// Readers split the text at "|" and may end it at a NUL: each "|" of the name and the character
// items, and each character item whose low byte is 0, becomes "?".
std::optional<std::wstring> formatEventText(const EventRecord& record);
