#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "libs/mp4/movie_box.h"
#include "libs/mp4/track_format.h"
#include "platform/base/output_file.h"

namespace mp4 {

// Writes an MP4 file: "ftyp", then the media data as samples arrive, then "moov" when closed.
// Offsets and sizes switch to their 64-bit forms (co64, a large "mdat") past 4 GiB.
class Writer {
public:
    // Values above max32BitValue are stored in 64-bit fields; tests lower it to reach that layout
    // without writing gigabytes. The clock decides when buffered samples go to the kernel
    // (OutputFile's; by default the monotonic one).
    explicit Writer(uint64_t max32BitValue = UINT32_MAX, platform::fs::OutputFile::Clock clock = {});
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    // Finishes an open file.
    ~Writer();

    // Creates the file (by default emptying one of that name that no other writer holds) and
    // writes its header.
    bool create(const std::string& path,
                platform::fs::OutputFile::Creation creation = platform::fs::OutputFile::Creation::Replace);
    bool isOpen() const { return file_.isOpen(); }
    // True once a write to the open file failed.
    bool failed() const { return file_.failed(); }
    // Writes the movie box and closes; true when the whole file reached the disk. After a failed
    // write (a full disk), also one of the samples still buffered at the close, the file is cut
    // back to the samples that reached it whole and closed with those; when the movie box finds no
    // room, the last samples make room for it. A file left without a whole sample is emptied.
    bool close();

    void setVisualProfileLevel(uint8_t value) { profiles_.visual = value; }
    void setAudioProfileLevel(uint8_t value) { profiles_.audio = value; }

    // The new track's id (from 1), or 0.
    uint32_t addTrack(const TrackFormat& format);
    bool setAudioChannels(uint32_t trackId, uint16_t channels);
    // AVC parameter sets without start codes; a set already held is not added twice. The first
    // sequence set decides the profile, compatibility and level of the track.
    bool addSequenceParameterSet(uint32_t trackId, std::span<const uint8_t> set);
    bool addPictureParameterSet(uint32_t trackId, std::span<const uint8_t> set);

    // One sample made of the pieces in order, presented compositionOffset after it is decoded.
    bool writeSample(uint32_t trackId, std::span<const std::span<const uint8_t>> pieces, uint64_t duration,
                     bool sync, uint64_t compositionOffset = 0);
    bool writeSample(uint32_t trackId, std::span<const uint8_t> data, uint64_t duration, bool sync,
                     uint64_t compositionOffset = 0);

private:
    WriterTrack* track(uint32_t trackId);
    static bool addParameterSet(std::vector<std::vector<uint8_t>>& sets, size_t limit,
                                std::span<const uint8_t> set);
    void writeMediaDataSize();
    // Drops the samples that end past limit and goes on writing after the last one kept; false
    // (the file emptied) when none is left.
    bool keepSamplesUpTo(uint64_t limit);

    const uint64_t max32BitValue_;
    platform::fs::OutputFile file_;
    uint64_t mediaDataStart_ = 0;
    ProfileLevels profiles_;
    std::vector<WriterTrack> tracks_;
};

} // namespace mp4
