/*
 * Builds the byte images of the watchdog records: a 1576-byte registration and two 8-byte short
 * records. Integers go in through putUint32 as little-endian words. Texts go in through putText,
 * which writes UTF-16LE into a zeroed field and stops before the field's last unit so that a zero
 * terminator remains. buildRegistration puts the kind, the process id and a fixed value in the
 * first 12 bytes, followed by three 520-byte text fields at offsets 12, 532 and 1052.
 */
#include "apps/station/core/app/watchdog_record.h"

#include <algorithm>

#include "apps/station/core/files/text_encoding.h"

namespace Watchdog {

namespace {

constexpr uint32_t RegisterKind = 0;
constexpr uint32_t HeartbeatKind = 1;
constexpr uint32_t UnregisterKind = 2;
constexpr uint32_t RegistrationValue = 5;
constexpr wchar_t ProgramFileName[] = L"dacro36.exe";

// Writes the low byte first: 0x01020304 becomes 04 03 02 01.
void putUint32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = uint8_t(value >> (8 * i));
}

// Copies at most 259 whole characters' units, leaving the rest of the field zero.
void putText(uint8_t* at, const std::wstring& text)
{
    constexpr size_t maxBytes = (TextFieldUnits - 1) * 2;
    size_t units = 0;
    size_t characters = 0;
    // Counts whole characters while their UTF-16 units still fit in 259. A two-unit character that
    // would reach unit 260 is left out entirely, so a surrogate pair is never split.
    while (characters < text.size() && units + utf16Units(text[characters]) <= TextFieldUnits - 1)
        units += utf16Units(text[characters++]);
    const std::string bytes = toUtf16le(std::wstring_view(text).substr(0, characters));
    // The min caps the copy at 518 bytes; bytes not written stay zero from the record's
    // value-initialisation in the caller.
    std::copy_n(bytes.begin(), std::min(bytes.size(), maxBytes), at);
}

ShortRecord shortRecord(uint32_t kind, uint32_t processId)
{
    ShortRecord record{};
    putUint32(record.data(), kind);
    putUint32(record.data() + 4, processId);
    return record;
}

} // namespace

Registration buildRegistration(uint32_t processId, const std::wstring& workingFolder,
                               const std::wstring& restartLine)
{
    Registration record{};
    putUint32(record.data(), RegisterKind);
    putUint32(record.data() + 4, processId);
    putUint32(record.data() + 8, RegistrationValue);
    putText(record.data() + 12, ProgramFileName);
    putText(record.data() + 532, workingFolder);
    putText(record.data() + 1052, restartLine);
    return record;
}

ShortRecord buildHeartbeat(uint32_t processId)
{
    return shortRecord(HeartbeatKind, processId);
}

ShortRecord buildUnregistration(uint32_t processId)
{
    return shortRecord(UnregisterKind, processId);
}

bool isWatchdogSystem()
{
    return false;
}

} // namespace Watchdog
