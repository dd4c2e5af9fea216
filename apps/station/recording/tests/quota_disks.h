#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apps/station/recording/storage_space_manager.h"

// Disks of fixed sizes, one per media path, each holding only the files under its path (by their
// length), so that deleting a file frees its room. Paths without a disk cannot be queried. Every
// query is noted with the megabytes then in use.
class QuotaDisks {
public:
    static constexpr uint64_t MB = uint64_t(1) << 20;

    struct Query {
        std::string path;
        uint64_t usedMB;
        bool operator==(const Query&) const = default;
    };

    void add(const std::filesystem::path& path, uint64_t sizeMB)
    {
        std::filesystem::create_directories(path);
        std::lock_guard lock(mutex_);
        disks_[path.string()] = sizeMB * MB;
    }

    StorageSpaceManager::SpaceProvider provider()
    {
        return [this](const std::string& path) { return query(path); };
    }

    std::vector<Query> queries()
    {
        std::lock_guard lock(mutex_);
        return queries_;
    }

    // A recording of megabytes (a hole, no disk blocks) in the channel's folder of a media path.
    static std::filesystem::path record(const std::filesystem::path& mediaPath, int channel,
                                        const std::string& name, uint64_t megabytes)
    {
        const std::filesystem::path folder =
            mediaPath / ((channel < 10 ? "0" : "") + std::to_string(channel)) / "video";
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / name;
        std::ofstream{file};
        std::filesystem::resize_file(file, megabytes * MB);
        return file;
    }

private:
    std::optional<platform::fs::SpaceInfo> query(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        const auto disk = disks_.find(path);
        if (disk == disks_.end())
            return std::nullopt;
        uint64_t used = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
            if (entry.is_regular_file())
                used += entry.file_size();
        }
        queries_.push_back({path, used / MB});
        const uint64_t available = used < disk->second ? disk->second - used : 0;
        return platform::fs::SpaceInfo{disk->second, available, available};
    }

    std::mutex mutex_;
    std::map<std::string, uint64_t> disks_;
    std::vector<Query> queries_;
};
