/*
 * Checks the watchdog records byte by byte: the registration against a hex fixture file, and the
 * two short records against literal arrays. It also checks that overlong texts are cut at whole
 * UTF-16 characters before each field's terminator, and that isWatchdogSystem reports false here.
 */
#include "apps/station/core/app/watchdog_record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Reads whitespace-separated hex byte values, skipping empty lines and lines starting with '#'. A
// value above ff keeps only its low byte, and a missing file yields an empty vector, which the
// size check then rejects.
std::vector<uint8_t> readHexFixture(const std::string& name)
{
    std::ifstream file(std::string(FIXTURE_DIR) + "/" + name);
    std::vector<uint8_t> bytes;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream hex(line);
        unsigned value;
        while (hex >> std::hex >> value)
            bytes.push_back(uint8_t(value));
    }
    return bytes;
}

TEST(WatchdogRecordTest, RegistrationMatchesTheGoldenBytes)
{
    const auto record =
        Watchdog::buildRegistration(0x1234, L"/opt/zorvel", L"\"site.ini\" \"DISPLAY1\" admin quenk");
    const std::vector<uint8_t> golden = readHexFixture("watchdog_registration.hex");
    // Checked first so that a fixture of the wrong size fails here rather than as a long
    // element-by-element mismatch.
    ASSERT_EQ(golden.size(), Watchdog::RegistrationSize);
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.end()), golden);
}

TEST(WatchdogRecordTest, HeartbeatAndUnregistrationCarryTheirKindAndProcess)
{
    // 0x01020304 is stored little-endian after the kind word, hence 4, 3, 2, 1.
    EXPECT_EQ(Watchdog::buildHeartbeat(0x01020304), (Watchdog::ShortRecord{1, 0, 0, 0, 4, 3, 2, 1}));
    EXPECT_EQ(Watchdog::buildUnregistration(7), (Watchdog::ShortRecord{2, 0, 0, 0, 7, 0, 0, 0}));
}

TEST(WatchdogRecordTest, LongTextsAreCutToKeepTheirTerminatorAndWholeCharacters)
{
    // 258 units, then a character of two units that no longer fits before the terminator.
    const std::wstring line = std::wstring(258, L'a') + L"\U0001F600" + L"b";
    const auto record = Watchdog::buildRegistration(1, std::wstring(400, L'x'), line);
    // Byte offset of the restart line: 12 header bytes plus two 520-byte fields of 260 two-byte
    // units.
    const size_t lineField = 1052;
    EXPECT_EQ(record[lineField + 257 * 2], 'a');
    EXPECT_EQ(record[lineField + 258 * 2], 0);
    EXPECT_EQ(record[lineField + 258 * 2 + 1], 0);
    // The folder field starts at 532; its 400 characters are cut to 259 units, so unit 258 is
    // still 'x' and unit 259 is the terminator.
    EXPECT_EQ(record[532 + 258 * 2], 'x');
    EXPECT_EQ(record[532 + 259 * 2], 0) << "the folder keeps its terminator";
    // 1572 is the first byte after the third text field (1052 + 520), among the four bytes that
    // end the 1576-byte record.
    EXPECT_EQ(record[1572], 0);
}

TEST(WatchdogRecordTest, ThisSystemRunsNoWatchdog)
{
    EXPECT_FALSE(Watchdog::isWatchdogSystem());
}

} // namespace
