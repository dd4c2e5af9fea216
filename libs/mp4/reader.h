#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "libs/mp4/sample_table.h"

namespace mp4 {

struct Track {
    uint32_t id = 0;
    uint32_t handler = 0;
    uint32_t timeScale = 0;
    uint64_t duration = 0;
    // The first sample entry: its type (the media data name) and the fields it carries.
    uint32_t sampleEntry = 0;
    uint8_t objectType = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t channels = 0;
    // The AVC configuration's parameter sets, where they lie in the movie box; empty without one.
    // Checked on opening, copied out only on request (readAvcParameterSets).
    std::span<const uint8_t> avcConfiguration;
    SampleTable samples;
};

// Copies the sequence and picture parameter sets of the track's AVC configuration (none without one).
void readAvcParameterSets(const Track& track, std::vector<std::vector<uint8_t>>& sequenceSets,
                          std::vector<std::vector<uint8_t>>& pictureSets);

// Reads an MP4 file's movie box and its samples. Every size, count and offset taken from the file
// is checked before use; a file that does not hold together is refused as a whole, and so is one
// of more than kMaxTracks tracks. Samples are read only from the file's media data ("mdat" boxes).
// The movie box stays in memory while the file is open: the tracks' sample tables read it.
class Reader {
public:
    // A recording has a video, a sound and an event track; other writers add an object descriptor
    // and a scene track, and may hint each.
    static constexpr size_t kMaxTracks = 16;
    // The movie box is read in steps of this size, each after asking whether to stop: a step takes
    // a few milliseconds on a busy machine.
    static constexpr size_t kMovieReadStep = 256 << 10;

    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader();

    // stop, when given, is asked now and then while the movie box is read, before each track and
    // while its long tables are checked; once it answers true the file is not opened.
    bool open(const std::string& path, const std::function<bool()>& stop = {});
    void close();
    // Why the last open failed.
    const std::string& error() const { return error_; }
    bool isOpen() const { return fd_ >= 0; }

    uint32_t timeScale() const { return timeScale_; }
    uint64_t duration() const { return duration_; }
    const std::vector<Track>& tracks() const { return tracks_; }
    // The first track with that handler type, or null.
    const Track* findTrack(uint32_t handler) const;
    const Track* trackById(uint32_t id) const;

    // True when the sample lies inside one media data box of the file.
    bool holds(const SampleInfo& info) const;
    // Copies the sample's bytes into data, which holds at least info.size bytes.
    bool readSampleData(const SampleInfo& info, uint8_t* data) const;

private:
    struct MediaData {
        uint64_t offset;
        uint64_t end;
    };

    bool fail(std::string reason);
    bool readLayout(uint64_t fileSize, const std::function<bool()>& stop);
    bool parseMovie(const std::function<bool()>& stop);

    int fd_ = -1;
    std::string error_;
    std::vector<uint8_t> movie_; // the payload of the first "moov" box
    // The payloads of the "mdat" boxes, in file order, and their bytes together.
    std::vector<MediaData> mediaData_;
    uint64_t mediaDataBytes_ = 0;
    uint32_t timeScale_ = 0;
    uint64_t duration_ = 0;
    std::vector<Track> tracks_;
};

} // namespace mp4
