/*
 * Parses AVI bytes into an AviFile in one forward pass: the RIFF header, the hdrl list with avih
 * and one strl per stream, the movi chunks, then idx1. parseAvi stores the first problem it meets
 * in error and returns the fields filled so far, so callers check error before trusting the rest.
 * The readers return 0 or an empty id past the buffer's end, so a truncated file fails a
 * comparison instead of being read out of range.
 */
#pragma once

// Reads an AVI 1.0 file back for tests and checks its structure: the RIFF and list sizes, the even
// padding of every chunk, and that each "idx1" entry points at a chunk of its id and size.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace riff_test {

struct Chunk {
    std::string id;
    uint64_t offset = 0; // of its data in the file
    uint32_t size = 0;
    bool key = false; // from the index
};

struct AviFile {
    uint32_t microsecondsPerFrame = 0; // byte 32
    uint32_t totalFrames = 0;
    uint32_t streams = 0;
    uint32_t width = 0, height = 0;
    std::string videoHandler;
    uint32_t videoScale = 0, videoRate = 0, videoLength = 0; // bytes 128, 132
    std::string compression;
    uint16_t bitCount = 0;
    bool hasAudio = false;
    uint32_t audioScale = 0, audioRate = 0, audioLength = 0, audioSampleSize = 0;
    uint16_t formatTag = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
    uint32_t samplesPerSecond = 0, averageBytesPerSecond = 0;
    std::vector<Chunk> chunks; // of "movi", in file order
    std::vector<uint8_t> bytes;
    std::string error; // empty when the structure holds

    // The chunk's offset and size must lie within bytes.
    std::vector<uint8_t> data(const Chunk& chunk) const
    {
        return {bytes.begin() + long(chunk.offset), bytes.begin() + long(chunk.offset + chunk.size)};
    }
    // For example, counts stream 0's video chunks as "00dc" or stream 1's audio chunks as "01wb".
    size_t count(const std::string& id) const
    {
        size_t n = 0;
        for (const Chunk& chunk : chunks)
            n += chunk.id == id;
        return n;
    }
};

inline uint32_t u32(const std::vector<uint8_t>& b, uint64_t at)
{
    // Little-endian: bytes 01 00 00 00 give 1.
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                    uint32_t(b[at + 3]) << 24
                              : 0;
}
inline uint16_t u16(const std::vector<uint8_t>& b, uint64_t at)
{
    return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0;
}
inline std::string id(const std::vector<uint8_t>& b, uint64_t at)
{
    // The empty string past the end matches no id the parser expects.
    return at + 4 <= b.size() ? std::string(reinterpret_cast<const char*>(&b[at]), 4) : std::string();
}

inline AviFile parseAvi(std::vector<uint8_t> bytes)
{
    AviFile avi;
    avi.bytes = std::move(bytes);
    const auto& b = avi.bytes;
    // Returns a copy of avi as parsed so far, so each check can end the parse with return
    // fail(...).
    auto fail = [&](const std::string& why) {
        avi.error = why;
        return avi;
    };
    if (id(b, 0) != "RIFF" || id(b, 8) != "AVI ")
        return fail("no RIFF AVI header");
    // The RIFF size excludes its own 8-byte header, so a 1000-byte file must declare 992; 8ull
    // keeps the sum from wrapping.
    if (u32(b, 4) + 8ull != b.size())
        return fail("RIFF size " + std::to_string(u32(b, 4)) + " for a file of " + std::to_string(b.size()));
    if (id(b, 12) != "LIST" || id(b, 20) != "hdrl" || id(b, 24) != "avih")
        return fail("no hdrl with avih first");
    avi.microsecondsPerFrame = u32(b, 32);
    avi.totalFrames = u32(b, 48);
    avi.streams = u32(b, 56);
    avi.width = u32(b, 64);
    avi.height = u32(b, 68);
    // avih's id is at 24 and its size at 28, so the first strl follows at 32 plus that size;
    // hdrl's size counts from its type at 20.
    uint64_t at = 24 + 8 + u32(b, 28);
    const uint64_t hdrlEnd = 20 + u32(b, 16);
    int stream = 0;
    while (at < hdrlEnd) {
        if (id(b, at) != "LIST" || id(b, at + 8) != "strl" || id(b, at + 12) != "strh")
            return fail("stream list expected at " + std::to_string(at));
        // 20 bytes in: the LIST header, "strl", and the strh header; strh data opens with the
        // stream type, then the handler.
        const uint64_t strh = at + 20;
        const uint64_t strf = strh + u32(b, at + 16);
        if (id(b, strf) != "strf")
            return fail("no strf");
        const uint64_t format = strf + 8;
        // Video fields come only from the first stream; audio fields come from any "auds" stream,
        // the last one winning.
        if (id(b, strh) == "vids" && stream == 0) {
            avi.videoHandler = id(b, strh + 4);
            avi.videoScale = u32(b, strh + 20);
            avi.videoRate = u32(b, strh + 24);
            avi.videoLength = u32(b, strh + 32);
            avi.bitCount = u16(b, format + 14);
            avi.compression = id(b, format + 16);
        } else if (id(b, strh) == "auds") {
            avi.hasAudio = true;
            avi.audioScale = u32(b, strh + 20);
            avi.audioRate = u32(b, strh + 24);
            avi.audioLength = u32(b, strh + 32);
            avi.audioSampleSize = u32(b, strh + 44);
            avi.formatTag = u16(b, format);
            avi.channels = u16(b, format + 2);
            avi.samplesPerSecond = u32(b, format + 4);
            avi.averageBytesPerSecond = u32(b, format + 8);
            avi.blockAlign = u16(b, format + 12);
            avi.bitsPerSample = u16(b, format + 14);
        }
        // Odd sizes are padded to even: a list of size 115 takes 8 + 115 + 1 = 124 bytes.
        at += 8 + u32(b, at + 4) + u32(b, at + 4) % 2;
        ++stream;
    }
    if (at != hdrlEnd)
        return fail("hdrl size");
    if (id(b, at) != "LIST" || id(b, at + 8) != "movi")
        return fail("no movi list after hdrl");
    // movi is the offset of the list type; idx1 offsets count from it, and the first chunk begins
    // 4 bytes later.
    const uint64_t movi = at + 8;
    const uint64_t moviEnd = at + 8 + u32(b, at + 4);
    for (at = movi + 4; at < moviEnd;) {
        Chunk chunk{id(b, at), at + 8, u32(b, at + 4)};
        if (chunk.id != "00dc" && chunk.id != "01wb")
            return fail("unexpected chunk " + chunk.id);
        avi.chunks.push_back(chunk);
        at += 8 + chunk.size + chunk.size % 2;
    }
    if (at != moviEnd)
        return fail("movi size");
    if (id(b, at) != "idx1")
        return fail("no idx1 after movi");
    // Each entry is 16 bytes: id, flags, offset and size.
    const uint32_t entries = u32(b, at + 4) / 16;
    if (entries != avi.chunks.size())
        return fail("idx1 has " + std::to_string(entries) + " entries for " +
                    std::to_string(avi.chunks.size()));
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t entry = at + 8 + 16ull * i;
        Chunk& chunk = avi.chunks[i];
        // The offset points at the chunk's id relative to movi, so with movi at 1000, data at 1012
        // needs offset 4.
        if (id(b, entry) != chunk.id || movi + u32(b, entry + 8) + 8 != chunk.offset ||
            u32(b, entry + 12) != chunk.size)
            return fail("idx1 entry " + std::to_string(i) + " does not point at its chunk");
        chunk.key = (u32(b, entry + 4) & 0x10) != 0;
    }
    // idx1 must end exactly at the end of the file.
    if (at + 8 + u32(b, at + 4) != b.size())
        return fail("bytes after idx1");
    return avi;
}

} // namespace riff_test
