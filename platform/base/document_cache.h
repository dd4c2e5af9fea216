#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/config_file.h"
#include "platform/base/sectioned_text.h"

namespace platform {

// The parsed documents of the most recently used files (and of those in use), one per path, each
// reused while the file's version (identity, size, modification time) is unchanged. A file modified
// so recently that a further change could keep its modification time is read again at its next use.
class DocumentCache {
public:
    struct File {
        const std::string path;
        std::mutex& lock; // the file's lock (config_file::lockFor): hold it for the fields below
        std::optional<sectioned_text::Document> document;
        config_file::FileVersion version;
        bool settled = false; // a change of the file would change its version
    };

    DocumentCache(sectioned_text::LineReader reader, size_t capacity);

    // The slot of the file at an absolute path, created on first use.
    std::shared_ptr<File> file(const std::string& path);
    // The document of the file as it is now, or without looking at the file the document held, if
    // any (check false); null when the file cannot be read.
    const sectioned_text::Document* current(File& file, bool check) const;
    // What a successful write left in the file.
    static void store(File& file, sectioned_text::Document document, const config_file::FileVersion& version);

private:
    sectioned_text::LineReader reader_;
    const size_t capacity_;
    std::mutex slotsMutex_;
    std::vector<std::shared_ptr<File>> slots_; // most recently used first
};

} // namespace platform
