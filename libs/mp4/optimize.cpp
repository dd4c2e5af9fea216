#include "libs/mp4/optimize.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <span>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "libs/mp4/box_reader.h"
#include "libs/mp4/file_layout.h"
#include "libs/mp4/fourcc.h"

namespace mp4 {

namespace {

constexpr uint64_t kMaxMovieBoxSize = 64 << 20;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { release(); }
    int get() const { return fd_; }
    bool release()
    {
        const bool closed = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
        return closed;
    }

private:
    int fd_;
};

void storeBigEndian(uint8_t* at, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        at[i] = uint8_t(value >> (8 * (bytes - 1 - i)));
}

// Adds shift to every chunk offset in [from, to) of every track; false when a 32-bit table would overflow.
bool shiftChunkOffsets(std::vector<uint8_t>& movie, size_t payloadStart, uint64_t from, uint64_t to,
                       uint64_t shift)
{
    const std::span<const uint8_t> payload(movie.data() + payloadStart, movie.size() - payloadStart);
    BoxCursor tracks(payload);
    Box trak;
    while (tracks.next(trak)) {
        std::span<const uint8_t> mdia, minf, stbl, table;
        if (trak.type != fourcc("trak") || !findChild(trak.payload, fourcc("mdia"), mdia) ||
            !findChild(mdia, fourcc("minf"), minf) || !findChild(minf, fourcc("stbl"), stbl))
            continue;
        const bool wide = !findChild(stbl, fourcc("stco"), table);
        if (wide && !findChild(stbl, fourcc("co64"), table))
            continue;
        const size_t entrySize = wide ? 8 : 4;
        ByteReader in(table);
        in.skip(4);
        const uint32_t count = in.u32();
        if (!in.ok() || count > in.remaining() / entrySize)
            return false;
        uint8_t* entry = movie.data() + (in.rest().data() - movie.data());
        for (uint32_t i = 0; i < count; ++i, entry += entrySize) {
            ByteReader value({entry, entrySize});
            uint64_t offset = wide ? value.u64() : value.u32();
            if (offset < from || offset >= to)
                continue;
            offset += shift;
            if (!wide && offset > UINT32_MAX)
                return false;
            storeBigEndian(entry, offset, entrySize);
        }
    }
    return !tracks.malformed();
}

bool copyRange(int from, int to, uint64_t offset, uint64_t size, uint64_t& written)
{
    std::vector<uint8_t> block(std::min<uint64_t>(size, 1 << 20));
    while (size > 0) {
        const size_t step = size_t(std::min<uint64_t>(size, block.size()));
        if (!readFully(from, offset, block.data(), step) ||
            ::pwrite(to, block.data(), step, off_t(written)) != ssize_t(step))
            return false;
        offset += step;
        written += step;
        size -= step;
    }
    return true;
}

} // namespace

bool moveMovieToFront(const std::string& path)
{
    FileDescriptor source(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0)
        return false;
    const uint64_t fileSize = uint64_t(info.st_size);
    std::vector<TopLevelBox> boxes;
    if (!listTopLevelBoxes(source.get(), fileSize, boxes))
        return false;
    const auto movieIt = std::find_if(boxes.begin(), boxes.end(),
                                      [](const TopLevelBox& box) { return box.type == fourcc("moov"); });
    if (movieIt == boxes.end() || movieIt->size > kMaxMovieBoxSize)
        return false;
    const uint64_t headEnd = boxes.front().type == fourcc("ftyp") ? boxes.front().size : 0;
    if (movieIt->offset <= headEnd)
        return true;

    std::vector<uint8_t> movie(size_t(movieIt->size));
    if (!readFully(source.get(), movieIt->offset, movie.data(), movie.size()) ||
        !shiftChunkOffsets(movie, size_t(movieIt->headerSize), headEnd, movieIt->offset, movieIt->size))
        return false;

    // A new file of a name of its own, never one that was there (or a link planted there), with the
    // recording's mode: the rename must not widen who may read it.
    std::string temporary = path + ".XXXXXX";
    FileDescriptor target(::mkostemp(temporary.data(), O_CLOEXEC));
    if (target.get() < 0)
        return false;
    uint64_t written = 0;
    bool copied = ::fchmod(target.get(), info.st_mode & 07777) == 0 &&
                  copyRange(source.get(), target.get(), 0, headEnd, written);
    if (copied) {
        copied = ::pwrite(target.get(), movie.data(), movie.size(), off_t(written)) == ssize_t(movie.size());
        written += movie.size();
    }
    const uint64_t movieEnd = movieIt->offset + movieIt->size;
    copied = copied && copyRange(source.get(), target.get(), headEnd, movieIt->offset - headEnd, written) &&
             copyRange(source.get(), target.get(), movieEnd, fileSize - movieEnd, written);
    copied = target.release() && copied;
    if (copied && ::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(temporary.c_str());
    return false;
}

} // namespace mp4
