#include "libs/mp4/movie_box.h"

#include <algorithm>
#include <ctime>

namespace mp4 {

namespace {

constexpr uint64_t kSecondsFrom1904To1970 = 2082844800;
constexpr uint16_t kLanguageUndetermined = 0x55C4; // "und", five bits per letter

uint64_t scaleDuration(uint64_t duration, uint32_t from, uint32_t to)
{
    if (from == 0)
        return 0;
    return uint64_t(static_cast<long double>(duration) * to / from + 0.5L);
}

class MovieBoxWriter {
public:
    MovieBoxWriter(const ProfileLevels& profiles, uint64_t max32BitValue)
        : profiles_(profiles), max32_(max32BitValue),
          now_(uint64_t(std::time(nullptr)) + kSecondsFrom1904To1970)
    {
    }

    std::vector<uint8_t> build(std::span<const WriterTrack> tracks)
    {
        uint64_t movieDuration = 0;
        uint32_t nextTrackId = 1;
        for (const WriterTrack& track : tracks) {
            movieDuration = std::max(movieDuration, movieDurationOf(track));
            nextTrackId = std::max(nextTrackId, track.id + 1);
        }
        out_.begin(fourcc("moov"));
        writeMovieHeader(movieDuration, nextTrackId);
        writeInitialObjectDescriptor(tracks);
        for (const WriterTrack& track : tracks)
            writeTrack(track);
        out_.end();
        return out_.data();
    }

private:
    // How long the track is presented, from its first sample's presentation.
    static uint64_t movieDurationOf(const WriterTrack& track)
    {
        return scaleDuration(track.samples.presentationDuration(), track.format.timeScale, kMovieTimeScale);
    }

    // Version 1 carries 64-bit times; version 0 is used while the duration fits 32 bits.
    bool beginTimedBox(uint32_t type, uint64_t duration, uint32_t flags)
    {
        const bool wide = duration > max32_;
        out_.beginFull(type, wide ? 1 : 0, flags);
        if (wide) {
            out_.u64(now_);
            out_.u64(now_);
        } else {
            out_.u32(uint32_t(now_));
            out_.u32(uint32_t(now_));
        }
        return wide;
    }

    void writeDuration(bool wide, uint64_t duration)
    {
        if (wide)
            out_.u64(duration);
        else
            out_.u32(uint32_t(duration));
    }

    void writeMatrix()
    {
        const uint32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
        for (uint32_t value : matrix)
            out_.u32(value);
    }

    void writeMovieHeader(uint64_t duration, uint32_t nextTrackId)
    {
        const bool wide = beginTimedBox(fourcc("mvhd"), duration, 0);
        out_.u32(kMovieTimeScale);
        writeDuration(wide, duration);
        out_.u32(0x00010000); // rate 1.0
        out_.u16(0x0100);     // volume 1.0
        out_.zeros(10);
        writeMatrix();
        out_.zeros(24);
        out_.u32(nextTrackId);
        out_.end();
    }

    void writeInitialObjectDescriptor(std::span<const WriterTrack> tracks)
    {
        out_.beginFull(fourcc("iods"), 0, 0);
        out_.beginDescriptor(0x10);
        out_.u16(1 << 6 | 0x0F); // object descriptor id 1, no URL, no inline profiles
        out_.u8(profiles_.objectDescriptor);
        out_.u8(profiles_.scene);
        out_.u8(profiles_.audio);
        out_.u8(profiles_.visual);
        out_.u8(profiles_.graphics);
        for (const WriterTrack& track : tracks) {
            out_.beginDescriptor(0x0E); // ES_ID_Inc
            out_.u32(track.id);
            out_.endDescriptor();
        }
        out_.endDescriptor();
        out_.end();
    }

    void writeTrack(const WriterTrack& track)
    {
        const TrackFormat& format = track.format;
        out_.begin(fourcc("trak"));
        const uint64_t duration = movieDurationOf(track);
        const bool wide = beginTimedBox(fourcc("tkhd"), duration, 0x000003); // enabled, in movie
        out_.u32(track.id);
        out_.u32(0);
        writeDuration(wide, duration);
        out_.zeros(8);
        out_.u16(0); // layer
        out_.u16(0); // alternate group
        out_.u16(format.kind == MediaKind::Audio ? 0x0100 : 0);
        out_.u16(0);
        writeMatrix();
        out_.u32(uint32_t(format.width) << 16);
        out_.u32(uint32_t(format.height) << 16);
        out_.end();

        const uint32_t divisor = track.samples.timeScaleDivisor(format.timeScale);
        if (track.samples.presentationStart() != 0)
            writeEditList(duration, track.samples.presentationStart() / divisor);
        out_.begin(fourcc("mdia"));
        writeMediaHeader(track, divisor);
        writeHandler(format);
        out_.begin(fourcc("minf"));
        writeMediaInformationHeader(format.kind);
        writeDataInformation();
        out_.begin(fourcc("stbl"));
        writeSampleDescription(track);
        track.samples.write(out_, max32_, divisor);
        out_.end();
        out_.end();
        out_.end();
        out_.end();
    }

    // A track whose first sample is presented after it is decoded begins its presentation there,
    // so that it starts at the movie's time 0 with the other tracks.
    void writeEditList(uint64_t movieDuration, uint64_t mediaTime)
    {
        out_.begin(fourcc("edts"));
        const bool wide = movieDuration > max32_ || mediaTime > INT32_MAX;
        out_.beginFull(fourcc("elst"), wide ? 1 : 0, 0);
        out_.u32(1);
        if (wide) {
            out_.u64(movieDuration);
            out_.u64(mediaTime);
        } else {
            out_.u32(uint32_t(movieDuration));
            out_.u32(uint32_t(mediaTime));
        }
        out_.u16(1); // rate 1.0
        out_.u16(0);
        out_.end();
        out_.end();
    }

    void writeMediaHeader(const WriterTrack& track, uint32_t divisor)
    {
        const uint64_t duration = (track.samples.duration() + divisor / 2) / divisor;
        const bool wide = beginTimedBox(fourcc("mdhd"), duration, 0);
        out_.u32(track.format.timeScale / divisor);
        writeDuration(wide, duration);
        out_.u16(kLanguageUndetermined);
        out_.u16(0);
        out_.end();
    }

    void writeHandler(const TrackFormat& format)
    {
        out_.beginFull(fourcc("hdlr"), 0, 0);
        out_.u32(0);
        out_.u32(format.handler);
        out_.zeros(12);
        const char* name = format.kind == MediaKind::Video   ? "VideoHandler"
                           : format.kind == MediaKind::Audio ? "SoundHandler"
                                                             : "EventHandler";
        for (const char* c = name; *c; ++c)
            out_.u8(uint8_t(*c));
        out_.u8(0);
        out_.end();
    }

    void writeMediaInformationHeader(MediaKind kind)
    {
        if (kind == MediaKind::Video) {
            out_.beginFull(fourcc("vmhd"), 0, 1);
            out_.zeros(8);
        } else if (kind == MediaKind::Audio) {
            out_.beginFull(fourcc("smhd"), 0, 0);
            out_.zeros(4);
        } else {
            out_.beginFull(fourcc("nmhd"), 0, 0);
        }
        out_.end();
    }

    void writeDataInformation()
    {
        out_.begin(fourcc("dinf"));
        out_.beginFull(fourcc("dref"), 0, 0);
        out_.u32(1);
        out_.beginFull(fourcc("url "), 0, 1); // media data in this file
        out_.end();
        out_.end();
        out_.end();
    }

    void writeSampleDescription(const WriterTrack& track)
    {
        const TrackFormat& format = track.format;
        out_.beginFull(fourcc("stsd"), 0, 0);
        out_.u32(1);
        out_.begin(format.sampleEntry);
        out_.zeros(6);
        out_.u16(1); // data reference index
        if (format.kind == MediaKind::Video)
            writeVisualEntryFields(format);
        else if (format.kind == MediaKind::Audio)
            writeAudioEntryFields(format);

        if (format.sampleEntry == fourcc("avc1"))
            writeAvcConfiguration(track);
        else if (format.sampleEntry == fourcc("samr") || format.sampleEntry == fourcc("sawb"))
            writeAmrSpecific();
        else if (format.sampleEntry != fourcc("sowt"))
            writeElementaryStreamDescriptor(track);
        out_.end();
        out_.end();
    }

    void writeVisualEntryFields(const TrackFormat& format)
    {
        out_.zeros(16);
        out_.u16(format.width);
        out_.u16(format.height);
        out_.u32(0x00480000); // 72 dpi
        out_.u32(0x00480000);
        out_.u32(0);
        out_.u16(1);    // frames per sample
        out_.zeros(32); // compressor name
        out_.u16(0x0018);
        out_.u16(0xFFFF);
    }

    void writeAudioEntryFields(const TrackFormat& format)
    {
        const bool linearPcm = format.sampleEntry == fourcc("sowt");
        // Linear PCM uses sound description version 1: it says how many bytes a frame holds, so
        // that a sample may hold many frames, and players take each sample as a whole payload.
        out_.u16(linearPcm ? 1 : 0);
        out_.zeros(6); // revision, vendor
        out_.u16(format.channels);
        out_.u16(16);                     // sample size
        out_.u16(linearPcm ? 0xFFFE : 0); // compression id
        out_.u16(0);                      // packet size
        out_.u32(format.timeScale <= 0xFFFF ? format.timeScale << 16 : 0);
        if (linearPcm) {
            constexpr uint32_t kBytesPerSample = 2;
            out_.u32(1); // frames per packet
            out_.u32(kBytesPerSample);
            out_.u32(kBytesPerSample * std::max<uint32_t>(format.channels, 1));
            out_.u32(kBytesPerSample);
        }
    }

    void writeAvcConfiguration(const WriterTrack& track)
    {
        out_.begin(fourcc("avcC"));
        out_.u8(1);
        const std::vector<uint8_t>* first =
            track.sequenceSets.empty() ? nullptr : &track.sequenceSets.front();
        for (size_t i = 1; i <= 3; ++i)
            out_.u8(first ? (*first)[i] : 0);
        out_.u8(0xFC | 3); // four-byte NAL lengths
        out_.u8(uint8_t(0xE0 | track.sequenceSets.size()));
        for (const auto& set : track.sequenceSets) {
            out_.u16(uint16_t(set.size()));
            out_.bytes(set);
        }
        out_.u8(uint8_t(track.pictureSets.size()));
        for (const auto& set : track.pictureSets) {
            out_.u16(uint16_t(set.size()));
            out_.bytes(set);
        }
        out_.end();
    }

    void writeAmrSpecific()
    {
        out_.begin(fourcc("damr"));
        out_.u32(0); // vendor
        out_.u8(0);  // decoder version
        out_.u16(0); // mode set: any
        out_.u8(0);  // mode change period
        out_.u8(1);  // frames per sample
        out_.end();
    }

    void writeElementaryStreamDescriptor(const WriterTrack& track)
    {
        const TrackFormat& format = track.format;
        const uint8_t streamType = format.kind == MediaKind::Video   ? kVisualStream
                                   : format.kind == MediaKind::Audio ? kAudioStream
                                                                     : kUserPrivateStream;
        out_.beginFull(fourcc("esds"), 0, 0);
        out_.beginDescriptor(0x03);
        out_.u16(0); // ES id
        out_.u8(0);
        out_.beginDescriptor(0x04);
        out_.u8(format.objectType);
        out_.u8(uint8_t(streamType << 2 | 1));
        out_.u24(std::min<uint32_t>(track.samples.maxSize(), 0xFFFFFF));
        out_.u32(track.samples.maxBitrate(format.timeScale));
        out_.u32(track.samples.averageBitrate(format.timeScale));
        out_.endDescriptor();
        out_.beginDescriptor(0x06);
        out_.u8(2); // predefined SL configuration for MP4 files
        out_.endDescriptor();
        out_.endDescriptor();
        out_.end();
    }

    BoxBuilder out_;
    ProfileLevels profiles_;
    uint64_t max32_;
    uint64_t now_;
};

} // namespace

std::vector<uint8_t> buildMovieBox(std::span<const WriterTrack> tracks, const ProfileLevels& profiles,
                                   uint64_t max32BitValue)
{
    return MovieBoxWriter(profiles, max32BitValue).build(tracks);
}

} // namespace mp4
