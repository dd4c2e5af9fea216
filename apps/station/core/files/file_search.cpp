/*
 * Lists the files of one folder into FileMO objects, in two ways. findFiles collects every
 * matching file into a FileList, inserting each at the place its first sort condition gives. The
 * fileFind functions keep a listing in a handle-keyed map and hand out one new FileMO per call.
 * Each class draws ids from its own atomic counter.
 */
#include "apps/station/core/files/file_search.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "apps/station/core/files/path_helpers.h"
#include "apps/station/core/files/text_encoding.h"
#include "shared/id_counter.h"
#include "shared/text_helpers.h"

namespace {
// The atomic counters that takeId draws from when a caller passes id 0, one per class.
std::atomic<int32_t> fileCounter{0};
std::atomic<int32_t> searchConditionCounter{0};
std::atomic<int32_t> sortConditionCounter{0};
std::atomic<int32_t> listCounter{0};

std::wstring textOr(const wchar_t* text, const wchar_t* fallback)
{
    return isEmptyWide(text) ? std::wstring(fallback) : std::wstring(text);
}

// Converts both strings to UTF-8 for the platform listing; the result may include directories.
std::vector<platform::fs::FileEntry> filesOf(const std::wstring& folder, const std::wstring& pattern)
{
    return platform::fs::list(toUtf8(folder), toUtf8(pattern));
}

// The new file takes the next id of fileCounter.
FileMO* newFile(const std::wstring& folder, const platform::fs::FileEntry& entry)
{
    FileMO* file = FileMO::create(0);
    file->set(folder.c_str(), fromUtf8(entry.name).c_str(), entry);
    return file;
}

// A pending one-at-a-time search: the listing taken at start, and the index of the next entry to
// hand out.
struct Search {
    std::wstring folder;
    std::vector<platform::fs::FileEntry> entries;
    size_t next = 0;
};
std::mutex searchesMutex;
// All open searches, guarded by searchesMutex.
std::map<FileFindHandle, Search> searches;
// Pre-incremented before use, so the first handle is 1 and 0 stays free to mean "no search".
FileFindHandle lastHandle = 0;
} // namespace

FileMO* FileMO::create(int32_t id)
{
    return new FileMO(takeId(id, fileCounter));
}

bool FileMO::release()
{
    delete this;
    return true;
}

bool FileMO::set(const wchar_t* folder, const wchar_t* name, const platform::fs::FileEntry& entry)
{
    setFolder(folder);
    setName(name);
    // Keeps only the low 32 bits of the size: 0x100000005 becomes 5.
    size_ = static_cast<uint32_t>(entry.size);
    creationTime_ = entry.creationTime;
    return true;
}

bool FileMO::setFromPath(const wchar_t* path, const platform::fs::FileEntry& entry)
{
    const auto parts = splitPath(path);
    if (!parts)
        return false;
    return set(parts->folder.c_str(), parts->fileName.c_str(), entry);
}

void FileMO::setFolder(const wchar_t* folder)
{
    folder_ = textOr(folder, L".");
}

void FileMO::setName(const wchar_t* name)
{
    name_ = textOr(name, L"");
}

FileSearchCondition* FileSearchCondition::create(int32_t id, const wchar_t* folder, const wchar_t* pattern,
                                                 int32_t type, int32_t subType, int32_t value)
{
    return new FileSearchCondition(takeId(id, searchConditionCounter), folder, pattern, type, subType, value);
}

FileSearchCondition::FileSearchCondition(int32_t id, const wchar_t* folder, const wchar_t* pattern,
                                         int32_t type, int32_t subType, int32_t value)
    : id_(id), folder_(textOr(folder, L"")), pattern_(textOr(pattern, L"")), type_(type), subType_(subType),
      value_(value)
{
}

bool FileSearchCondition::release()
{
    delete this;
    return true;
}

bool FileSearchCondition::passes(const FileMO& file) const
{
    // Any type other than creation time passes unconditionally.
    if (type_ != CreationTime)
        return true;
    const int64_t time = file.getCreationTime();
    switch (subType_) {
    case Equal:
        return time == value_;
    case Greater:
        return time > value_;
    case Less:
        return time < value_;
    case GreaterOrEqual:
        return time >= value_;
    case LessOrEqual:
        return time <= value_;
    default:
        return true;
    }
}

FileSortCondition* FileSortCondition::create(int32_t id, int32_t key, int32_t order)
{
    return new FileSortCondition(takeId(id, sortConditionCounter), key, order);
}

bool FileSortCondition::release()
{
    delete this;
    return true;
}

FileList* FileList::create(int32_t id, std::vector<const FileSortCondition*> sortConditions)
{
    return new FileList(takeId(id, listCounter), std::move(sortConditions));
}

bool FileList::release()
{
    delete this;
    return true;
}

size_t FileList::placeOf(const FileMO& file) const
{
    // Only the first sort condition counts; with none, or with another key, files are appended in
    // arrival order.
    const FileSortCondition* sort = sortConditions_.empty() ? nullptr : sortConditions_.front();
    if (sort == nullptr || sort->getKey() != FileSortCondition::CreationTime)
        return files_.size();
    const int64_t time = file.getCreationTime();
    const bool oldestFirst = sort->getOrder() == 0;
    // upper_bound places a new file after every file with an equal time. With newest-first order
    // and held times 30 and 20, a new 20 gives false for both comparisons, so it goes to index 2,
    // after the earlier 20.
    const auto place =
        std::upper_bound(files_.begin(), files_.end(), time, [oldestFirst](int64_t t, const auto& held) {
            return oldestFirst ? t < held->getCreationTime() : t > held->getCreationTime();
        });
    return static_cast<size_t>(place - files_.begin());
}

bool FileList::insert(FileMO* file)
{
    if (file == nullptr)
        return false;
    ThreadSyncGuard guard(*this);
    const size_t place = placeOf(*file);
    files_.emplace(files_.begin() + static_cast<std::ptrdiff_t>(place), file);
    // A file inserted before the cursor shifts the file the cursor points at, so the cursor moves
    // with it.
    if (place < cursor_)
        ++cursor_;
    return true;
}

FileMO* FileList::remove(const FileMO* file)
{
    ThreadSyncGuard guard(*this);
    const auto found =
        std::find_if(files_.begin(), files_.end(), [file](const auto& held) { return held.get() == file; });
    if (found == files_.end())
        return nullptr;
    // The same shift in reverse: removing a file before the cursor keeps the cursor on the same
    // file.
    if (static_cast<size_t>(found - files_.begin()) < cursor_)
        --cursor_;
    // Ownership is taken from the unique_ptr first, so erase does not delete the file handed back.
    FileMO* taken = found->release();
    files_.erase(found);
    return taken;
}

bool FileList::clear()
{
    ThreadSyncGuard guard(*this);
    // Destroying the unique_ptrs deletes every held file.
    files_.clear();
    cursor_ = 0;
    return true;
}

FileMO* FileList::first()
{
    ThreadSyncGuard guard(*this);
    return files_.empty() ? nullptr : files_.front().get();
}

FileMO* FileList::last()
{
    ThreadSyncGuard guard(*this);
    return files_.empty() ? nullptr : files_.back().get();
}

void FileList::rewind()
{
    ThreadSyncGuard guard(*this);
    cursor_ = 0;
}

FileMO* FileList::next()
{
    ThreadSyncGuard guard(*this);
    return cursor_ < files_.size() ? files_[cursor_++].get() : nullptr;
}

int32_t FileList::getCount()
{
    ThreadSyncGuard guard(*this);
    return static_cast<int32_t>(files_.size());
}

FileList* findFiles(int32_t id, const std::vector<const FileSearchCondition*>& conditions,
                    const std::vector<const FileSortCondition*>& sortConditions)
{
    std::wstring folder;
    std::wstring pattern;
    // Null conditions are skipped. Folder and pattern are taken separately from the first
    // condition that sets each one.
    for (const FileSearchCondition* condition : conditions) {
        if (condition == nullptr)
            continue;
        if (folder.empty())
            folder = condition->getFolder();
        if (pattern.empty())
            pattern = condition->getPattern();
    }
    // Defaults apply only after all conditions have been scanned.
    folder = textOr(folder.c_str(), L".");
    const auto entries = filesOf(folder, textOr(pattern.c_str(), L"*"));
    // An empty listing gives null rather than an empty list.
    if (entries.empty())
        return nullptr;
    FileList* list = FileList::create(id, sortConditions);
    for (const auto& entry : entries) {
        // Directories can match the pattern, so they are dropped here.
        if (entry.isDirectory)
            continue;
        FileMO* file = newFile(folder, entry);
        const bool passes =
            std::all_of(conditions.begin(), conditions.end(),
                        [file](const FileSearchCondition* c) { return c == nullptr || c->passes(*file); });
        if (passes)
            list->insert(file);
        else
            file->release();
    }
    return list;
}

FileFindHandle fileFindFirst(const wchar_t* folder, const wchar_t* pattern)
{
    Search search{textOr(folder, L"."), {}, 0};
    search.entries = filesOf(search.folder, textOr(pattern, L"*"));
    // Directories are removed before the empty check, so a folder holding only matching
    // directories gives handle 0.
    std::erase_if(search.entries, [](const platform::fs::FileEntry& entry) { return entry.isDirectory; });
    if (search.entries.empty())
        return 0;
    // The folder is listed outside the lock; the mutex guards only the map and the handle counter.
    std::lock_guard lock(searchesMutex);
    const FileFindHandle handle = ++lastHandle;
    searches.emplace(handle, std::move(search));
    return handle;
}

FileMO* fileFindNext(FileFindHandle handle)
{
    std::lock_guard lock(searchesMutex);
    const auto found = searches.find(handle);
    // An unknown or closed handle, or an exhausted search, gives null.
    if (found == searches.end() || found->second.next >= found->second.entries.size())
        return nullptr;
    Search& search = found->second;
    // Each call builds a new FileMO, which the caller owns.
    return newFile(search.folder, search.entries[search.next++]);
}

bool fileFindClose(FileFindHandle handle)
{
    std::lock_guard lock(searchesMutex);
    return searches.erase(handle) > 0;
}
