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

bool readParameterSets(ByteReader& in, size_t count, std::vector<std::vector<uint8_t>>& sets)
{
    for (size_t i = 0; i < count; ++i) {
        const auto set = in.bytes(in.u16());
        if (!in.ok())
            return false;
        sets.emplace_back(set.begin(), set.end());
    }
    return true;
}

bool parseAvcConfiguration(std::span<const uint8_t> avcC, Track& track)
{
    ByteReader in(avcC);
    in.skip(5);
    if (!readParameterSets(in, in.u8() & 0x1F, track.sequenceSets))
        return false;
    return readParameterSets(in, in.u8(), track.pictureSets);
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
    if (findChild(fields.rest(), fourcc("avcC"), child) && !parseAvcConfiguration(child, track))
        return false;
    return true;
}

bool parseTrack(std::span<const uint8_t> trak, uint64_t mediaDataBytes, Track& track)
{
    std::span<const uint8_t> tkhd, mdia, mdhd, hdlr, minf, stbl, stsd;
    if (!findChild(trak, fourcc("tkhd"), tkhd) || !findChild(trak, fourcc("mdia"), mdia) ||
        !findChild(mdia, fourcc("mdhd"), mdhd) || !findChild(mdia, fourcc("hdlr"), hdlr) ||
        !findChild(mdia, fourcc("minf"), minf) || !findChild(minf, fourcc("stbl"), stbl) ||
        !findChild(stbl, fourcc("stsd"), stsd))
        return false;

    ByteReader header(tkhd);
    readTimedHeader(header);
    track.id = header.u32();

    ByteReader media(mdhd);
    const uint8_t version = readTimedHeader(media);
    track.timeScale = media.u32();
    track.duration = readVersionedDuration(media, version);

    ByteReader handler(hdlr);
    handler.skip(8);
    track.handler = handler.u32();

    if (!header.ok() || !media.ok() || !handler.ok())
        return false;
    return parseSampleDescription(stsd, track) && track.samples.parse(stbl, mediaDataBytes);
}

} // namespace

Reader::~Reader()
{
    close();
}

bool Reader::open(const std::string& path)
{
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return false;
    struct stat info {};
    std::vector<uint8_t> movie;
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        return false;
    }
    if (!readLayout(movie, uint64_t(info.st_size)) || !parseMovie(movie)) {
        close();
        return false;
    }
    return true;
}

void Reader::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    mediaData_.clear();
    mediaDataBytes_ = 0;
    timeScale_ = 0;
    duration_ = 0;
    tracks_.clear();
}

// Keeps where the media data lies and reads the first movie box.
bool Reader::readLayout(std::vector<uint8_t>& movie, uint64_t fileSize)
{
    std::vector<TopLevelBox> boxes;
    if (!listTopLevelBoxes(fd_, fileSize, boxes))
        return false;
    const TopLevelBox* movieBox = nullptr;
    for (const TopLevelBox& box : boxes) {
        if (box.type == fourcc("mdat")) {
            mediaData_.push_back({box.offset + box.headerSize, box.offset + box.size});
            mediaDataBytes_ += box.size - box.headerSize;
        } else if (box.type == fourcc("moov") && !movieBox) {
            movieBox = &box;
        }
    }
    if (!movieBox || movieBox->size - movieBox->headerSize > kMaxMovieBoxSize)
        return false;
    movie.resize(size_t(movieBox->size - movieBox->headerSize));
    return readFully(fd_, movieBox->offset + movieBox->headerSize, movie.data(), movie.size());
}

bool Reader::parseMovie(std::span<const uint8_t> movie)
{
    std::span<const uint8_t> mvhd;
    if (!findChild(movie, fourcc("mvhd"), mvhd))
        return false;
    ByteReader header(mvhd);
    const uint8_t version = readTimedHeader(header);
    timeScale_ = header.u32();
    duration_ = readVersionedDuration(header, version);
    if (!header.ok())
        return false;

    BoxCursor children(movie);
    Box box;
    while (children.next(box)) {
        if (box.type != fourcc("trak"))
            continue;
        Track track;
        if (!parseTrack(box.payload, mediaDataBytes_, track) || track.id == 0 || trackById(track.id))
            return false;
        tracks_.push_back(std::move(track));
    }
    return !children.malformed();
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
