#pragma once

#include <array>
#include <cstdint>
#include <string>

// Records for the watchdog program, which restarts the station when it stops answering. Each is
// sent as copy-data of kind 12 to the top-level window titled "DacroWatchDog". Integers are
// little-endian 32-bit; texts are UTF-16LE fields of 260 units, zero-terminated and zero-padded.
namespace Watchdog {

inline constexpr wchar_t WindowTitle[] = L"DacroWatchDog";
inline constexpr uint32_t CopyDataKind = 12;
inline constexpr size_t RegistrationSize = 1576;
inline constexpr size_t ShortRecordSize = 8;
inline constexpr size_t TextFieldUnits = 260;

using Registration = std::array<uint8_t, RegistrationSize>;
using ShortRecord = std::array<uint8_t, ShortRecordSize>;

// Kind 0: process id, the value 5, the program file name "dacro36.exe", the working folder and
// the restart command line. Texts longer than 259 units are cut.
Registration buildRegistration(uint32_t processId, const std::wstring& workingFolder,
                               const std::wstring& restartLine);
// Kind 1.
ShortRecord buildHeartbeat(uint32_t processId);
// Kind 2.
ShortRecord buildUnregistration(uint32_t processId);

// The watchdog belongs to older systems only; this one always reports a newer system, so every
// watchdog step is skipped.
bool isWatchdogSystem();

} // namespace Watchdog
