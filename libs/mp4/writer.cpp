/*
 * Writes an MP4 file. At create it writes "ftyp", a "wide" placeholder and an 8-byte "mdat"
 * header. Each sample's bytes are then appended, and its offset and size are recorded in its
 * track. Close hands OutputFile two callbacks: one patches the "mdat" size and builds the movie
 * box, the other cuts samples back to a byte limit. Tracks sit in a vector at index id minus one,
 * so create must come before addTrack and writeSample, and create resets both tracks and profiles.
 */
#include "libs/mp4/writer.h"

#include <algorithm>
#include <utility>

#include "libs/mp4/box_builder.h"

namespace mp4 {

namespace {

// avcC counts sequence sets in five bits and picture sets in eight.
constexpr size_t kMaxSequenceSets = 31;
constexpr size_t kMaxPictureSets = 255;
constexpr size_t kMinSequenceSetSize = 4; // NAL header, profile, compatibility, level

// The "mdat" header is written with size 0, so mediaDataStart_ ends up just past it;
// writeMediaDataSize fills in the size later.
std::vector<uint8_t> fileTypeAndMediaDataHeader()
{
    BoxBuilder out;
    out.begin(fourcc("ftyp"));
    out.u32(fourcc("mp42"));
    out.u32(0);
    out.u32(fourcc("mp42"));
    out.u32(fourcc("isom"));
    out.end();
    // A "wide" box reserves the room that a 64-bit "mdat" header needs when the file grows large.
    out.u32(8);
    out.u32(fourcc("wide"));
    out.u32(0);
    out.u32(fourcc("mdat"));
    return out.data();
}

} // namespace

Writer::Writer(uint64_t max32BitValue, platform::fs::OutputFile::Clock clock)
    : max32BitValue_(max32BitValue), file_(std::move(clock))
{
}

Writer::~Writer()
{
    if (isOpen())
        close();
}

bool Writer::create(const std::string& path, platform::fs::OutputFile::Creation creation)
{
    if (isOpen() || !file_.create(path, creation))
        return false;
    profiles_ = {};
    tracks_.clear();
    const auto header = fileTypeAndMediaDataHeader();
    file_.write(header);
    mediaDataStart_ = file_.position();
    return !file_.failed();
}

bool Writer::close()
{
    if (!isOpen())
        return false;
    const bool kept = file_
                          .appendTrailer(
                              [this] {
                                  writeMediaDataSize();
                                  return buildMovieBox(tracks_, profiles_, max32BitValue_);
                              },
                              [this](uint64_t limit) { return keepSamplesUpTo(limit); })
                          .has_value();
    tracks_.clear();
    return file_.finish() && kept;
}

bool Writer::keepSamplesUpTo(uint64_t limit)
{
    uint64_t end = 0;
    for (WriterTrack& track : tracks_) {
        // The resume point is the furthest sample end over all tracks, since samples of different
        // tracks interleave.
        track.samples.dropSamplesPast(limit);
        end = std::max(end, track.samples.samplesEnd());
    }
    if (end == 0) {
        file_.resumeAt(0); // no whole sample: the file holds nothing
        return false;
    }
    return file_.resumeAt(end);
}

void Writer::writeMediaDataSize()
{
    const uint64_t payload = file_.position() - mediaDataStart_;
    BoxBuilder header;
    // With payload 100 and the default limit, the 32-bit size 108 overwrites the mdat size field
    // at mediaDataStart_ - 8. Otherwise 16 bytes are written from mediaDataStart_ - 16 over the
    // "wide" box and the old header: size 1, the type, then the 64-bit size payload + 16.
    if (payload + 8 <= max32BitValue_) {
        header.u32(uint32_t(payload + 8));
        file_.writeAt(mediaDataStart_ - 8, header.data());
    } else {
        header.u32(1);
        header.u32(fourcc("mdat"));
        header.u64(payload + 16);
        file_.writeAt(mediaDataStart_ - 16, header.data());
    }
}

uint32_t Writer::addTrack(const TrackFormat& format)
{
    if (!isOpen() || format.timeScale == 0)
        return 0;
    WriterTrack& track = tracks_.emplace_back();
    // The id equals the track's 1-based position, which track() relies on; tracks are only cleared
    // at create and close.
    track.id = uint32_t(tracks_.size());
    track.format = format;
    return track.id;
}

WriterTrack* Writer::track(uint32_t trackId)
{
    // Id 0 is the failure value of addTrack, so it never names a track.
    if (trackId == 0 || trackId > tracks_.size())
        return nullptr;
    return &tracks_[trackId - 1];
}

bool Writer::setAudioChannels(uint32_t trackId, uint16_t channels)
{
    WriterTrack* target = track(trackId);
    if (!target || target->format.kind != MediaKind::Audio || channels == 0)
        return false;
    target->format.channels = channels;
    return true;
}

bool Writer::addParameterSet(std::vector<std::vector<uint8_t>>& sets, size_t limit,
                             std::span<const uint8_t> set)
{
    // avcC stores each set's length in 16 bits.
    if (set.empty() || set.size() > 0xFFFF)
        return false;
    const bool held = std::any_of(sets.begin(), sets.end(), [&](const std::vector<uint8_t>& known) {
        return std::equal(known.begin(), known.end(), set.begin(), set.end());
    });
    // A set already held succeeds even when the list is full, because this check comes before the
    // limit.
    if (held)
        return true;
    if (sets.size() >= limit)
        return false;
    sets.emplace_back(set.begin(), set.end());
    return true;
}

bool Writer::addSequenceParameterSet(uint32_t trackId, std::span<const uint8_t> set)
{
    WriterTrack* target = track(trackId);
    if (!target || target->format.sampleEntry != fourcc("avc1") || set.size() < kMinSequenceSetSize)
        return false;
    return addParameterSet(target->sequenceSets, kMaxSequenceSets, set);
}

bool Writer::addPictureParameterSet(uint32_t trackId, std::span<const uint8_t> set)
{
    WriterTrack* target = track(trackId);
    if (!target || target->format.sampleEntry != fourcc("avc1"))
        return false;
    return addParameterSet(target->pictureSets, kMaxPictureSets, set);
}

bool Writer::writeSample(uint32_t trackId, std::span<const std::span<const uint8_t>> pieces,
                         uint64_t duration, bool sync, uint64_t compositionOffset)
{
    WriterTrack* target = track(trackId);
    if (!target || file_.failed())
        return false;
    uint64_t size = 0;
    for (const auto& piece : pieces)
        size += piece.size();
    // Sample sizes are stored in 32-bit fields.
    if (size > UINT32_MAX)
        return false;
    // The offset is the absolute file position, which the chunk offsets in the movie box need.
    const uint64_t offset = file_.position();
    for (const auto& piece : pieces)
        file_.write(piece);
    // A failed write leaves the sample unrecorded, so keepSamplesUpTo never counts it as kept.
    if (file_.failed())
        return false;
    target->samples.add(offset, uint32_t(size), duration, sync, compositionOffset);
    return true;
}

bool Writer::writeSample(uint32_t trackId, std::span<const uint8_t> data, uint64_t duration, bool sync,
                         uint64_t compositionOffset)
{
    // A single buffer becomes a one-piece list for the main overload.
    const std::span<const uint8_t> pieces[] = {data};
    return writeSample(trackId, pieces, duration, sync, compositionOffset);
}

} // namespace mp4
