/*
 * Stores registry values as lines of a .reg text file, parsed into a sectioned_text::Document
 * whose headers are key paths and whose entries are quoted value names. Each lookup and change
 * goes through withDocument, which takes the lock config_file gives for the path, reads the file
 * and parses it with readRegLine. Reads find the value's line with Document::find and decode its
 * data. Writes go through edit, which changes the document and writes it back while the same lock
 * is held. A value's type is told only by its data text: dword: with hex digits, or a quoted
 * string with backslash escapes.
 */
#include "platform/base/registry.h"

#include "platform/base/config_file.h"
#include "platform/base/files.h"
#include "platform/base/sectioned_text.h"
#include "platform/base/utf8.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sys/stat.h>

namespace platform::registry {
namespace {

using sectioned_text::Document;
using sectioned_text::LineKind;
using sectioned_text::LineMeaning;
using sectioned_text::trim;

// Written as the first line when a value is stored into an empty document, followed by a blank
// line; reading never checks for it.
constexpr std::string_view fileHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view dwordPrefix = "dword:";

// A quoted string with backslash escapes at the start of text, and the length it takes.
std::optional<std::pair<std::string, size_t>> readQuoted(std::string_view text)
{
    // Gives the unescaped text and the length taken, both quotes included: for "a\"b"=1 that is
    // a"b and 6. A backslash keeps the next character literally; a backslash at the very end, or a
    // missing closing quote, gives nothing.
    if (!text.starts_with('"')) {
        return std::nullopt;
    }
    std::string unquoted;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            return std::pair{unquoted, i + 1};
        }
        if (text[i] == '\\' && ++i == text.size()) {
            break;
        }
        unquoted.push_back(text[i]);
    }
    return std::nullopt;
}

// The inverse of readQuoted: the UTF-8 text with each quote and backslash preceded by a backslash,
// so readQuoted gives the same text back.
std::string quoted(std::wstring_view text)
{
    std::string result = "\"";
    for (char character : utf8::fromWide(text)) {
        if (character == '"' || character == '\\') {
            result.push_back('\\');
        }
        result.push_back(character);
    }
    return result + "\"";
}

// "name"=data
struct ValueLine {
    std::string name;
    // Views the line given to readValueLine and is valid only while that line lives, so callers
    // copy it before the document goes.
    std::string_view data;
};

std::optional<ValueLine> readValueLine(std::string_view line)
{
    const std::string_view text = trim(line);
    const auto name = readQuoted(text);
    if (!name) {
        return std::nullopt;
    }
    const std::string_view rest = trim(text.substr(name->second));
    if (!rest.starts_with('=')) {
        return std::nullopt;
    }
    // The data is not checked here, so a value of any type parses as an entry and keeps its place
    // in the file.
    return ValueLine{name->first, trim(rest.substr(1))};
}

LineMeaning readRegLine(std::string_view line)
{
    const std::string_view text = trim(line);
    if (text.starts_with('[')) {
        // The last ']' ends the name, so text after it is ignored and a name may hold an earlier
        // ']': "[a]b]" names a]b.
        const size_t close = text.rfind(']');
        // A '[' without any ']' is an ordinary line.
        if (close == 0 || close == text.npos) {
            return {};
        }
        return {LineKind::Header, utf8::toWide(trim(text.substr(1, close - 1)))};
    }
    if (const auto value = readValueLine(text)) {
        return {LineKind::Entry, utf8::toWide(value->name)};
    }
    // Anything else, such as the file header, blank lines and comments, is an Other line and is
    // written back untouched.
    return {};
}

std::optional<uint32_t> readDword(std::string_view data)
{
    // Only 1 to 8 hex digits after the prefix fit: "dword:000003a8" gives 936, while "dword:"
    // alone or nine digits is refused.
    if (data.size() <= dwordPrefix.size() || data.size() > dwordPrefix.size() + 8) {
        return std::nullopt;
    }
    for (size_t i = 0; i < dwordPrefix.size(); ++i) {
        // OR-ing 0x20 lower-cases ASCII letters and leaves ':' as it is, so "DWORD:" matches too.
        if ((data[i] | 0x20) != dwordPrefix[i]) {
            return std::nullopt;
        }
    }
    uint32_t value = 0;
    const char* end = data.data() + data.size();
    // from_chars must take every remaining character; a sign or any character that is not a hex
    // digit means the value is not a dword.
    const auto [stop, error] = std::from_chars(data.data() + dwordPrefix.size(), end, value, 16);
    return error == std::errc() && stop == end ? std::optional(value) : std::nullopt;
}

std::optional<std::wstring> readString(std::string_view data)
{
    const auto text = readQuoted(data);
    // The string must end exactly at its closing quote: "abc" x, or a cut-off "ab, is not a
    // string, which lookUpString reports as Malformed.
    if (!text || text->second != data.size()) {
        return std::nullopt;
    }
    return utf8::toWide(text->first);
}

bool isStorable(std::wstring_view text)
{
    return text.find_first_of(std::wstring_view(L"\r\n\0", 3)) == text.npos;
}

std::wstring keyOf(const std::wstring& keyPath)
{
    // Blanks around a key path are dropped when storing and when looking up, so " HKEY_A " and
    // "HKEY_A" name one key.
    return std::wstring(trim(std::wstring_view(keyPath)));
}

// The registry's own folder is private to its owner; the folders above it are ordinary ones.
bool makeFolder(const std::string& folder)
{
    if (fs::isDirectory(folder)) {
        return true;
    }
    const size_t slash = folder.rfind('/');
    // slash > 0 skips a parent that would be the root; the parents' own result is not checked,
    // only the final folder counts.
    if (slash != std::string::npos && slash > 0) {
        fs::createDirectories(folder.substr(0, slash));
    }
    // A failed mkdir still succeeds when the folder exists by then.
    return ::mkdir(folder.c_str(), 0700) == 0 || fs::isDirectory(folder);
}

// Runs use(document) on the registry file under its lock.
template <typename Use> auto withDocument(const std::string& path, Use&& use)
{
    // The lock stays held while use runs, so an edit's read, change and write happen as one step
    // against other callers in this process.
    std::lock_guard guard(config_file::lockFor(path));
    std::string content;
    const bool readable = config_file::read(path, content);
    // Parsed even when the file could not be read; each caller decides from readable what that
    // means.
    Document document(content, readRegLine);
    return use(readable, content, document);
}

// The data of value name in key, when both exist.
std::optional<std::string> findData(const std::wstring& keyPath, const std::wstring& name)
{
    return withDocument(filePath(), [&](bool, const std::string&, const Document& document) {
        const std::string* line = document.find(keyOf(keyPath), name);
        // A found line is an Entry, which readRegLine gives only to lines readValueLine accepts,
        // so the dereference holds; the data is copied because it views the document's line.
        return line == nullptr ? std::nullopt : std::optional(std::string(readValueLine(*line)->data));
    });
}

// Applies change (false when it refuses or finds nothing to change) and writes the file back.
template <typename Change> bool edit(Change&& change)
{
    const std::string path = filePath();
    return withDocument(path, [&](bool readable, const std::string& content, Document& document) {
        // An unreadable file is never written over.
        if (!readable || !change(document)) {
            return false;
        }
        const std::string text = document.text();
        // When the change leaves the text identical, such as setting a value to what it already
        // holds, nothing is written and the result is still true.
        if (text == content) {
            return true;
        }
        const size_t slash = path.rfind('/');
        const bool folderReady =
            slash == std::string::npos || slash == 0 || makeFolder(path.substr(0, slash));
        return folderReady && config_file::replace(path, text);
    });
}

bool setData(const std::wstring& keyPath, const std::wstring& name, const std::string& data)
{
    const std::wstring key = keyOf(keyPath);
    // An empty key path after trimming is refused; an empty value name is allowed and is written
    // as "".
    if (key.empty() || !isStorable(key) || !isStorable(name)) {
        return false;
    }
    return edit([&](Document& document) {
        if (document.empty()) {
            document.appendLine(std::string(fileHeader));
            document.appendLine("");
        }
        // The header, used only when the key is new, is the key as given, not case-folded.
        document.set(key, name, quoted(name) + "=" + data, "[" + utf8::fromWide(key) + "]");
        return true;
    });
}

} // namespace

std::optional<uint32_t> getDword(const std::wstring& keyPath, const std::wstring& name)
{
    try {
        const auto data = findData(keyPath, name);
        return data ? readDword(*data) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::wstring> getString(const std::wstring& keyPath, const std::wstring& name)
{
    StringLookup found = lookUpString(keyPath, name);
    return found.result == Lookup::Found ? std::optional(std::move(found.value)) : std::nullopt;
}

StringLookup lookUpString(const std::wstring& keyPath, const std::wstring& name)
{
    try {
        return withDocument(filePath(), [&](bool readable, const std::string&, const Document& document) {
            if (!readable) {
                return StringLookup{Lookup::Unreadable, {}};
            }
            const std::string* line = document.find(keyOf(keyPath), name);
            if (line == nullptr) {
                return StringLookup{Lookup::Missing, {}};
            }
            std::optional<std::wstring> text = readString(readValueLine(*line)->data);
            return text ? StringLookup{Lookup::Found, std::move(*text)} : StringLookup{Lookup::Malformed, {}};
        });
    } catch (...) {
        return StringLookup{Lookup::Unreadable, {}};
    }
}

bool setDword(const std::wstring& keyPath, const std::wstring& name, uint32_t value)
{
    char data[24];
    // Always eight lower-case hex digits: 936 becomes "dword:000003a8", 15 characters with the
    // terminator.
    std::snprintf(data, sizeof data, "dword:%08x", static_cast<unsigned>(value));
    try {
        return setData(keyPath, name, data);
    } catch (...) {
        return false;
    }
}

bool setString(const std::wstring& keyPath, const std::wstring& name, const std::wstring& value)
{
    try {
        // setData checks only the key path and name, so the value is checked here before it is
        // quoted and escaped.
        return isStorable(value) && setData(keyPath, name, quoted(value));
    } catch (...) {
        return false;
    }
}

bool deleteValue(const std::wstring& keyPath, const std::wstring& name)
{
    try {
        // A missing value makes removeEntries return false, so edit returns false without writing.
        return edit([&](Document& document) { return document.removeEntries(keyOf(keyPath), name); });
    } catch (...) {
        return false;
    }
}

bool deleteKey(const std::wstring& keyPath)
{
    // Folded once here because removeSections passes the headers' folded names.
    const std::wstring key = sectioned_text::foldCase(keyOf(keyPath));
    if (key.empty()) {
        return false;
    }
    try {
        return edit([&](Document& document) {
            return document.removeSections([&](const std::wstring& name) {
                // A key matches itself and any key continuing with a backslash: hkey_a\b removes
                // [HKEY_A\B\C] but not [HKEY_A\BC]. name[key.size()] is read only when name starts
                // with key and differs from it, so it is in range.
                return name == key || (name.starts_with(key) && name[key.size()] == L'\\');
            });
        });
    } catch (...) {
        return false;
    }
}

std::string filePath()
{
    // A non-empty KLV_REGISTRY overrides the default path; an empty one is ignored.
    if (const char* path = std::getenv("KLV_REGISTRY"); path != nullptr && *path != '\0') {
        return path;
    }
    return fs::userConfigFolder() + "/klv/registry.reg";
}

} // namespace platform::registry
