/*
 * Keeps one viewer's current image and turns it into JPEG files or in-memory encodings. The decode
 * thread hands pictures in through either offer. A copied picture replaces the image at once. A
 * shared picture is parked in offered_ and laid out only when encodeCurrent or takeSnapshot,
 * holding the same image lock, calls takeOffered. Folder and prefix sit under a separate text
 * lock, and the clock and free space come from the environment's functions when set, else from the
 * system.
 */
#include "apps/ActiveX/control/video/client_snapshots.h"

#include "platform/base/clock.h"
#include "platform/base/files.h"
#include "platform/base/utf8.h"

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <utility>

namespace {

constexpr const wchar_t* kFolderFailed = L"fail to create snapshot directory path";
constexpr const wchar_t* kNoSpace = L"fail to snapshot due to insufficient free space";
constexpr const wchar_t* kSnapshotFailed = L"failed to snapshot";
// Megabytes are binary here: a minimumMb of 5 asks for 5 × 1048576 = 5242880 bytes.
constexpr uint64_t kBytesPerMb = 1048576;

int64_t systemWallClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<uint64_t> fileSystemAvailableBytes(const std::string& folder)
{
    const std::optional<platform::fs::SpaceInfo> space = platform::fs::space(folder);
    // Unreadable space information gives nullopt, which hasSnapshotSpace treats as not enough
    // room.
    return space ? std::optional<uint64_t>(space->availableBytes) : std::nullopt;
}

} // namespace

std::wstring snapshotFileName(std::wstring_view folder, std::wstring_view prefix, int64_t wallClockMs,
                              std::wstring_view extension)
{
    // Whole seconds go to local time and the remainder becomes the millisecond field:
    // 1700000000123 gives 1700000000 seconds and millisecond 123.
    const std::tm time = platform::localTime(static_cast<std::time_t>(wallClockMs / 1000));
    wchar_t stamp[40];
    // With a four-digit year the stamp is 20 characters, ending in the dot before the extension,
    // so 40 leaves room.
    std::swprintf(stamp, std::size(stamp), L"%04d%02d%02d_%02d%02d%02d_%03d.", time.tm_year + 1900,
                  time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec,
                  static_cast<int>(wallClockMs % 1000));
    std::wstring name(folder);
    if (!name.empty())
        name += L'/';
    return name.append(prefix).append(stamp).append(extension);
}

ClientSnapshots::ClientSnapshots(ClientMessages& messages, SnapshotEnvironment environment)
    : messages_(messages), environment_(std::move(environment))
{
}

bool ClientSnapshots::offer(const uint8_t* picture, int64_t bytes, int32_t width, int32_t height,
                            int32_t colourDepth, int32_t format)
{
    std::unique_lock lock(imageLock_, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    // A pending shared picture is dropped so that a later takeOffered cannot overwrite this newer
    // copied one.
    offered_ = {};
    return current_.assign(width, height, colourDepth, picture, bytes, format);
}

bool ClientSnapshots::offer(std::shared_ptr<const StillPicture> picture, int32_t width, int32_t height,
                            int32_t colourDepth, int32_t format)
{
    std::unique_lock lock(imageLock_, std::try_to_lock);
    // A null picture is refused without touching the pending one.
    if (!lock.owns_lock() || picture == nullptr)
        return false;
    offered_ = {std::move(picture), width, height, colourDepth, format};
    return true;
}

void ClientSnapshots::takeOffered()
{
    if (!offered_.picture)
        return;
    // offered_ is cleared first, so each shared picture is laid out at most once, even when the
    // copy below fails.
    const Offered offered = std::exchange(offered_, {});
    const int64_t bytes = offered.picture->bytes(offered.format);
    // offeredBytes_ keeps its capacity between pictures; a negative size is clamped to 0 and then
    // skips the copy.
    offeredBytes_.resize(static_cast<size_t>(std::max<int64_t>(bytes, 0)));
    // When copyTo fails, the previous current image stays.
    if (bytes > 0 && offered.picture->copyTo(offeredBytes_.data(), bytes, offered.format))
        current_.assign(offered.width, offered.height, offered.colourDepth, offeredBytes_.data(), bytes,
                        offered.format);
}

bool ClientSnapshots::encodeCurrent(int32_t format, std::vector<uint8_t>& out)
{
    // Readers wait for the lock, unlike offers, which only try it.
    std::lock_guard lock(imageLock_);
    takeOffered();
    const uint8_t* data = nullptr;
    int32_t size = 0;
    // out gets its own copy of the encoded bytes while the image lock is still held.
    if (!current_.encodeToMemory(format, data, size)) {
        out.clear();
        return false;
    }
    out.assign(data, data + size);
    return true;
}

void ClientSnapshots::setFolder(std::wstring folder)
{
    std::lock_guard lock(textLock_);
    folder_ = std::move(folder);
}

std::wstring ClientSnapshots::folder() const
{
    std::lock_guard lock(textLock_);
    return folder_;
}

void ClientSnapshots::setPrefix(std::wstring prefix)
{
    std::lock_guard lock(textLock_);
    prefix_ = std::move(prefix);
}

std::wstring ClientSnapshots::prefix() const
{
    std::lock_guard lock(textLock_);
    return prefix_;
}

std::wstring ClientSnapshots::buildSnapshotFileName(const std::wstring& name,
                                                    std::wstring_view extension) const
{
    // An explicit name is used as given, without folder or prefix.
    if (!name.empty())
        return name;
    // The clock is read outside the text lock, which only folder_ and prefix_ need.
    const int64_t now = environment_.wallClockMs ? environment_.wallClockMs() : systemWallClockMs();
    std::lock_guard lock(textLock_);
    return snapshotFileName(folder_, prefix_, now, extension);
}

std::string ClientSnapshots::folderOf(const std::wstring& name) const
{
    std::wstring file = name;
    if (file.empty()) {
        const std::wstring snapshotFolder = folder();
        // A dummy entry "<folder>/." makes the parent path the folder itself, and an empty folder
        // means the working directory: "./snapshot" becomes "<cwd>/./snapshot/.", normalised to
        // "<cwd>/snapshot/", whose parent is "<cwd>/snapshot".
        file = (snapshotFolder.empty() ? L"." : snapshotFolder) + L"/.";
    }
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(platform::utf8::fromWide(file), error);
    // An empty string marks that absolute() could not resolve the path.
    return error ? std::string() : full.lexically_normal().parent_path().string();
}

bool ClientSnapshots::hasSnapshotSpace(const std::wstring& name, int32_t minimumMb) const
{
    const std::string folder = folderOf(name);
    // An unresolvable folder counts as no space.
    const std::optional<uint64_t> available = folder.empty() ? std::nullopt
                                              : environment_.availableBytes
                                                  ? environment_.availableBytes(folder)
                                                  : fileSystemAvailableBytes(folder);
    // A minimumMb of 0 or below only requires that the free space be readable.
    return available && (minimumMb <= 0 || *available >= static_cast<uint64_t>(minimumMb) * kBytesPerMb);
}

bool ClientSnapshots::takeSnapshot(const std::wstring& name, int32_t minimumMb)
{
    // Held to the end: the decode thread's pictures are dropped meanwhile.
    std::lock_guard lock(imageLock_);
    // The pending picture is taken first, so the saved image is the newest one offered.
    takeOffered();
    const std::string folder = folderOf(name);
    if (folder.empty() || !platform::fs::createDirectories(folder)) {
        messages_.post(kMessageError, kFolderFailed);
        return false;
    }
    const std::wstring file = buildSnapshotFileName(name, L"jpg");
    // The full file name is checked, so the space is measured on the folder the file lands in.
    if (!hasSnapshotSpace(file, minimumMb)) {
        messages_.post(kMessageWarning, kNoSpace);
        return false;
    }
    // An image that was never assigned is reported as a failed snapshot.
    if (current_.empty() || !current_.saveJpeg(platform::utf8::fromWide(file))) {
        messages_.post(kMessageError, kSnapshotFailed);
        return false;
    }
    return true;
}
