#include "platform/base/output_file.h"

#include "platform/base/clock.h"
#include "platform/base/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

OutputFile::OutputFile(Clock clock) : clock_(clock ? std::move(clock) : Clock(platform::tickMs)) {}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool OutputFile::create(const std::string& path, Creation creation)
{
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (creation == Creation::New ? O_EXCL : 0);
    // Truncated only once locked, so a file another writer holds is left as it is.
    fd_ = ::open(path.c_str(), flags, 0644);
    struct stat status {};
    if (fd_ >= 0 && (!holdWriteLock(fd_) || ::fstat(fd_, &status) != 0 ||
                     (S_ISREG(status.st_mode) && ::ftruncate(fd_, 0) != 0))) {
        ::close(fd_);
        fd_ = -1;
    }
    flushed_ = written_ = 0;
    failed_ = fd_ < 0;
    buffer_.clear();
    buffer_.reserve(kBufferReserved);
    return !failed_;
}

void OutputFile::write(std::span<const uint8_t> data)
{
    if (failed_)
        return;
    const int64_t now = clock_();
    if (!buffer_.empty() &&
        (buffer_.size() + data.size() > kBufferSize || now - oldestBufferedMs_ >= kFlushAfterMs))
        flush();
    if (data.size() >= kBufferSize) {
        writeInOrder(data);
        return;
    }
    if (buffer_.empty())
        oldestBufferedMs_ = now;
    buffer_.insert(buffer_.end(), data.begin(), data.end());
}

void OutputFile::writeAt(uint64_t offset, std::span<const uint8_t> data)
{
    flush();
    writeFully(offset, data);
}

bool OutputFile::finish()
{
    flush();
    if (fd_ >= 0 && ::close(fd_) != 0)
        failed_ = true;
    fd_ = -1;
    buffer_ = std::vector<uint8_t>(); // "= {}" would keep the capacity, and the pages a burst touched
    return !failed_;
}

bool OutputFile::flush()
{
    if (!buffer_.empty()) {
        writeInOrder(buffer_);
        buffer_.clear();
    }
    return !failed_;
}

std::optional<uint64_t> OutputFile::appendTrailer(const std::function<std::vector<uint8_t>()>& build,
                                                  const std::function<bool(uint64_t limit)>& keepUpTo)
{
    if (failed_ && !keepUpTo(written_))
        return std::nullopt;
    for (;;) {
        const uint64_t end = position();
        const std::vector<uint8_t> trailer = build();
        write(trailer);
        if (flush())
            return end;
        // Samples still buffered at the close may have reached the disk only in part: nothing
        // past what reached it in order is kept, even when room comes back meanwhile.
        const uint64_t room = trailer.size() + kTrailerRoomMargin;
        if (!keepUpTo(std::min(written_, end > room ? end - room : 0)))
            return std::nullopt;
    }
}

void OutputFile::writeInOrder(std::span<const uint8_t> data)
{
    const size_t written = writeFully(flushed_, data);
    if (flushed_ == written_)
        written_ += written;
    flushed_ += data.size();
}

bool OutputFile::resumeAt(uint64_t size)
{
    // A size past what reached the file would be filled with zeros.
    if (fd_ < 0 || size > written_ || ::ftruncate(fd_, off_t(size)) != 0)
        return false;
    buffer_.clear();
    flushed_ = written_ = size;
    failed_ = false;
    return true;
}

size_t OutputFile::writeFully(uint64_t offset, std::span<const uint8_t> data)
{
    size_t done = 0;
    while (!failed_ && done < data.size()) {
        const ssize_t written = ::pwrite(fd_, data.data() + done, data.size() - done, off_t(offset + done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            failed_ = true;
            break;
        }
        done += size_t(written);
    }
    return done;
}

} // namespace platform::fs
