#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "libs/mp4/box_builder.h"
#include "libs/mp4/fourcc.h"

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
    out.begin(fourcc("ftyp"));
    out.u32(fourcc("isom"));
    out.u32(0);
    out.u32(fourcc("isom"));
    out.end();

    out.begin(fourcc("moov"));
    out.beginFull(fourcc("mvhd"), 0, 0);
    out.zeros(8); // creation and modification times
    out.u32(1000);
    out.u32(2000);
    out.u32(0x00010000);
    out.u16(0x0100);
    out.zeros(10 + 36 + 24);
    out.u32(2);
    out.end();
    out.begin(fourcc("trak"));
    out.beginFull(fourcc("tkhd"), 0, 3);
    out.zeros(8);
    out.u32(1);
    out.zeros(4);
    out.u32(2000);
    out.zeros(8 + 8 + 36 + 8);
    out.end();
    // A full box of version 0 and no flags holding 32-bit words.
    const auto wordBox = [&out](const char* type, std::initializer_list<uint32_t> words) {
        out.beginFull(fourcc(type), 0, 0);
        for (const uint32_t word : words)
            out.u32(word);
        out.end();
    };
    out.begin(fourcc("mdia"));
    wordBox("mdhd", {0, 0, 1000, 2000, 0});
    wordBox("hdlr", {0, fourcc(handler), 0, 0, 0});
    out.begin(fourcc("minf"));
    out.begin(fourcc("stbl"));
    wordBox("stsd", {0});
    wordBox("stts", {1, sampleCount, 1});
    wordBox("stsz", {sampleSize, sampleCount});
    wordBox("stsc", {1, 1, sampleCount, 1});
    // One chunk, whose offset is patched below: after the header, version, flags and entry count.
    const size_t chunkOffsetAt = out.data().size() + 16;
    wordBox("stco", {1, 0});
    for (int closed = 0; closed < 5; ++closed) // stbl, minf, mdia, trak, moov
        out.end();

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
