#include "platform/base/profile.h"

#include "platform/base/config_file.h"
#include "platform/base/document_cache.h"
#include "platform/base/sectioned_text.h"
#include "platform/base/utf8.h"

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::profile {
namespace {

using sectioned_text::Document;
using sectioned_text::LineKind;
using sectioned_text::LineMeaning;
using sectioned_text::trim;

// "[section]", "key=value"; anything else (";comment", blank or unknown lines) carries no name.
LineMeaning readIniLine(std::string_view line)
{
    const std::string_view text = trim(line);
    if (text.starts_with('[')) {
        const size_t close = text.find(']');
        if (close == text.npos) {
            return {};
        }
        return {LineKind::Header, utf8::toWide(trim(text.substr(1, close - 1)))};
    }
    const size_t equals = text.find('=');
    if (text.starts_with(';') || equals == text.npos || trim(text.substr(0, equals)).empty()) {
        return {};
    }
    return {LineKind::Entry, utf8::toWide(trim(text.substr(0, equals)))};
}

// The value of a "key=value" line, trimmed and without a pair of enclosing quotes.
std::string_view valueOf(std::string_view line)
{
    std::string_view value = trim(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// The file's absolute path: the same file keeps its document when the current folder changes.
std::optional<std::string> pathOf(const wchar_t* file)
{
    if (file == nullptr || *file == L'\0') {
        return std::nullopt;
    }
    std::string path = utf8::fromWide(file);
    if (!path.starts_with('/')) {
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (!error) {
            path = absolute.string();
        }
    }
    return path;
}

DocumentCache& documents()
{
    static DocumentCache cache(readIniLine, 8);
    return cache;
}

// The files this thread reads in a batch, as the batch named them, and whether the batch has looked
// at each.
struct BatchedFile {
    std::wstring name;
    std::shared_ptr<DocumentCache::File> file;
    int depth;
    bool looked;
};
thread_local std::vector<BatchedFile> batchedFiles;

BatchedFile* batchedFile(const wchar_t* name)
{
    const auto found = std::find_if(batchedFiles.begin(), batchedFiles.end(), [&](const BatchedFile& file) {
        return std::wcscmp(file.name.c_str(), name) == 0;
    });
    return found == batchedFiles.end() ? nullptr : &*found;
}

// The files this thread writes in a batch: the batch holds the file's lock and gathers the writes in
// its own copy of the document.
struct WrittenFile {
    std::string path;
    std::shared_ptr<DocumentCache::File> file;
    std::optional<Document> document; // none: the file could not be read
    std::string original;             // the text the file held when the batch began
    bool refused = false;             // a write of the batch was refused
    bool committed = false;           // the document went to the cache and is copied back on a write
};
thread_local std::vector<WrittenFile> writtenFiles;

WrittenFile* writtenFile(const std::string& path)
{
    const auto found = std::find_if(writtenFiles.begin(), writtenFiles.end(),
                                    [&](const WrittenFile& file) { return file.path == path; });
    return found == writtenFiles.end() ? nullptr : &*found;
}

// The batch's document, null when the file could not be read.
const Document* batchDocument(const WrittenFile& written)
{
    if (written.committed) {
        return &*written.file->document;
    }
    return written.document ? &*written.document : nullptr;
}

Document* changedBatchDocument(WrittenFile& written)
{
    if (written.committed) {
        written.document = *written.file->document;
        written.committed = false;
    }
    return written.document ? &*written.document : nullptr;
}

WrittenFile* writtenFile(const wchar_t* name)
{
    if (writtenFiles.empty()) {
        return nullptr;
    }
    const std::optional<std::string> path = pathOf(name);
    return path ? writtenFile(*path) : nullptr;
}

// Runs read(document) under the file's lock with the file's current document; no file, a missing
// file and an unreadable one read as empty.
template <typename Read> auto withDocument(const wchar_t* name, Read&& read)
{
    const Document empty("", readIniLine);
    if (WrittenFile* written = writtenFile(name)) {
        const Document* document = batchDocument(*written);
        return read(document != nullptr ? *document : empty);
    }
    BatchedFile* batched = name != nullptr ? batchedFile(name) : nullptr;
    std::shared_ptr<DocumentCache::File> file;
    if (batched == nullptr) {
        const std::optional<std::string> path = pathOf(name);
        if (!path) {
            return read(empty);
        }
        file = documents().file(*path);
    }
    DocumentCache::File& used = batched != nullptr ? *batched->file : *file;
    std::lock_guard guard(used.lock);
    const Document* document = documents().current(used, batched == nullptr || !batched->looked);
    if (batched != nullptr) {
        batched->looked = true;
    }
    return read(document != nullptr ? *document : empty);
}

uint32_t copyString(std::wstring_view text, wchar_t* buffer, uint32_t size)
{
    const auto count = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
    text.copy(buffer, count);
    buffer[count] = L'\0';
    return count;
}

// Each name terminated and one more terminator at the end; a list that does not fit is cut to
// size - 2 characters followed by two terminators.
uint32_t copyList(const std::vector<std::wstring>& names, wchar_t* buffer, uint32_t size)
{
    std::wstring list;
    for (const std::wstring& name : names) {
        list += name;
        list += L'\0';
    }
    if (list.size() < size) {
        return copyString(list, buffer, size);
    }
    if (size < 2) {
        buffer[0] = L'\0';
        return 0;
    }
    const uint32_t count = size - 2;
    list.copy(buffer, count);
    buffer[count] = L'\0';
    buffer[count + 1] = L'\0';
    return count;
}

// Copies UTF-8 text as wide text the way copyString does.
uint32_t copyUtf8(std::string_view text, wchar_t* buffer, uint32_t size)
{
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        return copyString(utf8::toWide(text), buffer, size);
    }
    const auto count = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = L'\0';
    return count;
}

uint32_t parseInt(std::string_view text)
{
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+')) {
        text.remove_prefix(1);
    }
    uint32_t value = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') {
            break;
        }
        value = value * 10 + static_cast<uint32_t>(digit - '0');
    }
    return negative ? 0u - value : value;
}

bool hasLineBreak(std::wstring_view text)
{
    return text.find_first_of(L"\r\n") != text.npos;
}

// Names and values the file could not give back as written are refused.
bool isWritable(std::wstring_view section, const wchar_t* key, const wchar_t* value)
{
    if (hasLineBreak(section) || section.find(L']') != section.npos) {
        return false;
    }
    if (key != nullptr) {
        const std::wstring_view name = trim(std::wstring_view(key));
        if (name.empty() || hasLineBreak(name) || name.find(L'=') != name.npos || name.starts_with(L'[') ||
            name.starts_with(L';')) {
            return false;
        }
    }
    return value == nullptr || !hasLineBreak(value);
}

// Sets key to value in section; a null value deletes the key, a null key the whole section.
void change(Document& document, std::wstring_view sectionName, const wchar_t* key, const wchar_t* value)
{
    if (key == nullptr) {
        const std::wstring folded = sectioned_text::foldCase(sectionName);
        document.removeSections([&](const std::wstring& name) { return name == folded; });
    } else if (value == nullptr) {
        document.removeEntries(sectionName, trim(std::wstring_view(key)));
    } else {
        const std::wstring_view keyName = trim(std::wstring_view(key));
        document.set(sectionName, keyName, utf8::fromWide(keyName) + "=" + utf8::fromWide(value),
                     "[" + utf8::fromWide(sectionName) + "]");
    }
}

} // namespace

uint32_t getString(const wchar_t* section, const wchar_t* key, const wchar_t* def, wchar_t* buffer,
                   uint32_t size, const wchar_t* file)
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    try {
        return withDocument(file, [&](const Document& document) {
            if (section == nullptr) {
                return copyList(document.sectionNames(), buffer, size);
            }
            const std::wstring_view sectionName = trim(std::wstring_view(section));
            if (key == nullptr) {
                return copyList(document.entryNames(sectionName), buffer, size);
            }
            if (const std::string* line = document.find(sectionName, trim(std::wstring_view(key)))) {
                return copyUtf8(valueOf(*line), buffer, size);
            }
            const std::wstring_view fallback = def == nullptr ? std::wstring_view() : std::wstring_view(def);
            return copyString(fallback.substr(0, fallback.find_last_not_of(L" \t") + 1), buffer, size);
        });
    } catch (...) {
        buffer[0] = L'\0';
        return 0;
    }
}

uint32_t getInt(const wchar_t* section, const wchar_t* key, int32_t def, const wchar_t* file)
{
    if (section == nullptr || key == nullptr || !pathOf(file)) {
        return static_cast<uint32_t>(def);
    }
    try {
        return withDocument(file, [&](const Document& document) {
            const std::string* line =
                document.find(trim(std::wstring_view(section)), trim(std::wstring_view(key)));
            return line == nullptr ? static_cast<uint32_t>(def) : parseInt(valueOf(*line));
        });
    } catch (...) {
        return static_cast<uint32_t>(def);
    }
}

bool writeString(const wchar_t* section, const wchar_t* key, const wchar_t* value, const wchar_t* file)
{
    const std::optional<std::string> path = pathOf(file);
    if (section == nullptr || !path) {
        return false;
    }
    const std::wstring_view sectionName = trim(std::wstring_view(section));
    WrittenFile* written = writtenFile(*path);
    if (!isWritable(sectionName, key, value)) {
        if (written != nullptr) {
            written->refused = true;
        }
        return false;
    }
    try {
        if (written != nullptr) {
            Document* document = changedBatchDocument(*written);
            if (document == nullptr) {
                return false;
            }
            change(*document, sectionName, key, value);
            return true;
        }
        const auto cached = documents().file(*path);
        std::lock_guard guard(cached->lock);
        const Document* current = documents().current(*cached, true);
        if (current == nullptr) {
            return false;
        }
        Document document = *current;
        change(document, sectionName, key, value);
        const std::string text = document.text();
        if (text == current->text()) {
            return true;
        }
        config_file::FileVersion version;
        if (!config_file::replace(*path, text, &version)) {
            return false;
        }
        DocumentCache::store(*cached, std::move(document), version);
        return true;
    } catch (...) {
        if (written != nullptr) {
            written->refused = true;
        }
        return false;
    }
}

ReadBatch::ReadBatch(const wchar_t* file) : name_(file != nullptr ? file : L"")
{
    if (BatchedFile* batched = batchedFile(name_.c_str())) {
        ++batched->depth;
    } else if (const std::optional<std::string> path = pathOf(file)) {
        batchedFiles.push_back({name_, documents().file(*path), 1, false});
    }
}

ReadBatch::~ReadBatch()
{
    BatchedFile* batched = batchedFile(name_.c_str());
    if (batched != nullptr && --batched->depth == 0) {
        batchedFiles.erase(batchedFiles.begin() + (batched - batchedFiles.data()));
    }
}

WriteBatch::WriteBatch(const wchar_t* file)
{
    const std::optional<std::string> path = pathOf(file);
    if (!path) {
        return;
    }
    path_ = *path;
    if (writtenFile(path_) != nullptr) {
        return;
    }
    outer_ = true;
    const auto cached = documents().file(path_);
    cached->lock.lock();
    WrittenFile written{path_, cached, std::nullopt, {}, false, false};
    try {
        if (const Document* current = documents().current(*cached, true)) {
            written.original = current->text();
            // The batch takes the cached document: a commit puts it back, and without one the
            // file is read again at its next use.
            written.document = std::move(cached->document);
            cached->document.reset();
        }
        writtenFiles.push_back(std::move(written));
    } catch (...) {
        cached->lock.unlock();
        outer_ = false;
    }
}

WriteBatch::~WriteBatch()
{
    if (!outer_) {
        return;
    }
    WrittenFile* written = writtenFile(path_);
    const std::shared_ptr<DocumentCache::File> cached = written->file;
    writtenFiles.erase(writtenFiles.begin() + (written - writtenFiles.data()));
    cached->lock.unlock();
}

bool WriteBatch::commit()
{
    WrittenFile* written = path_.empty() ? nullptr : writtenFile(path_);
    if (written == nullptr || batchDocument(*written) == nullptr || written->refused) {
        return false;
    }
    if (!outer_ || written->committed) {
        return true;
    }
    try {
        std::string text = written->document->text();
        if (text == written->original) {
            return true;
        }
        config_file::FileVersion version;
        if (!config_file::replace(path_, text, &version)) {
            return false;
        }
        written->original = std::move(text);
        DocumentCache::store(*written->file, std::move(*written->document), version);
        written->committed = true;
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace platform::profile
