/*
 * Tests the logger front ends and the log store together, each test in a temporary home with both
 * singletons torn down afterwards, so the next test starts empty. The logger tests log through the
 * front ends and read the kept lines back from the store under its guard, or reread the written
 * log.bin into a separate LogDAO. The store tests drive a LogDAO directly, writing raw record
 * bytes built by record() and checking what load keeps.
 */
#include "apps/station/core/logging/log_store.h"
#include "apps/station/core/logging/logging.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <regex>
#include <thread>
#include <vector>

#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"

namespace {

using KLV::LogDAO;
using KLV::Logger;

// One stored record: the byte length of the line's UTF-16LE text as four little-endian bytes, then
// that text; for L"one" the length is 6.
std::string record(const std::wstring& line)
{
    const std::string text = toUtf16le(line);
    const auto n = static_cast<uint32_t>(text.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + text;
}

class LoggingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The handler is cleared first, so a lambda that captured a test's locals cannot run once
        // they are gone.
        KLV::setLogAlertHandler(nullptr);
        // The logger goes first, then the store; the store's shut-down writes its file.
        Logger::destroyInstance();
        LogDAO::destroyInstance();
    }

    // Copies of the kept lines, newest first.
    static std::vector<std::wstring> keptLines()
    {
        LogDAO* store = LogDAO::getInstance();
        // The guard keeps logging threads from changing the lines while they are copied.
        ThreadSyncGuard guard(*store);
        return {store->lines().begin(), store->lines().end()};
    }

    std::filesystem::path logFile() const { return home.userData() / "var" / "log.bin"; }

    TempHome home;
};

std::wstring timeText(std::time_t t)
{
    char text[64];
    const std::tm local = *std::localtime(&t);
    std::strftime(text, sizeof text, "%H:%M:%S %m/%d/%y", &local);
    return fromUtf8(text);
}

TEST_F(LoggingTest, LinesHaveTheExactFormatAndTheMessageIsFormattedOnce)
{
    const std::time_t before = std::time(nullptr);
    EXPECT_TRUE(logInfo("%s login", "admin"));
    EXPECT_TRUE(logWarn("%s", "disk 100% full, %s %d"));
    EXPECT_TRUE(logError("rate %.1f fps, %d%%", 2.5, 40));
    EXPECT_TRUE(logInfo("%s", ""));
    const std::time_t after = std::time(nullptr);

    const auto lines = keptLines();
    ASSERT_EQ(lines.size(), 4u);
    const std::wregex prefix(LR"(^\[\d\d:\d\d:\d\d \d\d/\d\d/\d\d\] )");
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_search(line, prefix)) << toUtf8(line);
    // After "[" come 17 characters of time; taking the time before and after logging still matches
    // if a second ticks over in between.
    const std::wstring time = lines[3].substr(1, 17);
    EXPECT_TRUE(time == timeText(before) || time == timeText(after));
    EXPECT_EQ(lines[3].substr(18), L"] info: admin login");
    // "%s" takes the whole text as an argument, so its own "%" characters come through unchanged.
    EXPECT_EQ(lines[2].substr(18), L"] warn: disk 100% full, %s %d");
    EXPECT_EQ(lines[1].substr(18), L"] error: rate 2.5 fps, 40%");
    EXPECT_EQ(lines[0].substr(18), L"] info: ");
}

TEST_F(LoggingTest, DebugIsNeverKeptAndOnlyWarningsAndErrorsRaiseTheAlert)
{
    std::atomic<int> alerts{0};
    KLV::setLogAlertHandler([&] { ++alerts; });
    // Debug returns false and raises no alert; info is kept without an alert; warning and error
    // raise one each.
    EXPECT_FALSE(logDebug("hidden %d", 1));
    EXPECT_EQ(alerts, 0);
    EXPECT_TRUE(logInfo("shown"));
    EXPECT_EQ(alerts, 0);
    EXPECT_TRUE(logWarn("careful"));
    EXPECT_TRUE(logError("broken"));
    EXPECT_EQ(alerts, 2);
    EXPECT_EQ(keptLines().size(), 3u);
}

TEST_F(LoggingTest, LongLinesAreCutTo511Utf16UnitsWithoutSplittingACharacter)
{
    const std::string ascii(600, 'a');
    logInfo("%s", ascii.c_str());
    // A 26-unit prefix plus 600 letters is over the limit, so the line is cut to exactly 511
    // units.
    EXPECT_EQ(keptLines()[0].size(), Logger::MaxLineUnits);

    // "[hh:mm:ss mm/dd/yy] info: " is 26 units; each clef takes two units.
    std::string clefs;
    for (int i = 0; i < 300; ++i)
        clefs += "\xF0\x9D\x84\x9E";
    logInfo("%s", clefs.c_str());
    const std::wstring line = keptLines()[0];
    // 26 prefix units plus 242 clefs of two units is 510, since a 243rd would reach 512; UTF-16LE
    // gives two bytes per unit.
    EXPECT_EQ(toUtf16le(line).size(), 2 * (26 + 2 * 242));
    EXPECT_EQ(line.back(), L'\U0001D11E');
}

TEST_F(LoggingTest, EverySixteenthLineRewritesTheFile)
{
    logInfo("first");
    ASSERT_TRUE(std::filesystem::exists(logFile()));
    // The first kept line leaves the file present but empty, since no flush has happened yet.
    EXPECT_EQ(std::filesystem::file_size(logFile()), 0u);
    for (int i = 2; i <= 15; ++i)
        logInfo("line %d", i);
    logDebug("not counted");
    EXPECT_EQ(std::filesystem::file_size(logFile()), 0u);
    logInfo("line 16");
    LogDAO copy(L"");
    // A second store reading the file sees all 16 lines, newest first.
    ASSERT_TRUE(copy.load(logFile().wstring().c_str()));
    EXPECT_EQ(copy.lines().size(), 16u);
    EXPECT_TRUE(copy.lines().front().ends_with(L"info: line 16"));
}

TEST_F(LoggingTest, TheNewest128LinesSurviveARestart)
{
    for (int i = 1; i <= 130; ++i)
        logInfo("run one %d", i);
    Logger::destroyInstance();
    // Both are destroyed, so the next logInfo makes new ones that read the file back.
    LogDAO::destroyInstance(); // shut-down writes the file

    logInfo("run two");
    const auto lines = keptLines();
    ASSERT_EQ(lines.size(), LogDAO::MaxLines);
    EXPECT_TRUE(lines[0].ends_with(L"info: run two"));
    EXPECT_TRUE(lines[1].ends_with(L"info: run one 130"));
    EXPECT_TRUE(lines[127].ends_with(L"info: run one 4"));

    LogDAO::destroyInstance();
    LogDAO reread(L"");
    ASSERT_TRUE(reread.load(logFile().wstring().c_str()));
    // After the store is destroyed again, the file holds the same 128 lines in the same order.
    EXPECT_EQ(std::vector<std::wstring>(reread.lines().begin(), reread.lines().end()), lines);
}

TEST_F(LoggingTest, ManyThreadsLogAtOnce)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i)
                logInfo("thread %d line %d", t, i);
        });
    for (auto& thread : threads)
        thread.join();
    // Four threads of 100 lines log 400 kept lines, and the store keeps its newest 128.
    EXPECT_EQ(keptLines().size(), LogDAO::MaxLines);
}

class LogStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return home.root() / "log.bin"; }
    TempHome home;
};

TEST_F(LogStoreTest, WritesNewestFirstAsLengthAndUtf16le)
{
    LogDAO store(file().wstring());
    // An empty line is refused.
    EXPECT_FALSE(store.add(L"", false));
    store.add(L"a", false);
    store.add(L"\U0001D11Ex", false);
    EXPECT_TRUE(store.save());
    EXPECT_EQ(readBytes(file()), std::string("\x06\0\0\0\x34\xD8\x1E\xDD\x78\0"
                                             "\x02\0\0\0\x61\0",
                                             16));
    // No ".tmp" file is left beside the log after a save.
    EXPECT_FALSE(std::filesystem::exists(file().string() + ".tmp"));

    store.clear();
    // Saving with no lines reports false yet still truncates the file to zero bytes.
    EXPECT_FALSE(store.save()); // no record written, but the file now holds no line either
    EXPECT_EQ(std::filesystem::file_size(file()), 0u);
}

TEST_F(LogStoreTest, LoadTakesAtMost128RecordsAndStopsAtABrokenOne)
{
    std::string many;
    for (int i = 0; i < 130; ++i)
        many += record(L"line " + std::to_wstring(i));
    writeBytes(file(), many);
    LogDAO store(L"");
    ASSERT_TRUE(store.load(file().wstring().c_str()));
    EXPECT_EQ(store.lines().size(), LogDAO::MaxLines);
    EXPECT_EQ(store.lines().back(), L"line 127");

    struct Row {
        const char* what;
        std::string bytes;
        std::vector<std::wstring> lines;
    };
    // A record cut inside its text keeps the whole units read so far; after the row named too
    // long, or after a header that is cut short, loading stops with the records before it; a lone
    // surrogate comes back as U+FFFD.
    const Row rows[] = {
        {"cut short", record(L"one") + record(L"two").substr(0, 7), {L"one", L"t"}},
        {"too long",
         record(L"one") + std::string("\xFF\x07\0\0", 4) + std::string(2047, 'x') + record(L"two"),
         {L"one"}},
        {"header cut", record(L"one") + std::string("\x02\0", 2), {L"one"}},
        {"lone surrogate", std::string("\x02\0\0\0\x00\xD8", 6), {L"\uFFFD"}},
    };
    for (const auto& row : rows) {
        writeBytes(file(), row.bytes);
        // Each load replaces the lines of the row before.
        store.load(file().wstring().c_str());
        EXPECT_EQ(std::vector<std::wstring>(store.lines().begin(), store.lines().end()), row.lines)
            << row.what;
    }
}

TEST_F(LogStoreTest, AMissingFileIsCreatedEmptyAndLoadsNothing)
{
    LogDAO store(L"");
    store.add(L"old", false);
    // Loading a path that does not exist creates the file empty and drops the "old" line.
    EXPECT_TRUE(store.load((home.root() / "var" / "new.bin").wstring().c_str()));
    EXPECT_TRUE(store.lines().empty());
    EXPECT_TRUE(std::filesystem::exists(home.root() / "var" / "new.bin"));
    // An empty path fails for both load and save.
    EXPECT_FALSE(store.load(L""));
    EXPECT_FALSE(store.save(L""));
}

} // namespace
