#pragma once

#include "apps/ActiveX/control/streaming/client_messages.h"
#include "apps/ActiveX/control/video/snapshot_image.h"
#include "apps/ActiveX/control/video/still_picture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// A snapshot's default file name: "<folder>/<prefix>YYYYMMDD_hhmmss_mmm.<extension>" in local
// time, without the folder and its separator when the folder is empty.
std::wstring snapshotFileName(std::wstring_view folder, std::wstring_view prefix, int64_t wallClockMs,
                              std::wstring_view extension);

// What snapshots read of the computer; tests give their own.
struct SnapshotEnvironment {
    // Milliseconds since 1970 (UTC); the system's clock when empty.
    std::function<int64_t()> wallClockMs;
    // Bytes free for this user on the file system of a folder; the file system's when empty.
    std::function<std::optional<uint64_t>(const std::string& folder)> availableBytes;
};

// The current picture of one viewer, refreshed by the decode thread, and the snapshots taken from
// it: JPEG files in the snapshot folder and encodings into memory. The image is replaced and read
// under one lock; the decode thread never waits for it: while a snapshot or an encoding holds the
// image, the picture it offers is dropped and the next refresh brings a newer one.
class ClientSnapshots {
public:
    static constexpr const wchar_t* kDefaultFolder = L"./snapshot";

    ClientSnapshots(ClientMessages& messages, SnapshotEnvironment environment);

    // Decode thread. True when the picture became the current image.
    bool offer(const uint8_t* picture, int64_t bytes, int32_t width, int32_t height, int32_t colourDepth,
               int32_t format);
    // The same without a copy: the picture is laid out in format only when the image is read.
    bool offer(std::shared_ptr<const StillPicture> picture, int32_t width, int32_t height,
               int32_t colourDepth, int32_t format);
    // The current image as JPEG (0) or BMP (1), copied into out (whose memory is reused); false
    // with out empty without an image, for another format or when encoding fails.
    bool encodeCurrent(int32_t format, std::vector<uint8_t>& out);

    void setFolder(std::wstring folder);
    std::wstring folder() const;
    void setPrefix(std::wstring prefix);
    std::wstring prefix() const;

    // name when it is not empty, else the default name in the snapshot folder.
    std::wstring buildSnapshotFileName(const std::wstring& name, std::wstring_view extension) const;
    // The folder of name (the snapshot folder for an empty name) has minimumMb megabytes free;
    // false when the free space cannot be read.
    bool hasSnapshotSpace(const std::wstring& name, int32_t minimumMb) const;
    // Saves the current image as a JPEG file named name (the default name when empty), making
    // the folders it needs. Every refusal queues its message.
    bool takeSnapshot(const std::wstring& name, int32_t minimumMb);

private:
    std::string folderOf(const std::wstring& name) const;
    // Under the image lock: a picture offered without a copy becomes the current image.
    void takeOffered();

    ClientMessages& messages_;
    const SnapshotEnvironment environment_;
    std::mutex imageLock_;
    SnapshotImage current_;
    struct Offered {
        std::shared_ptr<const StillPicture> picture;
        int32_t width = 0, height = 0, colourDepth = 0, format = 0;
    } offered_;
    std::vector<uint8_t> offeredBytes_; // reused for each picture taken
    mutable std::mutex textLock_;
    std::wstring folder_ = kDefaultFolder;
    std::wstring prefix_;
};
