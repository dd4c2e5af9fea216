#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

// A file system of its own for a test that needs a disk to run full: a tmpfs of the given size
// mounted on a new folder and unmounted at the end. Where the test may not mount, mounted() is
// false and the test skips.
class SmallDisk {
public:
    SmallDisk(std::string path, uint64_t bytes) : path_(std::move(path))
    {
        std::filesystem::create_directories(path_);
        const std::string options = "size=" + std::to_string(bytes);
        mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

    uint64_t freeBytes() const
    {
        struct statvfs disk {};
        return ::statvfs(path_.c_str(), &disk) == 0 ? uint64_t(disk.f_bavail) * disk.f_frsize : 0;
    }
    // Takes the room of the disk until at most leftBytes are free.
    bool fill(uint64_t leftBytes)
    {
        const uint64_t free = freeBytes();
        if (free <= leftBytes)
            return true;
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        struct stat status {};
        const bool filled = fd >= 0 && ::fstat(fd, &status) == 0 &&
                            ::posix_fallocate(fd, status.st_size, off_t(free - leftBytes)) == 0;
        if (fd >= 0)
            ::close(fd);
        return filled;
    }
    // Gives back what fill() took.
    void empty() { std::filesystem::remove(filler()); }

private:
    std::string filler() const { return path_ + "/filler"; }

    std::string path_;
    bool mounted_ = false;
};
