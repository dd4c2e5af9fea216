#include "platform/base/document_cache.h"

#include <algorithm>
#include <ctime>

namespace platform {
namespace {

constexpr int64_t kSecondNs = 1'000'000'000;

// The clock the kernel stamps files with.
int64_t nowNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * kSecondNs + now.tv_nsec;
}

// Whether any later change of the file must change its version: the clock has passed the file's
// modification time. File systems that keep whole seconds (up to two) stamp later changes with the
// same time for that long.
bool isSettled(const config_file::FileVersion& version)
{
    const int64_t granularity = version.modifiedNs % kSecondNs != 0 ? 0 : 2 * kSecondNs;
    return !version.exists || version.modifiedNs + granularity < nowNs();
}

} // namespace

DocumentCache::DocumentCache(sectioned_text::LineReader reader, size_t capacity)
    : reader_(reader), capacity_(capacity)
{
}

std::shared_ptr<DocumentCache::File> DocumentCache::file(const std::string& path)
{
    std::lock_guard guard(slotsMutex_);
    auto found =
        std::find_if(slots_.begin(), slots_.end(), [&](const auto& slot) { return slot->path == path; });
    if (found == slots_.end()) {
        slots_.insert(slots_.begin(), std::make_shared<File>(
                                          File{path, config_file::lockFor(path), std::nullopt, {}, false}));
        // The least recently used slot that nobody holds goes: a file never has two slots.
        if (slots_.size() > capacity_) {
            const auto unused = std::find_if(slots_.rbegin(), std::prev(slots_.rend()),
                                             [](const auto& slot) { return slot.use_count() == 1; });
            if (unused != std::prev(slots_.rend())) {
                slots_.erase(std::next(unused).base());
            }
        }
    } else if (found != slots_.begin()) {
        std::rotate(slots_.begin(), found, found + 1);
    }
    return slots_.front();
}

const sectioned_text::Document* DocumentCache::current(File& file, bool check) const
{
    if (file.document && (!check || (file.settled && config_file::versionOf(file.path) == file.version))) {
        return &*file.document;
    }
    std::string content;
    config_file::FileVersion version;
    if (!config_file::read(file.path, content, &version)) {
        file.document.reset();
        return nullptr;
    }
    file.document.emplace(content, reader_);
    file.version = version;
    file.settled = isSettled(version);
    return &*file.document;
}

void DocumentCache::store(File& file, sectioned_text::Document document,
                          const config_file::FileVersion& version)
{
    file.document = std::move(document);
    file.version = version;
    file.settled = isSettled(version);
}

} // namespace platform
