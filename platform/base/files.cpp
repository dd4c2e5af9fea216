#include "platform/base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace platform::fs {

namespace {
std::optional<struct statx> statOf(const std::string& path)
{
    struct statx info {};
    if (path.empty() || statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return std::nullopt;
    return info;
}

int64_t birthOrModification(const struct statx& info)
{
    return (info.stx_mask & STATX_BTIME) ? info.stx_btime.tv_sec : info.stx_mtime.tv_sec;
}

bool matchFrom(const char* pattern, const char* name)
{
    // Iterative wildcard match with backtracking to the last '*'.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                                       std::tolower(static_cast<unsigned char>(*name)))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == '\0';
}
} // namespace

bool exists(const std::string& path)
{
    return statOf(path).has_value();
}

bool isDirectory(const std::string& path)
{
    auto info = statOf(path);
    return info && S_ISDIR(info->stx_mode);
}

bool isRegularFile(const std::string& path)
{
    auto info = statOf(path);
    return info && S_ISREG(info->stx_mode);
}

bool createDirectories(const std::string& path)
{
    if (path.empty())
        return false;
    // Mostly the folder is there already: one look instead of a mkdir per level.
    if (isDirectory(path))
        return true;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0777);
    mkdir(path.c_str(), 0777);
    return isDirectory(path);
}

bool createNewFile(const std::string& path)
{
    if (path.empty())
        return false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool removeFile(const std::string& path)
{
    return !path.empty() && unlink(path.c_str()) == 0;
}

bool wildcardMatch(const std::string& pattern, const std::string& name)
{
    // As on Windows, "*.*" also matches names without a dot.
    return matchFrom(pattern == "*.*" ? "*" : pattern.c_str(), name.c_str());
}

std::vector<FileEntry> list(const std::string& folder, const std::string& pattern)
{
    std::vector<FileEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "." : folder.c_str()), closedir);
    if (!dir)
        return entries;
    while (dirent* item = readdir(dir.get())) {
        std::string name = item->d_name;
        if (name == "." || name == ".." || !wildcardMatch(pattern, name))
            continue;
        auto info = statOf(folder.empty() ? name : folder + "/" + name);
        if (!info)
            continue;
        entries.push_back({name, S_ISDIR(info->stx_mode), info->stx_size, birthOrModification(*info),
                           info->stx_mtime.tv_sec});
    }
    return entries;
}

bool holdWriteLock(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

bool isBeingWritten(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock locks belong to open file descriptions, so a probe from the writer's own process
    // conflicts with its lock too (fcntl locks would not).
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

std::optional<int64_t> creationTime(const std::string& path)
{
    auto info = statOf(path);
    if (!info)
        return std::nullopt;
    return birthOrModification(*info);
}

std::optional<SpaceInfo> space(const std::string& path)
{
    struct statvfs info {};
    if (path.empty() || statvfs(path.c_str(), &info) != 0)
        return std::nullopt;
    return SpaceInfo{uint64_t(info.f_blocks) * info.f_frsize, uint64_t(info.f_bfree) * info.f_frsize,
                     uint64_t(info.f_bavail) * info.f_frsize};
}

std::string nearestExisting(const std::string& path)
{
    if (path.empty())
        return {};
    std::error_code error;
    std::filesystem::path folder = std::filesystem::absolute(path, error).lexically_normal();
    if (error)
        return {};
    while (!exists(folder.string())) {
        if (!folder.has_relative_path())
            return {};
        folder = folder.parent_path();
    }
    return folder.string();
}

std::string mountPointOf(const std::string& path)
{
    std::filesystem::path folder = nearestExisting(path);
    auto info = statOf(folder.string());
    if (!info)
        return {};
    // Up to the highest folder on the same device.
    while (folder.has_relative_path()) {
        const std::filesystem::path parent = folder.parent_path();
        const auto above = statOf(parent.string());
        if (!above || above->stx_dev_major != info->stx_dev_major ||
            above->stx_dev_minor != info->stx_dev_minor)
            break;
        folder = parent;
    }
    return folder.string();
}

std::string currentDirectory()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

bool setCurrentDirectory(const std::string& path)
{
    return !path.empty() && chdir(path.c_str()) == 0;
}

std::string executableFolder()
{
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return currentDirectory();
    std::string path(buffer, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_dir;
    return ".";
}

std::string userConfigFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return config != nullptr && *config == '/' ? config : homeFolder() + "/.config";
}

} // namespace platform::fs
