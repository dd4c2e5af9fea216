#include "platform/media/avi_writer.h"

#include <algorithm>

namespace platform::media {

namespace {

constexpr uint32_t fourcc(const char (&text)[5])
{
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

constexpr uint32_t kHasIndex = 0x10; // AVIF_HASINDEX
constexpr uint32_t kKeyFrame = 0x10; // AVIIF_KEYFRAME
constexpr uint32_t kMainHeaderSize = 56;
constexpr uint32_t kStreamHeaderSize = 56;
constexpr uint32_t kBitmapHeaderSize = 40;
constexpr uint32_t kWaveFormatSize = 18;
constexpr uint32_t kRiffHeaderSize = 12; // "RIFF", size, "AVI "
constexpr size_t kInitialIndexEntries = 16384;

class Bytes {
public:
    explicit Bytes(std::vector<uint8_t>& out) : out_(out) {}
    void u16(uint32_t value)
    {
        out_.push_back(uint8_t(value));
        out_.push_back(uint8_t(value >> 8));
    }
    void u32(uint32_t value)
    {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    // A chunk or list header whose size is patched by end().
    size_t begin(uint32_t id)
    {
        u32(id);
        const size_t sizeAt = out_.size();
        u32(0);
        return sizeAt;
    }
    void end(size_t sizeAt)
    {
        const uint32_t size = uint32_t(out_.size() - sizeAt - 4);
        for (int i = 0; i < 4; ++i)
            out_[sizeAt + size_t(i)] = uint8_t(size >> (8 * i));
        if (size % 2 != 0)
            out_.push_back(0);
    }

private:
    std::vector<uint8_t>& out_;
};

std::vector<uint8_t> littleEndian32(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

} // namespace

AviWriter::AviWriter(platform::fs::OutputFile::Clock clock) : file_(std::move(clock)) {}

AviWriter::~AviWriter()
{
    if (isOpen())
        close();
}

std::vector<uint8_t> AviWriter::headerList(const AviFrameTiming& timing, int32_t width, int32_t height) const
{
    std::vector<uint8_t> out;
    Bytes bytes(out);
    const size_t hdrl = bytes.begin(fourcc("LIST"));
    bytes.u32(fourcc("hdrl"));

    const size_t avih = bytes.begin(fourcc("avih"));
    bytes.u32(timing.microsecondsPerFrame);
    bytes.u32(0); // max bytes per second
    bytes.u32(0); // padding granularity
    bytes.u32(kHasIndex);
    bytes.u32(videoFrames_);
    bytes.u32(0); // initial frames
    bytes.u32(audio_ ? 2 : 1);
    bytes.u32(largestChunk_);
    bytes.u32(uint32_t(width));
    bytes.u32(uint32_t(height));
    for (int i = 0; i < 4; ++i)
        bytes.u32(0);
    bytes.end(avih);

    const size_t videoList = bytes.begin(fourcc("LIST"));
    bytes.u32(fourcc("strl"));
    const size_t videoHeader = bytes.begin(fourcc("strh"));
    bytes.u32(fourcc("vids"));
    bytes.u32(video_.fourcc);
    bytes.u32(0); // flags
    bytes.u32(0); // priority, language
    bytes.u32(0); // initial frames
    bytes.u32(timing.scale);
    bytes.u32(timing.rate);
    bytes.u32(0); // start
    bytes.u32(videoFrames_);
    bytes.u32(largestChunk_);
    bytes.u32(0xFFFFFFFF); // quality: default
    bytes.u32(0);          // sample size: varies
    bytes.u16(0);
    bytes.u16(0);
    bytes.u16(uint32_t(width) & 0xFFFF);
    bytes.u16(uint32_t(height) & 0xFFFF);
    bytes.end(videoHeader);
    const size_t bitmap = bytes.begin(fourcc("strf"));
    bytes.u32(kBitmapHeaderSize);
    bytes.u32(uint32_t(width));
    bytes.u32(uint32_t(height));
    bytes.u16(1); // planes
    bytes.u16(video_.bitCount);
    bytes.u32(video_.fourcc);
    for (int i = 0; i < 5; ++i)
        bytes.u32(0);
    bytes.end(bitmap);
    bytes.end(videoList);

    if (audio_) {
        const size_t audioList = bytes.begin(fourcc("LIST"));
        bytes.u32(fourcc("strl"));
        const size_t audioHeader = bytes.begin(fourcc("strh"));
        bytes.u32(fourcc("auds"));
        bytes.u32(0);
        bytes.u32(0);
        bytes.u32(0);
        bytes.u32(0);
        bytes.u32(audio_->blockAlign);
        bytes.u32(uint32_t(audio_->blockAlign) * audio_->samplesPerSecond);
        bytes.u32(0);
        bytes.u32(audioBlocks_);
        bytes.u32(0);
        bytes.u32(0xFFFFFFFF);
        bytes.u32(audio_->blockAlign);
        for (int i = 0; i < 4; ++i)
            bytes.u16(0);
        bytes.end(audioHeader);
        const size_t wave = bytes.begin(fourcc("strf"));
        bytes.u16(audio_->formatTag);
        bytes.u16(audio_->channels);
        bytes.u32(audio_->samplesPerSecond);
        bytes.u32(audio_->averageBytesPerSecond);
        bytes.u16(audio_->blockAlign);
        bytes.u16(audio_->bitsPerSample);
        bytes.u16(0); // no extra bytes
        bytes.end(wave);
        bytes.end(audioList);
    }
    bytes.end(hdrl);
    return out;
}

bool AviWriter::create(const std::string& path, const AviVideoFormat& video,
                       const std::optional<AviAudioFormat>& audio)
{
    if (isOpen() || !file_.create(path, platform::fs::OutputFile::Creation::New))
        return false;
    video_ = video;
    audio_ = audio;
    if (audio_ && audio_->blockAlign == 0)
        audio_->blockAlign = 1;
    videoFrames_ = audioBlocks_ = largestChunk_ = 0;
    index_.clear();
    index_.reserve(kInitialIndexEntries);

    std::vector<uint8_t> start;
    Bytes bytes(start);
    bytes.u32(fourcc("RIFF"));
    bytes.u32(0);
    bytes.u32(fourcc("AVI "));
    file_.write(start);
    const uint32_t rate = std::max<uint32_t>(video.framesPerSecond, 1);
    file_.write(headerList({1000000 / rate, 1, rate}, video.width, video.height));
    start.clear();
    bytes.u32(fourcc("LIST"));
    bytes.u32(0);
    file_.write(start);
    moviTypeOffset_ = file_.position();
    file_.write(littleEndian32(fourcc("movi")));
    return !file_.failed();
}

bool AviWriter::writeChunk(uint32_t chunkId, std::span<const uint8_t> data, bool key)
{
    const uint64_t padded = 8 + data.size() + data.size() % 2;
    const uint64_t indexBytes = 8 + (index_.size() + 1) * sizeof(IndexEntry);
    if (!isOpen() || file_.position() + padded + indexBytes > kMaxFileSize)
        return false;
    index_.push_back(
        {chunkId, key ? kKeyFrame : 0, uint32_t(file_.position() - moviTypeOffset_), uint32_t(data.size())});
    uint8_t header[8];
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(chunkId >> (8 * i));
        header[4 + i] = uint8_t(data.size() >> (8 * i));
    }
    file_.write(header);
    file_.write(data);
    if (data.size() % 2 != 0) {
        const uint8_t pad = 0;
        file_.write({&pad, 1});
    }
    largestChunk_ = std::max(largestChunk_, uint32_t(data.size()));
    return !file_.failed();
}

bool AviWriter::writeVideo(std::span<const uint8_t> frame, bool key)
{
    if (!writeChunk(fourcc("00dc"), frame, key))
        return false;
    ++videoFrames_;
    return true;
}

bool AviWriter::writeAudio(std::span<const uint8_t> payload)
{
    if (!audio_ || !writeChunk(fourcc("01wb"), payload, true))
        return false;
    audioBlocks_ += uint32_t(payload.size() / audio_->blockAlign);
    return true;
}

bool AviWriter::keepChunksUpTo(uint64_t limit)
{
    const auto chunkEnd = [this](const IndexEntry& entry) {
        return moviTypeOffset_ + entry.offset + 8 + entry.size + entry.size % 2;
    };
    while (!index_.empty() && chunkEnd(index_.back()) > limit)
        index_.pop_back();
    if (index_.empty()) {
        file_.resumeAt(0); // no whole chunk: the file holds nothing
        return false;
    }
    videoFrames_ = audioBlocks_ = 0;
    for (const IndexEntry& entry : index_) {
        if (entry.chunkId == fourcc("00dc"))
            ++videoFrames_;
        else
            audioBlocks_ += entry.size / audio_->blockAlign;
    }
    return file_.resumeAt(chunkEnd(index_.back()));
}

bool AviWriter::close(const std::optional<AviFrameTiming>& timing, int32_t width, int32_t height)
{
    if (!isOpen())
        return false;
    const std::optional<uint64_t> moviEnd = file_.appendTrailer(
        [this] {
            std::vector<uint8_t> index;
            Bytes bytes(index);
            const size_t idx1 = bytes.begin(fourcc("idx1"));
            for (const IndexEntry& entry : index_) {
                bytes.u32(entry.chunkId);
                bytes.u32(entry.flags);
                bytes.u32(entry.offset);
                bytes.u32(entry.size);
            }
            bytes.end(idx1);
            return index;
        },
        [this](uint64_t limit) { return keepChunksUpTo(limit); });
    if (moviEnd) {
        const uint32_t rate = std::max<uint32_t>(video_.framesPerSecond, 1);
        const AviFrameTiming final = timing.value_or(AviFrameTiming{1000000 / rate, 1, rate});
        file_.writeAt(kRiffHeaderSize, headerList(final, width > 0 ? width : video_.width,
                                                  height > 0 ? height : video_.height));
        file_.writeAt(4, littleEndian32(uint32_t(file_.position() - 8)));
        file_.writeAt(moviTypeOffset_ - 4, littleEndian32(uint32_t(*moviEnd - moviTypeOffset_)));
    }
    index_ = {};
    return file_.finish() && moviEnd.has_value();
}

} // namespace platform::media
