/*
 * Splits text into Line records, each keeping its own text and line ending plus the kind and
 * case-folded name its LineReader gives, and text joins them back so untouched lines are written
 * as they were. Lookups either scan lines in order through forEachEntry or use a hash index, built
 * on demand, from folded section and entry names to the first matching line. The index holds views
 * of the lines' key strings, so each change that moves, removes or rekeys lines calls forgetIndex.
 * set, removeEntries and removeSections do the editing, treating sections of one folded name as
 * one. Case folding maps ASCII directly and other characters through a C.UTF-8 locale when one
 * exists.
 */
#include "platform/base/sectioned_text.h"

#include <algorithm>
#include <cwctype>
#include <optional>

#include <locale.h>

namespace platform::sectioned_text {
namespace {

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// The C locale folds ASCII only; C.UTF-8 (built into glibc) folds the rest of Unicode.
locale_t unicodeLocale()
{
    // Created once on first use and never freed; when C.UTF-8 cannot be made the locale is null
    // and foldCaseInto falls back to towlower under the global locale.
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

} // namespace

void foldCaseInto(std::wstring_view name, std::wstring& folded)
{
    const locale_t locale = unicodeLocale();
    // Assigning into the caller's string reuses its capacity, which lets find fold without
    // allocating.
    folded.assign(name);
    for (wchar_t& character : folded) {
        // ASCII folds without the locale, so plain ASCII names fold the same whatever locales
        // exist.
        if (character < 0x80) {
            character = character >= L'A' && character <= L'Z' ? character + (L'a' - L'A') : character;
        } else {
            character = static_cast<wchar_t>(locale ? ::towlower_l(static_cast<wint_t>(character), locale)
                                                    : std::towlower(static_cast<wint_t>(character)));
        }
    }
}

std::wstring foldCase(std::wstring_view name)
{
    std::wstring folded;
    foldCaseInto(name, folded);
    return folded;
}

Document::Document(std::string_view content, LineReader reader) : reader_(reader)
{
    // The mark is kept apart from the lines, so no reader sees it, and text writes it back first.
    if (content.starts_with(utf8ByteOrderMark)) {
        byteOrderMark_ = utf8ByteOrderMark;
        content.remove_prefix(utf8ByteOrderMark.size());
    }
    // One line per newline plus one for a last line without an ending, the most the loop can push.
    lines_.reserve(static_cast<size_t>(std::count(content.begin(), content.end(), '\n')) + 1);
    bool firstEnd = true;
    while (!content.empty()) {
        const size_t newline = content.find('\n');
        std::string_view text = content.substr(0, newline);
        std::string end;
        if (newline != std::string_view::npos) {
            end = "\n";
            // A CR before LF becomes part of the ending, not of the line, so readers never see it
            // and it is written back as it was.
            if (text.ends_with('\r')) {
                text.remove_suffix(1);
                end = "\r\n";
            }
            // The first ending found is the one given to new lines; a text with no newline keeps
            // the default LF.
            if (firstEnd) {
                lineEnd_ = end;
                firstEnd = false;
            }
        }
        // makeLine sets end to lineEnd_, overwritten here with this line's own ending, empty for a
        // last line without one: "a\r\nb" gives "a" with CRLF and "b" with nothing, and text
        // rebuilds it exactly.
        Line line = makeLine(std::string(text));
        line.end = std::move(end);
        lines_.push_back(std::move(line));
        content.remove_prefix(newline == std::string_view::npos ? content.size() : newline + 1);
    }
}

std::string Document::text() const
{
    std::string text = byteOrderMark_;
    for (const Line& line : lines_) {
        text += line.text;
        text += line.end;
    }
    return text;
}

Document::Line Document::makeLine(std::string text) const
{
    LineMeaning meaning = reader_(text);
    // Only headers and entries get a folded key; Other lines keep an empty one and never match a
    // name.
    std::wstring key = meaning.kind == LineKind::Other ? std::wstring() : foldCase(meaning.name);
    return Line{std::move(text), lineEnd_, meaning.kind, std::move(meaning.name), std::move(key)};
}

void Document::insertLine(size_t at, const std::string& text)
{
    forgetIndex();
    // A last line lacking an ending gets the file's ending before another line follows it, or the
    // two would run together: appending b to "a" gives "a\nb\n".
    if (at == lines_.size() && !lines_.empty() && lines_.back().end.empty()) {
        lines_.back().end = lineEnd_;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), makeLine(text));
}

void Document::replaceLine(size_t at, const std::string& text)
{
    Line replacement = makeLine(text);
    Line& replaced = lines_[at];
    // A new kind or key drops the index because the line's key changes; the old line ending is
    // kept either way.
    if (replacement.kind != replaced.kind || replacement.key != replaced.key) {
        forgetIndex();
        replacement.end = std::move(replaced.end);
        replaced = std::move(replacement);
        return;
    }
    // Same kind and key: the index, which views the line's key, stays valid.
    replaced.text = std::move(replacement.text);
    replaced.name = std::move(replacement.name);
}

void Document::appendLine(const std::string& line)
{
    insertLine(lines_.size(), line);
}

void Document::forEachEntry(const std::wstring& section, const std::function<bool(size_t)>& visit) const
{
    bool inside = false;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == LineKind::Header) {
            // Each header with the section's key opens it and any other header closes it, so
            // repeated sections are visited in file order; entries before the first header are
            // never visited.
            inside = lines_[i].key == section;
        } else if (inside && lines_[i].kind == LineKind::Entry && !visit(i)) {
            return;
        }
    }
}

size_t Document::NameHash::operator()(const std::pair<std::wstring_view, std::wstring_view>& names) const
{
    const std::hash<std::wstring_view> hash;
    return hash(names.first) * 31 + hash(names.second);
}

const Document::Index& Document::index() const
{
    // Built on the first lookup after a change and kept until forgetIndex, through the mutable
    // index_ in a const method.
    if (!index_) {
        auto index = std::make_unique<Index>();
        index->reserve(lines_.size());
        const std::wstring* section = nullptr;
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (lines_[i].kind == LineKind::Header) {
                // Entries are indexed under the key of the header they follow; entries before any
                // header are left out.
                section = &lines_[i].key;
            } else if (section != nullptr && lines_[i].kind == LineKind::Entry) {
                // try_emplace keeps the first line of a repeated name, the same first match that
                // set's scan finds.
                index->try_emplace({*section, lines_[i].key}, i);
            }
        }
        index_ = std::move(index);
    }
    return *index_;
}

const std::string* Document::find(std::wstring_view section, std::wstring_view name) const
{
    // Reused buffers: a lookup allocates nothing once they have grown.
    thread_local std::wstring foldedSection;
    thread_local std::wstring foldedName;
    foldCaseInto(section, foldedSection);
    foldCaseInto(name, foldedName);
    const Index& entries = index();
    const auto entry = entries.find({foldedSection, foldedName});
    // The pointer is into lines_ and is valid until the document next changes.
    return entry == entries.end() ? nullptr : &lines_[entry->second].text;
}

std::vector<std::wstring> Document::sectionNames() const
{
    std::vector<std::wstring> names;
    std::vector<std::wstring> keys;
    for (const Line& line : lines_) {
        // Repeated sections are listed once, under the spelling of their first header.
        if (line.kind == LineKind::Header && std::find(keys.begin(), keys.end(), line.key) == keys.end()) {
            keys.push_back(line.key);
            names.push_back(line.name);
        }
    }
    return names;
}

std::vector<std::wstring> Document::entryNames(std::wstring_view section) const
{
    std::vector<std::wstring> names;
    std::vector<std::wstring> keys;
    forEachEntry(foldCase(section), [&](size_t i) {
        // A name repeated across the section's blocks is listed once, in the spelling first seen.
        if (std::find(keys.begin(), keys.end(), lines_[i].key) == keys.end()) {
            keys.push_back(lines_[i].key);
            names.push_back(lines_[i].name);
        }
        return true;
    });
    return names;
}

void Document::set(std::wstring_view section, std::wstring_view name, const std::string& line,
                   const std::string& header)
{
    const std::wstring sectionKey = foldCase(section);
    const std::wstring key = foldCase(name);
    std::optional<size_t> match;
    // Without an index, a scan stopping at the first match finds it, so a lone set builds no
    // index.
    if (index_) {
        const auto entry = index_->find({sectionKey, key});
        if (entry != index_->end()) {
            match = entry->second;
        }
    } else {
        forEachEntry(sectionKey, [&](size_t i) {
            if (lines_[i].key == key) {
                match = i;
            }
            return !match;
        });
    }
    if (match) {
        // Saving rewrites keys that are mostly there already: the index serves the next of them.
        index();
        // replaceLine keeps the index when the new line has the same kind and key, so a run of
        // sets on existing names builds it once.
        replaceLine(*match, line);
        return;
    }
    const auto isHeader = [&](const Line& candidate) {
        return candidate.kind == LineKind::Header && candidate.key == sectionKey;
    };
    const auto headerLine = std::find_if(lines_.begin(), lines_.end(), isHeader);
    if (headerLine == lines_.end()) {
        // A blank line separates the new section unless the document is empty or already ends in a
        // blank line.
        if (!lines_.empty() && !trim(std::string_view(lines_.back().text)).empty()) {
            appendLine("");
        }
        appendLine(header);
        appendLine(line);
        return;
    }
    size_t insertAt = static_cast<size_t>(headerLine - lines_.begin()) + 1;
    // The entry goes after the last entry of the first block of this section, before the next
    // header: with [a], "x"=1, ; note, [b] it lands between "x"=1 and ; note, and with no entries
    // right after the header.
    for (size_t i = insertAt; i < lines_.size() && lines_[i].kind != LineKind::Header; ++i) {
        if (lines_[i].kind == LineKind::Entry) {
            insertAt = i + 1;
        }
    }
    insertLine(insertAt, line);
}

bool Document::removeEntries(std::wstring_view section, std::wstring_view name)
{
    const std::wstring key = foldCase(name);
    std::vector<size_t> doomed;
    forEachEntry(foldCase(section), [&](size_t i) {
        if (lines_[i].key == key) {
            doomed.push_back(i);
        }
        return true;
    });
    // Dropped before erasing, since erasing moves the lines it views, and dropped even when
    // nothing matches.
    forgetIndex();
    // Erasing from the back keeps the positions still to be erased valid.
    for (auto i = doomed.rbegin(); i != doomed.rend(); ++i) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    return !doomed.empty();
}

bool Document::removeSections(const std::function<bool(const std::wstring& foldedName)>& matches)
{
    std::vector<Line> kept;
    bool removing = false;
    // Lines before the first header are always kept; each header decides for itself and the lines
    // up to the next header. Kept lines are moved out, so lines_ is replaced right after.
    for (Line& line : lines_) {
        if (line.kind == LineKind::Header) {
            removing = matches(line.key);
        }
        if (!removing) {
            kept.push_back(std::move(line));
        }
    }
    // Only whole lines are dropped, so a shorter vector means some section matched.
    const bool removed = kept.size() != lines_.size();
    lines_ = std::move(kept);
    forgetIndex();
    return removed;
}

} // namespace platform::sectioned_text
