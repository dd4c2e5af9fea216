#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/mp4/tests/track_file.h"

namespace mp4::testing {

// Where the samples of a sparse track file lie.
enum class SparsePlacement {
    InMediaData,     // in an "mdat" box that is one large hole
    BeforeMediaData, // from the file's first byte on, though that "mdat" box would hold them
    InFreeSpace,     // in a "free" box that is one large hole, after an empty "mdat"
};

// Writes a file of a few kilobytes whose apparent size holds sampleCount samples of sampleSize
// bytes (zeros, read from a hole): "ftyp", "moov" with one track of that handler, constant sample
// size and one chunk, then the box the samples lie in. The movie lasts two seconds. False when
// the file cannot be written.
inline bool writeSparseTrackFile(const std::string& path, const char* handler, uint32_t sampleCount,
                                 uint32_t sampleSize,
                                 SparsePlacement placement = SparsePlacement::InMediaData)
{
    const uint64_t sampleBytes = uint64_t(sampleCount) * sampleSize;
    BoxBuilder out;
    addFileType(out);
    size_t chunkOffsetAt = 0;
    addSingleTrackMovie(out, handler, [&](BoxBuilder& tables) {
        addWordBox(tables, "stts", {1, sampleCount, 1});
        addWordBox(tables, "stsz", {sampleSize, sampleCount});
        addWordBox(tables, "stsc", {1, 1, sampleCount, 1});
        // One chunk, whose offset is patched below: after the header, version, flags and entry count.
        chunkOffsetAt = tables.data().size() + 16;
        addWordBox(tables, "stco", {1, 0});
    });

    if (placement == SparsePlacement::InFreeSpace) {
        out.begin(fourcc("mdat"));
        out.end();
    }
    const uint32_t holeType = placement == SparsePlacement::InFreeSpace ? fourcc("free") : fourcc("mdat");
    const bool wide = sampleBytes + 8 > UINT32_MAX;
    out.u32(wide ? 1 : uint32_t(sampleBytes + 8));
    out.u32(holeType);
    if (wide)
        out.u64(sampleBytes + 16);
    const uint64_t holeStart = out.data().size();
    const uint64_t firstSample = placement == SparsePlacement::BeforeMediaData ? 0 : holeStart;

    std::vector<uint8_t> bytes = out.data();
    for (int i = 0; i < 4; ++i)
        bytes[chunkOffsetAt + size_t(i)] = uint8_t(firstSample >> (24 - 8 * i));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
                         ::ftruncate(fd, off_t(holeStart + sampleBytes)) == 0;
    return ::close(fd) == 0 && written;
}

} // namespace mp4::testing
