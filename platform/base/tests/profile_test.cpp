/*
 * Tests the INI-style reading and writing in profile (getString, getInt and writeString) against
 * real files in a temporary folder. A table of cases gives each case's file contents before the
 * call, the call and its arguments, and the expected result and contents after. One loop runs
 * every case against a fresh file. The other tests cover buffer edges, file modes, unusable paths
 * and huge garbage input. They also cover the cache that parses a file again only when its size,
 * modification time or identity changed, ReadBatch and WriteBatch scopes with their nesting and
 * per-thread behaviour, and concurrent writers.
 */
#include "platform/base/profile.h"

#include "platform/base/tests/temp_folder.h"
#include "platform/base/utf8.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

namespace profile = platform::profile;

// Selects which profile function run() calls for a case; GetInt parses the case's text as its
// integer default.
enum class Call { Get, GetInt, Write };

// One row of the table: the file before, one call and what it must return and leave behind; fields
// from after on may be left out positionally.
struct Case {
    // Passed to SCOPED_TRACE so a failure names the case it came from.
    const char* name;
    std::optional<std::string> before; // none: no file
    Call call;
    // For Get, null lists the section names instead of reading a value; for Write, null must be
    // refused.
    const wchar_t* section;
    // For Get, null lists the key names of the section; for Write, null deletes the whole section.
    const wchar_t* key;
    const wchar_t* text;                   // the default of Get and GetInt (a number), the value of Write
    // For GetInt the expected number as decimal text, for Write "true" or "false".
    std::wstring result;                   // Get: the characters copied, each terminator shown as '|'
    std::optional<std::string> after = {}; // none: as before
    // run() allocates one more slot than this as a sentinel, so an overrun past the size given to
    // getString is caught.
    uint32_t size = 64;                    // of the Get buffer
};

// An empty optional, written where a case must skip after to set size; it means the file is
// expected unchanged.
const std::optional<std::string> asBefore;

const std::string bom = "\xEF\xBB\xBF";

// Each entry is run by CallsOnFileContents in its own temporary folder, so cases cannot affect one
// another. A null before together with a null after means the file must still not exist after the
// call. Integer results are the uint32_t the function returns, so a negative number wraps: -5
// shows as 4294967291 (2^32 - 5) and a default of -3 as 4294967293.
const Case cases[] = {
    // Reading values
    {"plain value", "[a]\nk=v\n", Call::Get, L"a", L"k", L"d", L"v"},
    {"names case-insensitive beyond ASCII", "[\xC3\x84mter]\nK\xC3\xB6ln=1\n", Call::Get, L"\u00e4MTER",
     L"k\u00d6LN", nullptr, L"1"},
    {"blanks around names ignored", "  [ a ]  \n  k\t=  v  \n", Call::Get, L" a", L"k ", nullptr, L"v"},
    {"double quotes removed, inner blanks kept", "[a]\nk = \" padded \" \n", Call::Get, L"a", L"k", nullptr,
     L" padded "},
    {"single quotes removed", "[a]\nk='x'\n", Call::Get, L"a", L"k", nullptr, L"x"},
    {"unpaired quotes kept", "[a]\nk=\"x'\n", Call::Get, L"a", L"k", nullptr, L"\"x'"},
    {"lone quote kept", "[a]\nk=\"\n", Call::Get, L"a", L"k", nullptr, L"\""},
    {"empty value is not the default", "[a]\nk=\n", Call::Get, L"a", L"k", L"d", L""},
    {"default loses trailing blanks only", "[a]\n", Call::Get, L"a", L"k", L" d \t ", L" d"},
    {"null default reads empty", "[a]\n", Call::Get, L"a", L"k", nullptr, L""},
    {"missing file gives the default", std::nullopt, Call::Get, L"a", L"k", L"d", L"d"},
    {"missing section gives the default", "[b]\nk=v\n", Call::Get, L"a", L"k", L"d", L"d"},
    {"value truncated to size - 1", "[a]\nk=abcdef\n", Call::Get, L"a", L"k", nullptr, L"abc", asBefore, 4},
    {"first of duplicate keys wins", "[a]\nk=1\nK=2\n", Call::Get, L"a", L"k", nullptr, L"1"},
    {"sections of one name count as one", "[a]\nx=1\n[b]\nk=0\n[A]\nk=2\n", Call::Get, L"a", L"k", nullptr,
     L"2"},
    {"comment is no key", "[a]\n;k=v\n", Call::Get, L"a", L"k", L"d", L"d"},
    {"key before any section ignored", "k=v\n[a]\n", Call::Get, L"a", L"k", L"d", L"d"},
    {"CRLF line endings", "[a]\r\nk=v\r\n", Call::Get, L"a", L"k", nullptr, L"v"},
    {"byte order mark skipped", bom + "[a]\nk=v\n", Call::Get, L"a", L"k", nullptr, L"v"},
    {"invalid UTF-8 reads as U+FFFD", "[a]\nk=x\xFFy\n", Call::Get, L"a", L"k", nullptr, L"x\uFFFDy"},
    {"overlong and cut sequences read as U+FFFD", "[a]\nk=\xC0\xAF\xE2\x82\n", Call::Get, L"a", L"k", nullptr,
     L"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"characters beyond the BMP", "[a]\nk=\xF0\x9F\x98\x80\n", Call::Get, L"a", L"k", nullptr, L"\U0001F600"},
    // Listing names
    {"key names", "[a]\nk1=1\n;c=3\njunk\nK2=2\nK1=3\n[b]\nx=1\n", Call::Get, L"A", nullptr, nullptr,
     L"k1|K2|"},
    {"key names truncated inside a name", "[a]\nk1=1\nK2=2\n", Call::Get, L"a", nullptr, nullptr, L"k1|K",
     asBefore, 6},
    {"keys of a missing section", "[a]\nk=1\n", Call::Get, L"b", nullptr, nullptr, L""},
    {"section names", "[a]\nk=1\n[B]\n[A]\n", Call::Get, nullptr, nullptr, nullptr, L"a|B|"},
    {"section names that just fit", "[a]\n[b]\n", Call::Get, nullptr, nullptr, nullptr, L"a|b|", asBefore, 5},
    {"section names one short", "[a]\n[b]\n", Call::Get, nullptr, nullptr, nullptr, L"a|", asBefore, 4},
    {"section names of a missing file", std::nullopt, Call::Get, nullptr, nullptr, nullptr, L""},
    // Reading integers
    {"int digits then letters", "[a]\nk=12abc\n", Call::GetInt, L"a", L"k", L"9", L"12"},
    {"int letters", "[a]\nk=abc\n", Call::GetInt, L"a", L"k", L"9", L"0"},
    {"int negative", "[a]\nk=-5\n", Call::GetInt, L"a", L"k", nullptr, L"4294967291"},
    {"int plus sign", "[a]\nk=+7\n", Call::GetInt, L"a", L"k", nullptr, L"7"},
    {"int leading blanks", "[a]\nk=   42\n", Call::GetInt, L"a", L"k", nullptr, L"42"},
    {"int quoted", "[a]\nk=\"9\"\n", Call::GetInt, L"a", L"k", nullptr, L"9"},
    {"int empty value", "[a]\nk=\n", Call::GetInt, L"a", L"k", L"9", L"0"},
    {"int missing key", "[a]\n", Call::GetInt, L"a", L"k", L"-3", L"4294967293"},
    // Writing
    {"replace in place keeping the rest", "; top\n[a]\nx=1\n; note\nk = old\n\njunk line\n[b]\nk=2\n",
     Call::Write, L"a", L"K", L"new", L"true", "; top\n[a]\nx=1\n; note\nK=new\n\njunk line\n[b]\nk=2\n"},
    {"append after the section's last key", "[a]\nx=1\n; tail\n\n[b]\ny=2\n", Call::Write, L"a", L"k", L"v",
     L"true", "[a]\nx=1\nk=v\n; tail\n\n[b]\ny=2\n"},
    {"key of an empty section follows its header", "[a]\n; c\n[b]\n", Call::Write, L"a", L"k", L"v", L"true",
     "[a]\nk=v\n; c\n[b]\n"},
    {"new section at the end", "[a]\nx=1\n", Call::Write, L"b", L"k", L"v", L"true",
     "[a]\nx=1\n\n[b]\nk=v\n"},
    {"new file", std::nullopt, Call::Write, L" a ", L" k ", L" v", L"true", "[a]\nk= v\n"},
    {"last line without line end", "[a]\nx=1", Call::Write, L"a", L"k", L"v", L"true", "[a]\nx=1\nk=v\n"},
    {"CRLF file keeps CRLF", "[a]\r\nx=1\r\n", Call::Write, L"a", L"k", L"v", L"true",
     "[a]\r\nx=1\r\nk=v\r\n"},
    {"byte order mark and invalid UTF-8 kept", bom + "[a]\nbin=\xFF\xFE\n", Call::Write, L"a", L"k", L"v",
     L"true", bom + "[a]\nbin=\xFF\xFE\nk=v\n"},
    {"names case-insensitive beyond ASCII", "[\xC3\x84mter]\nk\xC3\xB6ln=1\n", Call::Write, L"\u00e4mter",
     L"K\u00d6LN", L"2", L"true", "[\xC3\x84mter]\nK\xC3\x96LN=2\n"},
    {"unchanged value", "[a]\nk=v\n", Call::Write, L"a", L"k", L"v", L"true"},
    {"delete key and its duplicates", "[a]\nx=1\nk=2\n;c\nK=3\n[b]\nk=4\n", Call::Write, L"a", L"k", nullptr,
     L"true", "[a]\nx=1\n;c\n[b]\nk=4\n"},
    {"delete missing key", "[a]\nx=1\n", Call::Write, L"a", L"k", nullptr, L"true"},
    {"delete key of a missing file", std::nullopt, Call::Write, L"a", L"k", nullptr, L"true"},
    {"delete section", "[a]\nx=1\n\n[b]\ny=2\n; b's\n\n[c]\nz=3\n", Call::Write, L"B", nullptr, nullptr,
     L"true", "[a]\nx=1\n\n[c]\nz=3\n"},
    {"delete every section of the name", "[a]\nx=1\n[b]\n[A]\ny=2\n", Call::Write, L"a", nullptr, nullptr,
     L"true", "[b]\n"},
    // Refused writes leave the file as it was
    {"value with LF", "[a]\nk=old\n", Call::Write, L"a", L"k", L"x\ny", L"false"},
    {"value with CR", "[a]\nk=old\n", Call::Write, L"a", L"k", L"x\r", L"false"},
    {"value with LF into a missing file", std::nullopt, Call::Write, L"a", L"k", L"x\n", L"false"},
    {"key with LF", "[a]\nk=old\n", Call::Write, L"a", L"k\n", L"x", L"false"},
    {"section with CR", "[a]\nk=old\n", Call::Write, L"a\r", L"k", L"x", L"false"},
    {"key with '='", "[a]\nk=old\n", Call::Write, L"a", L"k=x", L"x", L"false"},
    {"key starting with '['", "[a]\nk=old\n", Call::Write, L"a", L"[k", L"x", L"false"},
    {"key starting with ';'", "[a]\nk=old\n", Call::Write, L"a", L";k", L"x", L"false"},
    {"blank key", "[a]\nk=old\n", Call::Write, L"a", L"  ", L"x", L"false"},
    {"section with ']'", "[a]\nk=old\n", Call::Write, L"a]b", L"k", L"x", L"false"},
    {"null section", "[a]\nk=old\n", Call::Write, nullptr, L"k", L"x", L"false"},
};

// Performs the case's call on file and turns its outcome into text comparable with Case::result.
std::wstring run(const Case& c, const std::wstring& file)
{
    switch (c.call) {
    case Call::Get: {
        // Size + 1 slots, all '#': getString receives only c.size, so the last slot must still
        // hold '#' afterwards.
        std::vector<wchar_t> buffer(c.size + 1, L'#');
        const uint32_t count =
            profile::getString(c.section, c.key, c.text, buffer.data(), c.size, file.c_str());
        // The count excludes the final terminator, so it stays below the size. With size 4 and
        // value "abcdef", three characters "abc" come back and buffer[3] is '\0'.
        EXPECT_LT(count, c.size);
        EXPECT_EQ(buffer[count], L'\0');
        EXPECT_EQ(buffer[c.size], L'#') << "wrote past the buffer";
        std::wstring copied(buffer.data(), count);
        // Lists of names hold one '\0' after each name. Replacing them with '|' makes "a\0b\0"
        // comparable as "a|b|".
        std::replace(copied.begin(), copied.end(), L'\0', L'|');
        return copied;
    }
    case Call::GetInt:
        return std::to_wstring(
            profile::getInt(c.section, c.key, c.text ? std::stoi(c.text) : 0, file.c_str()));
    case Call::Write:
        return profile::writeString(c.section, c.key, c.text, file.c_str()) ? L"true" : L"false";
    }
    // Not reached for any of the three Call values; it satisfies the compiler's return path.
    return {};
}

TEST(Profile, CallsOnFileContents)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder per case, so a file left by one case never becomes the "before" of the
        // next.
        TempFolder folder;
        const std::string path = folder.path("test.ini");
        // With no before, no file is created, which is how the missing-file cases are set up.
        if (c.before) {
            writeFile(path, *c.before);
        }
        EXPECT_EQ(run(c, platform::utf8::toWide(path)), c.result);
        // readFile yields an optional, so a missing file compares equal to a case whose before and
        // after are both empty.
        EXPECT_EQ(readFile(path), c.after ? c.after : c.before);
    }
}

// Edge cases of getString's buffer: a null buffer or a size of 0 must write nothing and return 0.
// A size of 1 leaves room only for the terminator of an empty section list, so only buffer[0]
// changes.
TEST(Profile, NullBufferOrZeroSizeReadsNothing)
{
    TempFolder folder;
    const std::string path = folder.path("test.ini");
    writeFile(path, "[a]\nk=v\n");
    const std::wstring file = platform::utf8::toWide(path);
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    EXPECT_EQ(profile::getString(L"a", L"k", L"d", nullptr, 4, file.c_str()), 0u);
    EXPECT_EQ(profile::getString(L"a", L"k", L"d", buffer, 0, file.c_str()), 0u);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(profile::getString(nullptr, nullptr, nullptr, buffer, 1, file.c_str()), 0u);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(buffer[1], L'#');
}

// Returns the permission bits along with the setuid, setgid and sticky bits, dropping the file
// type held in st_mode.
mode_t modeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// writeString must create a missing file readable by its owner only (0600), but must not reset the
// mode of a file it rewrites.
TEST(Profile, NewFileIsPrivateAndExistingFileKeepsItsMode)
{
    TempFolder folder;
    const std::string fresh = folder.path("fresh.ini");
    ASSERT_TRUE(profile::writeString(L"a", L"password", L"secret", platform::utf8::toWide(fresh).c_str()));
    EXPECT_EQ(modeOf(fresh), 0600u);

    const std::string shared = folder.path("shared.ini");
    writeFile(shared, "[a]\n");
    ASSERT_EQ(::chmod(shared.c_str(), 0644), 0);
    ASSERT_TRUE(profile::writeString(L"a", L"k", L"v", platform::utf8::toWide(shared).c_str()));
    EXPECT_EQ(modeOf(shared), 0644u);
}

// Failing calls report failure and leave no trace. The parent folder is not created, a directory
// in place of the file is neither read nor replaced, and a read-only file keeps its contents and
// mode. Reads fall back to their defaults throughout.
TEST(Profile, UnusableFilesFailCleanly)
{
    TempFolder folder;
    const std::wstring inMissingFolder = platform::utf8::toWide(folder.path("missing/test.ini"));
    EXPECT_FALSE(profile::writeString(L"a", L"k", L"v", inMissingFolder.c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder.path("missing")));

    const std::string folderPath = folder.path("folder.ini");
    std::filesystem::create_directory(folderPath);
    const std::wstring file = platform::utf8::toWide(folderPath);
    wchar_t buffer[8];
    // Reading a directory behaves like a missing file: the default "d" is copied and its length 1
    // is returned.
    EXPECT_EQ(profile::getString(L"a", L"k", L"d", buffer, 8, file.c_str()), 1u);
    EXPECT_EQ(std::wstring(buffer), L"d");
    EXPECT_EQ(profile::getInt(L"a", L"k", 5, file.c_str()), 5u);
    EXPECT_FALSE(profile::writeString(L"a", L"k", L"v", file.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folderPath));

    // Read-only for everyone, the superuser included.
    const std::string readOnly = folder.path("read-only.ini");
    writeFile(readOnly, "[a]\nk=old\n");
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    EXPECT_FALSE(profile::writeString(L"a", L"k", L"v", platform::utf8::toWide(readOnly).c_str()));
    EXPECT_EQ(readFile(readOnly), "[a]\nk=old\n");
    EXPECT_EQ(modeOf(readOnly), 0444u);

    // A null path fails for writes and yields the default for reads, as for any unusable file.
    EXPECT_FALSE(profile::writeString(L"a", L"k", L"v", nullptr));
    EXPECT_EQ(profile::getInt(L"a", L"k", 5, nullptr), 5u);
    // Only the folder.ini directory and read-only.ini may be in the folder; the missing folder and
    // any temporary file from a failed write must be absent.
    const auto files = std::distance(std::filesystem::directory_iterator(folder.path("")), {});
    EXPECT_EQ(files, 2) << "a temporary file was left behind";
}

// Random bytes and lines of several megabytes must neither stop the parser from finding the
// section after them nor be altered by a write.
TEST(Profile, GarbageAndHugeLinesAreKept)
{
    TempFolder folder;
    const std::string path = folder.path("garbage.ini");
    // A fixed seed makes the garbage the same on every run.
    std::mt19937 random(7);
    std::string garbage;
    for (int i = 0; i < 200000; ++i) {
        // About one byte in seven is '\0', the rest random, so the garbage also contains NULs and
        // invalid UTF-8.
        garbage.push_back(static_cast<char>(random() % 7 == 0 ? '\0' : random()));
    }
    // Adds a line of 4 MiB of '[' (4 << 20) and one of 1 MiB of '=' (1 << 20) before a valid
    // section.
    garbage += "\n" + std::string(4 << 20, '[') + "\n" + std::string(1 << 20, '=') + "\n[a]\nk=v\n";
    writeFile(path, garbage);
    const std::wstring file = platform::utf8::toWide(path);

    wchar_t buffer[8];
    EXPECT_EQ(profile::getString(L"a", L"k", L"d", buffer, 8, file.c_str()), 1u);
    EXPECT_EQ(std::wstring(buffer), L"v");
    ASSERT_TRUE(profile::writeString(L"a", L"k", L"w", file.c_str()));
    // Dropping the last two bytes "v\n" and appending "w\n" shows that only the value changed and
    // every other byte stayed.
    EXPECT_EQ(readFile(path), garbage.substr(0, garbage.size() - 2) + "w\n");
}

// Sets the file's modification time to a moment long past: a change of the file that keeps its size
// and this time is one the file's metadata cannot show.
void setOldModificationTime(const std::string& path)
{
    // The first entry is the access time, left as it is by UTIME_OMIT; the second sets the
    // modification time to a fixed number of seconds since the epoch with no fraction.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'600'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Reads section "a" through a 16-character buffer, returning "none" when the key cannot be found,
// so a missing value is told apart from an empty one.
std::wstring valueIn(const std::wstring& file, const wchar_t* key = L"k")
{
    wchar_t buffer[16];
    const uint32_t count = profile::getString(L"a", key, L"none", buffer, 16, file.c_str());
    return std::wstring(buffer, count);
}

// A file is parsed once and read again when its size, modification time or identity changed.
TEST(Profile, AFileIsReadAgainOnlyWhenItChanged)
{
    // Each row changes the file after it has been read once and gives the value the next read must
    // see.
    const struct {
        const char* name;
        void (*change)(const std::string& path);
        const wchar_t* value;
    } rows[] = {
        {"same size and time",
         [](const std::string& path) {
             writeFile(path, "[a]\nk=2\n");
             setOldModificationTime(path);
         },
         L"1"},
        {"other time", [](const std::string& path) { writeFile(path, "[a]\nk=2\n"); }, L"2"},
        {"other size",
         [](const std::string& path) {
             // One byte longer than the original, which alone must trigger a new parse even with
             // the old time.
             writeFile(path, "[a]\nk=22\n");
             setOldModificationTime(path);
         },
         L"22"},
        {"replaced by another file",
         [](const std::string& path) {
             // Same size and time as the original, so only the file's identity tells the
             // replacement apart after the rename.
             writeFile(path + ".new", "[a]\nk=2\n");
             setOldModificationTime(path + ".new");
             std::filesystem::rename(path + ".new", path);
         },
         L"2"},
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }, L"none"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        const std::string path = folder.path("test.ini");
        writeFile(path, "[a]\nk=1\n");
        // The old time keeps the file out of the recently-changed case, in which it would be read
        // on every use and the first row would see "2".
        setOldModificationTime(path);
        const std::wstring file = platform::utf8::toWide(path);
        ASSERT_EQ(valueIn(file), L"1");
        row.change(path);
        EXPECT_EQ(valueIn(file), row.value);
    }
}

// A change right after the file was read can keep the file's size and modification time; such a file
// is read again at every use until its time lies safely in the past.
TEST(Profile, ARecentlyChangedFileIsReadAgain)
{
    TempFolder folder;
    const std::string path = folder.path("test.ini");
    const std::wstring file = platform::utf8::toWide(path);
    // Each rewrite has the same length and follows the last read at once, so size and time may
    // match; every value must still be seen.
    for (int value = 0; value < 10; ++value) {
        writeFile(path, "[a]\nk=" + std::to_string(value) + "\n");
        EXPECT_EQ(valueIn(file), std::to_wstring(value));
    }
}

// A ReadBatch pins the document its thread first parsed for the file. Outside changes stay hidden
// while it lives. A writeString inside it parses the current file and updates what the batch sees,
// so both the outside m=2 and its own w=3 appear. The batch ends with its scope and binds no other
// thread.
TEST(Profile, ABatchLooksAtTheFileOnceAndSeesItsOwnWrites)
{
    TempFolder folder;
    const std::string path = folder.path("test.ini");
    writeFile(path, "[a]\nk=1\n");
    const std::wstring file = platform::utf8::toWide(path);
    {
        const profile::ReadBatch batch(file.c_str());
        EXPECT_EQ(valueIn(file), L"1");
        writeFile(path, "[a]\nk=2\nm=2\n");
        EXPECT_EQ(valueIn(file), L"1") << "the batch keeps the version it saw first";
        ASSERT_TRUE(profile::writeString(L"a", L"w", L"3", file.c_str()));
        EXPECT_EQ(valueIn(file, L"w"), L"3");
        EXPECT_EQ(valueIn(file, L"m"), L"2") << "a write reads the file as it is";
        {
            const profile::ReadBatch inner(file.c_str());
            // The write above made "[a]\nk=2\nm=2\nw=3\n" the batch's document, which the inner
            // batch shares.
            EXPECT_EQ(valueIn(file), L"2");
        }
        writeFile(path, "[a]\nk=4\n");
        EXPECT_EQ(valueIn(file), L"2") << "an inner batch ends, the outer one goes on";
    }
    // Once the outer batch has ended, the file is looked at again and the outside write is seen.
    EXPECT_EQ(valueIn(file), L"4");
    const profile::ReadBatch batch(file.c_str());
    EXPECT_EQ(valueIn(file), L"4");
    writeFile(path, "[a]\nk=5\n");
    // The thread holds no batch, so it sees the file as it is now, unlike this thread.
    std::thread([&] { EXPECT_EQ(valueIn(file), L"5") << "a batch is its thread's own"; }).join();
}

// Twenty files read in turn, each kept with its own value, while a batch pins the first. After
// another thread writes that first file, this thread's batch must show the new value, not the
// document it pinned.
TEST(Profile, ManyFilesReadInTurnKeepTheirOwnValues)
{
    TempFolder folder;
    std::vector<std::wstring> files;
    for (int i = 0; i < 20; ++i) {
        const std::string path = folder.path("file" + std::to_string(i) + ".ini");
        writeFile(path, "[a]\nk=" + std::to_string(i) + "\n");
        // Old times let the files stay cached instead of being read again at every use.
        setOldModificationTime(path);
        files.push_back(platform::utf8::toWide(path));
    }
    const profile::ReadBatch batch(files[0].c_str());
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(valueIn(files[i]), std::to_wstring(i));
        }
    }
    std::thread([&] { ASSERT_TRUE(profile::writeString(L"a", L"k", L"new", files[0].c_str())); }).join();
    EXPECT_EQ(valueIn(files[0]), L"new") << "the batch's file kept its one parsed document";
}

// Eight threads each add 200 keys to one section of one file, 1600 in all. Every key must be
// present afterwards with its value. A lost update would show as the default -1, read as
// 4294967295.
TEST(Profile, ConcurrentWritersLoseNoKey)
{
    TempFolder folder;
    const std::wstring file = platform::utf8::toWide(folder.path("shared.ini"));
    constexpr int threads = 8;
    constexpr int keysPerThread = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&file, t] {
            for (int k = 0; k < keysPerThread; ++k) {
                const std::wstring key = L"t" + std::to_wstring(t) + L"k" + std::to_wstring(k);
                EXPECT_TRUE(
                    profile::writeString(L"keys", key.c_str(), std::to_wstring(k).c_str(), file.c_str()));
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (int t = 0; t < threads; ++t) {
        for (int k = 0; k < keysPerThread; ++k) {
            const std::wstring key = L"t" + std::to_wstring(t) + L"k" + std::to_wstring(k);
            EXPECT_EQ(profile::getInt(L"keys", key.c_str(), -1, file.c_str()), static_cast<uint32_t>(k))
                << key;
        }
    }
}

// A WriteBatch collects the writes of its scope in memory and writes the file once, at its
// outermost commit. Its reads see its own pending writes. A nested batch's commit succeeds without
// writing. Another thread that reads during the batch waits until the commit and then sees the
// final contents.
TEST(Profile, AWriteBatchRewritesTheFileOnceAtItsCommit)
{
    TempFolder folder;
    const std::string path = folder.path("test.ini");
    const std::string before = "[a]\nk=1\n[old]\nx=1\n";
    writeFile(path, before);
    const std::wstring file = platform::utf8::toWide(path);
    std::wstring seenByOtherThread;
    std::thread other;
    {
        profile::WriteBatch batch(file.c_str());
        ASSERT_TRUE(profile::writeString(L"a", L"k", L"2", file.c_str()));
        ASSERT_TRUE(profile::writeString(L"b", L"m", L"3", file.c_str()));
        // Null key and value delete section "old", which must be absent from the committed file.
        ASSERT_TRUE(profile::writeString(L"old", nullptr, nullptr, file.c_str()));
        EXPECT_EQ(valueIn(file), L"2") << "the batch's reads see its writes";
        EXPECT_EQ(readFile(path), before) << "nothing reaches the file before the commit";
        {
            profile::WriteBatch inner(file.c_str());
            ASSERT_TRUE(profile::writeString(L"b", L"n", L"4", file.c_str()));
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_EQ(readFile(path), before) << "an inner batch leaves the commit to the outer one";
        // Another thread waits for the batch's lock: it never sees the file between the writes.
        other = std::thread([&] { seenByOtherThread = valueIn(file); });
        EXPECT_TRUE(batch.commit());
        // The deleted section is gone, k is replaced in place and the new section "b" is appended
        // with both its keys.
        EXPECT_EQ(readFile(path), "[a]\nk=2\n[b]\nm=3\nn=4\n");
    }
    other.join();
    // The thread's result is read only after join, so the assignment made on that thread is
    // visible here.
    EXPECT_EQ(seenByOtherThread, L"2");
}

// Nothing reaches the file unless every write of the batch succeeded and commit was called. The
// cached value must also still be the old one afterwards.
TEST(Profile, AFailedWriteBatchLeavesTheFileAsItWas)
{
    TempFolder folder;
    const std::string path = folder.path("test.ini");
    const std::string before = "[a]\nk=1\n";
    const std::wstring file = platform::utf8::toWide(path);
    const std::wstring inMissingFolder = platform::utf8::toWide(folder.path("missing/test.ini"));
    struct Case {
        const char* name;
        std::function<bool()> run; // the batch's work; false ends the batch without a commit
    };
    const Case cases[] = {
        {"a refused write",
         [&] {
             profile::writeString(L"a", L"k", L"2", file.c_str());
             // The refused write poisons the batch, so commit below must fail even though the
             // first write succeeded.
             EXPECT_FALSE(profile::writeString(L"a", L"bad", L"x\ny", file.c_str()));
             return true;
         }},
        {"no commit",
         [&] {
             profile::writeString(L"a", L"k", L"2", file.c_str());
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, before);
        {
            profile::WriteBatch batch(file.c_str());
            // A case returning false lets the batch end in its destructor without a commit.
            if (c.run()) {
                EXPECT_FALSE(batch.commit());
            }
        }
        EXPECT_EQ(readFile(path), before);
        EXPECT_EQ(valueIn(file), L"1");
    }
    // Inside a batch the write only records the change and succeeds; the missing folder makes the
    // commit itself fail.
    profile::WriteBatch batch(inMissingFolder.c_str());
    EXPECT_TRUE(profile::writeString(L"a", L"k", L"v", inMissingFolder.c_str()));
    EXPECT_FALSE(batch.commit()) << "the file cannot be written";
}

} // namespace
