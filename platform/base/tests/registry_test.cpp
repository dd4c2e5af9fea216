/*
 * Tests the registry functions, which keep keys and values in a text file in registry editor
 * format whose path is taken from the KLV_REGISTRY environment variable. The fixture points that
 * variable at a file in a fresh temporary folder before each test and removes it afterwards, so
 * each test starts with no file. The tests cover round trips of dwords and strings with names of
 * any case, deletion of values and whole key trees, and lines the parser does not understand being
 * kept. They also cover refused writes, the outcomes of lookUpString and the default location
 * under XDG_CONFIG_HOME.
 */
#include "platform/base/registry.h"

#include "platform/base/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace {

namespace registry = platform::registry;

const std::wstring klv = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV";

// Permission bits plus the setuid, setgid and sticky bits, without the file type.
mode_t modeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

class Registry : public ::testing::Test {
protected:
    // The third argument 1 replaces any value the variable already has.
    void SetUp() override { ::setenv("KLV_REGISTRY", file.c_str(), 1); }
    void TearDown() override { ::unsetenv("KLV_REGISTRY"); }

    // Declared before file, which is initialized from it; members are built in declaration order,
    // so swapping them would call path() on an unconstructed folder.
    TempFolder folder;
    const std::string file = folder.path("registry.reg");
};

TEST_F(Registry, ValuesRoundTripThroughTheFile)
{
    // Contains backslashes, double quotes and non-ASCII characters, each of which must be escaped
    // or encoded in the file and come back unchanged.
    const std::wstring tricky = L"C:\\dir\\ \"quoted\" \u00e4\u20ac";
    EXPECT_FALSE(registry::getDword(klv, L"Language"));
    ASSERT_TRUE(registry::setDword(klv, L"Language", 0x3a8));
    ASSERT_TRUE(registry::setString(klv, L"Install\"Dir", tricky));
    ASSERT_TRUE(registry::setDword(klv + L"\\Sub", L"Count", 0xffffffff));
    // Same name in another case: the existing value is replaced in place and takes the new
    // spelling, as the file below shows.
    ASSERT_TRUE(registry::setDword(klv, L"LANGUAGE", 0x409));

    // Quotes and backslashes in names and strings are escaped with a backslash, dwords are eight
    // lowercase hex digits, and non-ASCII text is stored as UTF-8.
    EXPECT_EQ(readFile(file), "Windows Registry Editor Version 5.00\n"
                              "\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV]\n"
                              "\"LANGUAGE\"=dword:00000409\n"
                              "\"Install\\\"Dir\"=\"C:\\\\dir\\\\ \\\"quoted\\\" \xC3\xA4\xE2\x82\xAC\"\n"
                              "\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV\\Sub]\n"
                              "\"Count\"=dword:ffffffff\n");
    EXPECT_EQ(modeOf(file), 0600u);

    // Key paths and value names are matched regardless of case.
    const std::wstring lowerKlv = L"hkey_local_machine\\software\\klv";
    EXPECT_EQ(registry::getDword(lowerKlv, L"language"), 0x409u);
    EXPECT_EQ(registry::getString(lowerKlv, L"INSTALL\"DIR"), tricky);
    EXPECT_EQ(registry::getDword(lowerKlv + L"\\SUB", L"count"), 0xffffffffu);
    EXPECT_FALSE(registry::getDword(klv, L"Install\"Dir")) << "a string is no dword";
    EXPECT_FALSE(registry::getString(klv, L"Language")) << "a dword is no string";
    EXPECT_FALSE(registry::getDword(klv + L"\\Other", L"Language"));
}

// Value names and key paths match regardless of case. Deleting a key removes every key below it
// but not a key whose name merely starts with the same text. A second delete reports false.
TEST_F(Registry, DeletesValuesAndKeysWithTheirSubkeys)
{
    ASSERT_TRUE(registry::setDword(klv, L"Keep", 1));
    ASSERT_TRUE(registry::setDword(klv, L"Drop", 2));
    ASSERT_TRUE(registry::setDword(klv + L"\\Sub\\Deeper", L"Value", 3));
    ASSERT_TRUE(registry::setDword(klv + L"2", L"Sibling", 4));

    EXPECT_TRUE(registry::deleteValue(klv, L"drop"));
    EXPECT_FALSE(registry::getDword(klv, L"Drop"));
    EXPECT_FALSE(registry::deleteValue(klv, L"Drop")) << "already gone";
    EXPECT_EQ(registry::getDword(klv, L"Keep"), 1u);

    EXPECT_TRUE(registry::deleteKey(L"hkey_local_machine\\software\\klv"));
    EXPECT_FALSE(registry::getDword(klv, L"Keep"));
    EXPECT_FALSE(registry::getDword(klv + L"\\Sub\\Deeper", L"Value"));
    EXPECT_EQ(registry::getDword(klv + L"2", L"Sibling"), 4u) << "a key sharing the prefix stays";
    EXPECT_FALSE(registry::deleteKey(klv));
}

// A file with CRLF endings, a comment, a default value, hex data and malformed lines. Lines that
// are not understood survive a write unchanged, and the new value gets CRLF. DWORD in upper case
// and hex shorter than eight digits still read as dwords.
TEST_F(Registry, UnknownLinesAreKept)
{
    const std::string handWritten = "Windows Registry Editor Version 5.00\r\n"
                                    "\r\n"
                                    "; written by hand\r\n"
                                    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV]\r\n"
                                    "@=\"default\"\r\n"
                                    "\"Blob\"=hex:01,02,03\r\n"
                                    "\"Upper\"=DWORD:000003A8\r\n"
                                    "\"Short\"=dword:1f\r\n"
                                    "\"Broken\"=dword:nothex\r\n"
                                    "not a value line\r\n";
    writeFile(file, handWritten);

    EXPECT_EQ(registry::getDword(klv, L"Upper"), 0x3a8u);
    EXPECT_EQ(registry::getDword(klv, L"Short"), 0x1fu);
    EXPECT_FALSE(registry::getDword(klv, L"Blob"));
    EXPECT_FALSE(registry::getDword(klv, L"Broken"));
    ASSERT_TRUE(registry::setString(klv, L"New", L"v"));
    // The new value lands after the last value line of the key, "Broken", ahead of the line that
    // is no value at all.
    EXPECT_EQ(readFile(file), handWritten.substr(0, handWritten.find("not a value")) + "\"New\"=\"v\"\r\n" +
                                  "not a value line\r\n");
}

TEST_F(Registry, RefusedWritesLeaveTheFileAsItWas)
{
    ASSERT_TRUE(registry::setString(klv, L"Name", L"old"));
    const auto before = readFile(file);
    EXPECT_FALSE(registry::setString(klv, L"Name", L"two\nlines"));
    EXPECT_FALSE(registry::setString(klv, L"Name", L"carriage\rreturn"));
    // The explicit length 10 keeps the embedded '\0' in the string instead of ending it there.
    EXPECT_FALSE(registry::setString(klv, L"Name", std::wstring(L"nul\0inside", 10)));
    EXPECT_FALSE(registry::setDword(klv, L"Bad\nName", 1));
    // The line break in the key path must be refused, so it cannot start a new key header in the
    // file.
    EXPECT_FALSE(registry::setDword(klv + L"\r\n[HKEY_EVIL]", L"Name", 1));
    EXPECT_FALSE(registry::setDword(L"  ", L"Name", 1));
    EXPECT_EQ(readFile(file), before);
    EXPECT_EQ(registry::getString(klv, L"Name"), L"old");
}

// lookUpString separates a value that is absent (Missing) from one that is present but not a
// well-formed string (Malformed) and from a file that cannot be read (Unreadable). getString
// yields nothing in all three cases.
TEST_F(Registry, ALookupTellsAMissingValueFromOneThatCannotBeRead)
{
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV]\n";
    struct Row {
        const char* name;
        std::optional<std::string> content; // none: no file
        registry::Lookup result;
        std::wstring value;
    };
    const Row rows[] = {
        {"no file", std::nullopt, registry::Lookup::Missing, L""},
        {"no such value", head + "\"Other\"=\"x\"\n", registry::Lookup::Missing, L""},
        {"a string", head + "\"Digest\"=\"0123abcd\"\n", registry::Lookup::Found, L"0123abcd"},
        {"an empty string", head + "\"Digest\"=\"\"\n", registry::Lookup::Found, L""},
        {"cut short", head + "\"Digest\"=\"0123", registry::Lookup::Malformed, L""},
        {"random bytes", head + "\"Digest\"=\x9c\xff\x01\"\x7f\n", registry::Lookup::Malformed, L""},
        {"a dword", head + "\"Digest\"=dword:00000001\n", registry::Lookup::Malformed, L""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing the file first gives every row its own file contents; the "no file" row depends
        // on it.
        std::filesystem::remove(file);
        if (row.content) {
            writeFile(file, *row.content);
        }
        const registry::StringLookup found = registry::lookUpString(klv, L"digest");
        EXPECT_EQ(found.result, row.result);
        EXPECT_EQ(found.value, row.value);
    }
    std::filesystem::remove(file);
    // A directory under the file's name cannot be read as a file, which yields Unreadable rather
    // than Missing.
    std::filesystem::create_directory(file);
    EXPECT_EQ(registry::lookUpString(klv, L"Digest").result, registry::Lookup::Unreadable);
    EXPECT_FALSE(registry::getString(klv, L"Digest"));
}

// Reads and deletes on a missing file all report false, and none of them creates the file.
TEST_F(Registry, MissingFileIsAnEmptyRegistry)
{
    EXPECT_FALSE(registry::getString(klv, L"Name"));
    EXPECT_FALSE(registry::deleteValue(klv, L"Name"));
    EXPECT_FALSE(registry::deleteKey(klv));
    EXPECT_FALSE(readFile(file)) << "nothing to delete creates no file";
}

// Without KLV_REGISTRY the file lives at klv/registry.reg under XDG_CONFIG_HOME. Its folder is
// created with mode 0700 and the file with mode 0600.
TEST_F(Registry, DefaultLocationIsCreatedPrivately)
{
    ::unsetenv("KLV_REGISTRY");
    // Saved so the variable can be restored or unset at the end, leaving later tests the
    // environment they started with.
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> savedConfig =
        oldConfig ? std::optional<std::string>(oldConfig) : std::nullopt;
    const std::string config = folder.path("config");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    EXPECT_EQ(registry::filePath(), config + "/klv/registry.reg");
    EXPECT_TRUE(registry::setDword(klv, L"Language", 1));
    EXPECT_EQ(modeOf(config + "/klv"), 0700u);
    // These checks use EXPECT, which does not leave the test on failure, so the restore below
    // still runs.
    EXPECT_EQ(modeOf(config + "/klv/registry.reg"), 0600u);
    EXPECT_EQ(registry::getDword(klv, L"Language"), 1u);

    if (savedConfig) {
        ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

} // namespace
