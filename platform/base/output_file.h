#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::fs {

// A file written front to back through a large buffer, with in-place patches at known offsets.
// It holds the recording write lock (holdWriteLock) from creation to finish, and hands what it
// buffered to the kernel once the oldest unwritten byte is a second old, so a crash or a reader
// of the growing file misses at most about a second. The first failure sticks: later writes do
// nothing and finish() reports it, unless the writer cuts the file back (resumeAt) to go on.
class OutputFile {
public:
    enum class Creation {
        Replace, // an existing file that no other writer holds is emptied
        New,     // fails when anything of that name exists
    };
    using Clock = std::function<int64_t()>; // milliseconds

    static constexpr size_t kBufferSize = 4 << 20;
    // What a second of a usual stream takes; the buffer grows beyond it only for a burst. A whole
    // buffer's worth up front would take over the pages an earlier file's burst touched, since the
    // allocator hands the same block back.
    static constexpr size_t kBufferReserved = 256 << 10;
    static constexpr int64_t kFlushAfterMs = 1000;
    static constexpr uint64_t kTrailerRoomMargin = 16 << 10;

    explicit OutputFile(Clock clock = {});
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool create(const std::string& path, Creation creation = Creation::Replace);
    bool isOpen() const { return fd_ >= 0; }
    void write(std::span<const uint8_t> data);
    void writeAt(uint64_t offset, std::span<const uint8_t> data);
    // The offset the next write lands at.
    uint64_t position() const { return flushed_ + buffer_.size(); }
    bool failed() const { return failed_; }
    // The bytes from the start of the file that reached it in order (a full disk may have taken
    // only part of the last flush).
    uint64_t writtenSize() const { return written_; }
    // Drops what is buffered, cuts the file to size and clears the failure, so that writing goes
    // on at size; false when the file is not open or cannot be cut, or when size is past
    // writtenSize(): a file is never made longer than what reached it.
    bool resumeAt(uint64_t size);
    // Hands what is buffered to the kernel; true when every byte so far reached the file.
    bool flush();
    // Closes a file's contents with the trailer build() makes (an index, a movie box). After a
    // failed write the contents are first cut back to what reached the file in order. When the
    // trailer does not reach the file (a full disk, which may also have taken only part of what
    // was still buffered), the contents are cut back to what reached the file in order and by at
    // least the trailer's size and a margin (a file system frees and takes whole blocks), and it
    // is built again. keepUpTo(limit) drops what ends past limit and goes on writing after what is
    // left; false when nothing is left. The offset the trailer starts at, or none when the file
    // was left empty.
    std::optional<uint64_t> appendTrailer(const std::function<std::vector<uint8_t>()>& build,
                                          const std::function<bool(uint64_t limit)>& keepUpTo);
    // Flushes, closes and gives the buffer back; true when every byte reached the file.
    bool finish();

private:
    // The bytes written from offset on; fewer than data holds when writing failed.
    size_t writeFully(uint64_t offset, std::span<const uint8_t> data);
    void writeInOrder(std::span<const uint8_t> data);

    Clock clock_;
    int fd_ = -1;
    uint64_t flushed_ = 0;
    uint64_t written_ = 0;
    int64_t oldestBufferedMs_ = 0;
    std::vector<uint8_t> buffer_;
    bool failed_ = false;
};

} // namespace platform::fs
