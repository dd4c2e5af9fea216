#pragma once

#include "platform/base/output_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::media {

// The video stream of an AVI file: its handler and compression FourCC, frames per second (scale 1)
// and the BITMAPINFOHEADER fields that vary.
struct AviVideoFormat {
    uint32_t fourcc = 0;
    uint32_t framesPerSecond = 15;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 24;
};

// The audio stream of an AVI file: a WAVEFORMATEX without extra bytes.
struct AviAudioFormat {
    uint16_t formatTag = 1;
    uint16_t channels = 1;
    uint32_t samplesPerSecond = 8000;
    uint32_t averageBytesPerSecond = 16000;
    uint16_t blockAlign = 2;
    uint16_t bitsPerSample = 16;
};

// The frame timing a file ends with: the main header's microseconds per frame and the video
// stream header's scale and rate.
struct AviFrameTiming {
    uint32_t microsecondsPerFrame = 0;
    uint32_t scale = 1;
    uint32_t rate = 15;
};

// Writes AVI 1.0 files: "hdrl" with the main header at byte 32 and the video stream header's
// scale and rate at bytes 128 and 132, then "movi" with one even-padded chunk per frame ("00dc")
// and per audio payload ("01wb"), then "idx1" with key frames flagged. The file is created new,
// holds the recording write lock until closed and reaches the kernel at least once a second.
// A chunk that would take the file past what 32-bit RIFF sizes hold is refused.
class AviWriter {
public:
    static constexpr uint32_t kMainHeaderOffset = 32;
    static constexpr uint32_t kVideoScaleOffset = 128;
    static constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

    explicit AviWriter(platform::fs::OutputFile::Clock clock = {});
    AviWriter(const AviWriter&) = delete;
    AviWriter& operator=(const AviWriter&) = delete;
    ~AviWriter();

    // False when the name exists or the file cannot be made.
    bool create(const std::string& path, const AviVideoFormat& video,
                const std::optional<AviAudioFormat>& audio);
    bool isOpen() const { return file_.isOpen(); }
    // True once a write to the open file failed.
    bool failed() const { return file_.failed(); }
    bool writeVideo(std::span<const uint8_t> frame, bool key);
    // The whole payload as one chunk of size / block align blocks.
    bool writeAudio(std::span<const uint8_t> payload);
    // Bytes in the file so far.
    uint64_t size() const { return file_.position(); }
    // Writes the index and the final header fields (with timing, when given, and the picture
    // size) and closes; true when every byte reached the file. After a failed write (a full disk),
    // also one of the chunks still buffered at the close, the file is cut back to the chunks that
    // reached it whole and closed with those; when the index finds no room, the last chunks make
    // room for it. A file left without a whole chunk is emptied.
    bool close(const std::optional<AviFrameTiming>& timing = std::nullopt, int32_t width = 0,
               int32_t height = 0);

private:
    // Drops the chunks that end past limit and goes on writing after the last one kept; false
    // (the file emptied) when none is left.
    bool keepChunksUpTo(uint64_t limit);

    struct IndexEntry {
        uint32_t chunkId;
        uint32_t flags;
        uint32_t offset; // from the "movi" list type
        uint32_t size;
    };

    bool writeChunk(uint32_t chunkId, std::span<const uint8_t> data, bool key);
    std::vector<uint8_t> headerList(const AviFrameTiming& timing, int32_t width, int32_t height) const;

    platform::fs::OutputFile file_;
    AviVideoFormat video_;
    std::optional<AviAudioFormat> audio_;
    uint64_t moviTypeOffset_ = 0;
    uint32_t videoFrames_ = 0;
    uint32_t audioBlocks_ = 0;
    uint32_t largestChunk_ = 0;
    std::vector<IndexEntry> index_;
};

} // namespace platform::media
