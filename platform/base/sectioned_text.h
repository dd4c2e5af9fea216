#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// A line-oriented text of named sections holding named entries (an ini file, a .reg file), edited
// without disturbing the lines it does not touch: comments, unknown lines, blank lines, line
// endings, invalid UTF-8 and a leading UTF-8 byte order mark are all written back as they were.
// Section and entry names compare case-insensitively; sections of the same name count as one.
namespace platform::sectioned_text {

// The text without the blanks (spaces and tabs) around it.
template <typename Char> std::basic_string_view<Char> trim(std::basic_string_view<Char> text)
{
    constexpr Char blanks[] = {' ', '\t', 0};
    const size_t first = text.find_first_not_of(blanks);
    if (first == text.npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Lower case for comparing names, beyond ASCII too.
std::wstring foldCase(std::wstring_view name);
void foldCaseInto(std::wstring_view name, std::wstring& folded);

enum class LineKind { Header, Entry, Other };

struct LineMeaning {
    LineKind kind = LineKind::Other;
    std::wstring name;
};

// Tells what one line (without its line ending) is in the file's grammar.
using LineReader = LineMeaning (*)(std::string_view line);

class Document {
public:
    Document(std::string_view content, LineReader reader);
    // A copy builds an index of its own.
    Document(const Document& other)
        : reader_(other.reader_), byteOrderMark_(other.byteOrderMark_), lineEnd_(other.lineEnd_),
          lines_(other.lines_)
    {
    }
    Document& operator=(const Document&) = delete;
    Document(Document&&) = default;
    Document& operator=(Document&&) = default;

    std::string text() const;
    bool empty() const { return lines_.empty(); }

    // The text of the first entry called name in the section; null when there is none. Finding
    // builds an index of the entries on first use, so it is not safe to call from two threads at once.
    const std::string* find(std::wstring_view section, std::wstring_view name) const;
    std::vector<std::wstring> sectionNames() const;
    std::vector<std::wstring> entryNames(std::wstring_view section) const;

    // Replaces the first entry called name by line, else adds line after the section's last entry,
    // else appends header and line at the end (after a blank line).
    void set(std::wstring_view section, std::wstring_view name, const std::string& line,
             const std::string& header);
    // Removes every entry called name from the section; false when there was none.
    bool removeEntries(std::wstring_view section, std::wstring_view name);
    // Removes each section (header and lines) whose case-folded name matches; false when none did.
    bool removeSections(const std::function<bool(const std::wstring& foldedName)>& matches);
    void appendLine(const std::string& line);

private:
    struct Line {
        std::string text;
        std::string end;
        LineKind kind;
        std::wstring name;
        std::wstring key;
    };

    Line makeLine(std::string text) const;
    void insertLine(size_t at, const std::string& text);
    // Replaces the text of line at, keeping its line ending.
    void replaceLine(size_t at, const std::string& text);
    // Calls visit(index) for each entry line of the sections whose key is section, in order,
    // until visit returns false.
    void forEachEntry(const std::wstring& section, const std::function<bool(size_t)>& visit) const;
    // Every change of the lines calls this.
    void forgetIndex() { index_.reset(); }

    // Folded section and entry name (views of the lines' keys) -> line of the first such entry.
    struct NameHash {
        size_t operator()(const std::pair<std::wstring_view, std::wstring_view>& names) const;
    };
    using Index = std::unordered_map<std::pair<std::wstring_view, std::wstring_view>, size_t, NameHash>;
    const Index& index() const;

    LineReader reader_;
    std::string byteOrderMark_;
    std::string lineEnd_ = "\n";
    std::vector<Line> lines_;
    mutable std::unique_ptr<const Index> index_;
};

} // namespace platform::sectioned_text
