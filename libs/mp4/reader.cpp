#include "libs/mp4/reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "libs/mp4/box_reader.h"
#include "libs/mp4/file_layout.h"
#include "libs/mp4/fourcc.h"

namespace mp4 {

namespace {

constexpr uint64_t kMaxMovieBoxSize = 64 << 20;

// Skips a full box's version and flags and reads creation and modification times; returns the version.
uint8_t readTimedHeader(ByteReader& in)
{
    const uint8_t version = in.u8();
    in.skip(3);
    in.skip(version == 1 ? 16 : 8);
    return version;
}

uint64_t readVersionedDuration(ByteReader& in, uint8_t version)
{
    return version == 1 ? in.u64() : in.u32();
}

// An MPEG-4 descriptor header: tag and a length of up to four 7-bit groups.
bool readDescriptor(ByteReader& in, uint8_t& tag, size_t& length)
{
    tag = in.u8();
    length = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = in.u8();
        length = length << 7 | (byte & 0x7F);
        if (!(byte & 0x80))
            break;
    }
    return in.ok() && length <= in.remaining();
}

bool parseElementaryStreamDescriptor(std::span<const uint8_t> esds, Track& track)
{
    ByteReader in(esds);
    in.skip(4);
    uint8_t tag = 0;
    size_t length = 0;
    if (!readDescriptor(in, tag, length) || tag != 0x03)
        return false;
    ByteReader es(in.bytes(length));
    es.skip(2);
    const uint8_t flags = es.u8();
    if (flags & 0x80)
        es.skip(2);
    if (flags & 0x40)
        es.skip(es.u8());
    if (flags & 0x20)
        es.skip(2);
    while (es.ok() && es.remaining() > 0) {
        if (!readDescriptor(es, tag, length))
            return false;
        ByteReader body(es.bytes(length));
        if (tag == 0x04) {
            track.objectType = body.u8();
            return body.ok();
        }
    }
    return false;
}

// Walks count parameter sets of 16-bit lengths; copies them into sets when given.
bool readParameterSets(ByteReader& in, size_t count, std::vector<std::vector<uint8_t>>* sets)
{
    for (size_t i = 0; i < count; ++i) {
        const auto set = in.bytes(in.u16());
        if (!in.ok())
            return false;
        if (sets)
            sets->emplace_back(set.begin(), set.end());
    }
    return true;
}

bool readAvcConfiguration(std::span<const uint8_t> avcC, std::vector<std::vector<uint8_t>>* sequenceSets,
                          std::vector<std::vector<uint8_t>>* pictureSets)
{
    ByteReader in(avcC);
    in.skip(5);
    return readParameterSets(in, in.u8() & 0x1F, sequenceSets) && readParameterSets(in, in.u8(), pictureSets);
}

bool parseSampleDescription(std::span<const uint8_t> stsd, Track& track)
{
    ByteReader in(stsd);
    in.skip(4);
    if (in.u32() == 0 || !in.ok())
        return true;
    BoxCursor entries(in.rest());
    Box entry;
    if (!entries.next(entry))
        return false;
    track.sampleEntry = entry.type;
    ByteReader fields(entry.payload);
    fields.skip(8); // reserved, data reference index
    if (track.handler == fourcc("vide")) {
        fields.skip(16);
        track.width = fields.u16();
        track.height = fields.u16();
        fields.skip(50);
    } else if (track.handler == fourcc("soun")) {
        const uint16_t version = fields.u16();
        fields.skip(6);
        track.channels = fields.u16();
        fields.skip(10);
        if (version == 1)
            fields.skip(16); // frames per packet, bytes per packet, frame and sample
    }
    if (!fields.ok())
        return false;
    std::span<const uint8_t> child;
    if (findChild(fields.rest(), fourcc("esds"), child) && !parseElementaryStreamDescriptor(child, track))
        return false;
    if (!findChild(fields.rest(), fourcc("avcC"), child))
        return true;
    track.avcConfiguration = child;
    return readAvcConfiguration(child, nullptr, nullptr);
}

bool parseTrack(std::span<const uint8_t> trak, uint64_t mediaDataBytes, const std::function<bool()>& stop,
                Track& track, std::string& error)
{
    std::span<const uint8_t> tkhd, mdia, mdhd, hdlr, minf, stbl, stsd;
    if (findChild(trak, fourcc("tkhd"), tkhd)) {
        ByteReader header(tkhd);
        readTimedHeader(header);
        track.id = header.u32();
    }
    if (track.id == 0 || !findChild(trak, fourcc("mdia"), mdia) || !findChild(mdia, fourcc("mdhd"), mdhd) ||
        !findChild(mdia, fourcc("hdlr"), hdlr) || !findChild(mdia, fourcc("minf"), minf) ||
        !findChild(minf, fourcc("stbl"), stbl) || !findChild(stbl, fourcc("stsd"), stsd)) {
        error = "a box or the id of the track is missing";
        return false;
    }

    ByteReader media(mdhd);
    const uint8_t version = readTimedHeader(media);
    track.timeScale = media.u32();
    track.duration = readVersionedDuration(media, version);

    ByteReader handler(hdlr);
    handler.skip(8);
    track.handler = handler.u32();

    if (!media.ok() || !handler.ok()) {
        error = "a header of the track is cut short";
        return false;
    }
    if (!parseSampleDescription(stsd, track)) {
        error = "the sample description is malformed";
        return false;
    }
    return track.samples.parse(stbl, mediaDataBytes, stop, error);
}

} // namespace

Reader::~Reader()
{
    close();
}

bool Reader::open(const std::string& path, const std::function<bool()>& stop)
{
    close();
    error_.clear();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return fail("the file cannot be opened");
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
        return fail("not a regular file");
    return readLayout(uint64_t(info.st_size), stop) && parseMovie(stop);
}

void Reader::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    movie_ = std::vector<uint8_t>(); // "= {}" would keep the capacity, up to the largest movie box read
    mediaData_.clear();
    mediaDataBytes_ = 0;
    timeScale_ = 0;
    duration_ = 0;
    tracks_.clear();
}

bool Reader::fail(std::string reason)
{
    close();
    error_ = std::move(reason);
    return false;
}

// Keeps where the media data lies and reads the first movie box.
bool Reader::readLayout(uint64_t fileSize, const std::function<bool()>& stop)
{
    std::vector<TopLevelBox> boxes;
    if (!listTopLevelBoxes(fd_, fileSize, boxes))
        return fail("the boxes do not fit the file");
    const TopLevelBox* movieBox = nullptr;
    for (const TopLevelBox& box : boxes) {
        if (box.type == fourcc("mdat")) {
            mediaData_.push_back({box.offset + box.headerSize, box.offset + box.size});
            mediaDataBytes_ += box.size - box.headerSize;
        } else if (box.type == fourcc("moov") && !movieBox) {
            movieBox = &box;
        }
    }
    if (!movieBox)
        return fail("no movie box");
    if (movieBox->size - movieBox->headerSize > kMaxMovieBoxSize)
        return fail("the movie box is larger than 64 MiB");
    // Grown step by step, so that a stop is seen between steps of filling the pages as well.
    const size_t movieSize = size_t(movieBox->size - movieBox->headerSize);
    movie_.reserve(movieSize);
    while (movie_.size() < movieSize) {
        if (stop && stop())
            return fail("stopped while reading the movie box");
        const size_t done = movie_.size();
        movie_.resize(done + std::min(kMovieReadStep, movieSize - done));
        if (!readFully(fd_, movieBox->offset + movieBox->headerSize + done, movie_.data() + done,
                       movie_.size() - done))
            return fail("the movie box cannot be read");
    }
    return true;
}

bool Reader::parseMovie(const std::function<bool()>& stop)
{
    std::span<const uint8_t> mvhd;
    if (!findChild(movie_, fourcc("mvhd"), mvhd))
        return fail("no movie header");
    ByteReader header(mvhd);
    const uint8_t version = readTimedHeader(header);
    timeScale_ = header.u32();
    duration_ = readVersionedDuration(header, version);
    if (!header.ok())
        return fail("the movie header is cut short");

    BoxCursor children(movie_);
    Box box;
    while (children.next(box)) {
        if (box.type != fourcc("trak"))
            continue;
        if (tracks_.size() == kMaxTracks)
            return fail("more than " + std::to_string(kMaxTracks) + " tracks");
        if (stop && stop())
            return fail("stopped while reading the tracks");
        Track track;
        std::string error;
        if (!parseTrack(box.payload, mediaDataBytes_, stop, track, error))
            return fail("track " + std::to_string(track.id) + ": " + error);
        if (trackById(track.id))
            return fail("track " + std::to_string(track.id) + ": its id is repeated");
        tracks_.push_back(std::move(track));
    }
    return !children.malformed() || fail("the boxes of the movie box do not fit it");
}

void readAvcParameterSets(const Track& track, std::vector<std::vector<uint8_t>>& sequenceSets,
                          std::vector<std::vector<uint8_t>>& pictureSets)
{
    sequenceSets.clear();
    pictureSets.clear();
    // Checked whole on opening.
    readAvcConfiguration(track.avcConfiguration, &sequenceSets, &pictureSets);
}

const Track* Reader::findTrack(uint32_t handler) const
{
    for (const Track& track : tracks_) {
        if (track.handler == handler)
            return &track;
    }
    return nullptr;
}

const Track* Reader::trackById(uint32_t id) const
{
    for (const Track& track : tracks_) {
        if (track.id == id)
            return &track;
    }
    return nullptr;
}

bool Reader::holds(const SampleInfo& info) const
{
    if (!isOpen())
        return false;
    auto after =
        std::upper_bound(mediaData_.begin(), mediaData_.end(), info.offset,
                         [](uint64_t offset, const MediaData& data) { return offset < data.offset; });
    if (after == mediaData_.begin())
        return false;
    const MediaData& data = *--after;
    return info.offset <= data.end && info.size <= data.end - info.offset;
}

bool Reader::readSampleData(const SampleInfo& info, uint8_t* data) const
{
    if (!holds(info))
        return false;
    return readFully(fd_, info.offset, data, info.size);
}

} // namespace mp4
