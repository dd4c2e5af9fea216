#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/files.h"
#include "shared/thread_sync.h"

// Listing the files of one folder that match a pattern and optional creation-time conditions.
// Objects come from factories (id 0 takes the next value of the class's counter) and end with
// release().

// One found file. Times are seconds since the epoch.
class FileMO {
public:
    static FileMO* create(int32_t id);

    virtual ~FileMO() = default;
    virtual bool release();
    // folder (null or empty: "."), name and the entry's size (low 32 bits) and creation time.
    virtual bool set(const wchar_t* folder, const wchar_t* name, const platform::fs::FileEntry& entry);
    // The same with folder and name split from a path.
    virtual bool setFromPath(const wchar_t* path, const platform::fs::FileEntry& entry);
    virtual int32_t getId() const { return id_; }
    virtual const std::wstring& getFolder() const { return folder_; }
    virtual void setFolder(const wchar_t* folder);
    virtual const std::wstring& getName() const { return name_; }
    virtual void setName(const wchar_t* name);
    virtual uint32_t getSize() const { return size_; }
    virtual void setSize(uint32_t size) { size_ = size; }
    virtual int64_t getCreationTime() const { return creationTime_; }

protected:
    explicit FileMO(int32_t id) : id_(id) {}

private:
    const int32_t id_;
    std::wstring folder_ = L".";
    std::wstring name_;
    uint32_t size_ = 0;
    int64_t creationTime_ = 0;
};

// A condition on the files of a search. The first condition with a folder names the folder, the
// first with a pattern the pattern. Only type 4 (creation time) is evaluated; it compares the
// file's creation time with the value by sub-type.
class FileSearchCondition {
public:
    static constexpr int32_t CreationTime = 4;
    enum SubType : int32_t { Equal = 0, Greater = 1, Less = 2, GreaterOrEqual = 3, LessOrEqual = 4 };

    static FileSearchCondition* create(int32_t id, const wchar_t* folder, const wchar_t* pattern,
                                       int32_t type, int32_t subType, int32_t value);

    virtual ~FileSearchCondition() = default;
    virtual bool release();
    virtual int32_t getId() const { return id_; }
    // Empty when not set.
    virtual const std::wstring& getFolder() const { return folder_; }
    virtual const std::wstring& getPattern() const { return pattern_; }
    virtual int32_t getType() const { return type_; }
    virtual int32_t getSubType() const { return subType_; }
    virtual int32_t getValue() const { return value_; }
    // Whether the file passes; conditions of other types and unknown sub-types always pass.
    bool passes(const FileMO& file) const;

protected:
    FileSearchCondition(int32_t id, const wchar_t* folder, const wchar_t* pattern, int32_t type,
                        int32_t subType, int32_t value);

private:
    const int32_t id_;
    const std::wstring folder_;
    const std::wstring pattern_;
    const int32_t type_;
    const int32_t subType_;
    const int32_t value_;
};

// How a list is ordered: key 4 by creation time, order 0 oldest first, any other newest first.
// Other keys do not sort.
class FileSortCondition {
public:
    static constexpr int32_t CreationTime = 4;

    static FileSortCondition* create(int32_t id, int32_t key, int32_t order);

    virtual ~FileSortCondition() = default;
    virtual bool release();
    virtual int32_t getId() const { return id_; }
    virtual int32_t getKey() const { return key_; }
    virtual int32_t getOrder() const { return order_; }

protected:
    FileSortCondition(int32_t id, int32_t key, int32_t order) : id_(id), key_(key), order_(order) {}

private:
    const int32_t id_;
    const int32_t key_;
    const int32_t order_;
};

// The found files, owned by the list, with a read cursor. A list sorted by its first sort
// condition keeps each inserted file in its place (equal times in arrival order).
class FileList : public ThreadSync {
public:
    // The sort conditions are not owned and must outlive the list.
    static FileList* create(int32_t id, std::vector<const FileSortCondition*> sortConditions = {});

    ~FileList() override = default;
    virtual bool release();
    // Takes ownership; false for null.
    virtual bool insert(FileMO* file);
    // Takes the file out of the list and gives it back to the caller; null when it is not held.
    virtual FileMO* remove(const FileMO* file);
    // Releases every file.
    virtual bool clear();
    virtual FileMO* first();
    virtual FileMO* last();
    virtual void rewind();
    // The file at the cursor, advancing it; null at the end.
    virtual FileMO* next();
    virtual int32_t getId() const { return id_; }
    virtual int32_t getCount();

protected:
    FileList(int32_t id, std::vector<const FileSortCondition*> sortConditions)
        : id_(id), sortConditions_(std::move(sortConditions))
    {
    }

private:
    size_t placeOf(const FileMO& file) const;

    const int32_t id_;
    std::vector<std::unique_ptr<FileMO>> files_;
    size_t cursor_ = 0;
    const std::vector<const FileSortCondition*> sortConditions_;
};

// The files of the conditions' folder (default ".") matching their pattern (default "*"),
// directories left out, that pass every condition, in the order of the first sort condition.
// Null when the folder cannot be listed or nothing matches the pattern.
FileList* findFiles(int32_t id, const std::vector<const FileSearchCondition*>& conditions,
                    const std::vector<const FileSortCondition*>& sortConditions);

// The same one file at a time: fileFindFirst starts a search and returns its handle (0 when
// nothing matches the pattern); fileFindNext returns the search's next file, a new object the
// caller releases, or null at the end; fileFindClose ends the search.
using FileFindHandle = int64_t;
FileFindHandle fileFindFirst(const wchar_t* folder, const wchar_t* pattern);
FileMO* fileFindNext(FileFindHandle handle);
bool fileFindClose(FileFindHandle handle);
