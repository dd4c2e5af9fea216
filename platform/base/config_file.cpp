#include "platform/base/config_file.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::config_file {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

std::string normalised(const std::string& path)
{
    std::error_code error;
    auto absolute = std::filesystem::weakly_canonical(path, error);
    if (error) {
        absolute = std::filesystem::absolute(path, error).lexically_normal();
    }
    return error ? path : absolute.string();
}

bool writeAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        content.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the rename itself durable.
void syncFolder(const std::string& folder)
{
    Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) {
        ::fsync(fd.get());
    }
}

FileVersion versionFrom(const struct stat& status)
{
    return {true, static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
            static_cast<int64_t>(status.st_size),
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

} // namespace

std::mutex& lockFor(const std::string& path)
{
    static std::mutex mapLock;
    static std::map<std::string, std::unique_ptr<std::mutex>> locks;
    // Absolute paths as given, so that a path is normalised (which looks at every folder on the way)
    // once rather than at every use.
    static std::map<std::string, std::mutex*, std::less<>> absolutePaths;
    std::lock_guard guard(mapLock);
    const bool absolute = path.starts_with('/');
    if (absolute) {
        if (const auto known = absolutePaths.find(path); known != absolutePaths.end()) {
            return *known->second;
        }
    }
    auto& lock = locks[normalised(path)];
    if (!lock) {
        lock = std::make_unique<std::mutex>();
    }
    if (absolute) {
        absolutePaths.emplace(path, lock.get());
    }
    return *lock;
}

std::optional<FileVersion> versionOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        return versionFrom(status);
    }
    return errno == ENOENT ? std::optional(FileVersion{}) : std::nullopt;
}

bool read(const std::string& path, std::string& content, FileVersion* version)
{
    content.clear();
    if (version != nullptr) {
        *version = FileVersion{};
    }
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return errno == ENOENT;
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    if (version != nullptr) {
        *version = versionFrom(status);
    }
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            content.clear();
            return false;
        }
        if (got == 0) {
            return true;
        }
        content.append(chunk, static_cast<size_t>(got));
    }
}

bool replace(const std::string& path, std::string_view content, FileVersion* version)
{
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    // A file without any write permission is read-only and stays as it is (the rename below
    // would replace it regardless of its mode).
    if (exists && (!S_ISREG(existing.st_mode) || (existing.st_mode & 0222) == 0)) {
        return false;
    }
    std::string temporary = path + ".XXXXXX";
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    bool written = writeAll(fd.get(), content);
    if (exists) {
        written = written && ::fchmod(fd.get(), existing.st_mode & 07777) == 0;
    }
    written = written && ::fsync(fd.get()) == 0;
    struct stat status {};
    written = written && (version == nullptr || ::fstat(fd.get(), &status) == 0);
    written = fd.close() && written;
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folderOf(path));
    if (version != nullptr) {
        *version = versionFrom(status); // the rename keeps what a version holds
    }
    return true;
}

} // namespace platform::config_file
