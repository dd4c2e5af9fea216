#include "shared/lib_dvr/mp4_file_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <utility>

#include "libs/mp4/fourcc.h"
#include "libs/mp4/optimize.h"
#include "shared/lib_dvr/media_samples.h"

namespace lib_dvr {

namespace {

constexpr uint8_t kMpeg4VisualObjectType = 0x20;
constexpr uint8_t kJpegObjectType = 0x6C;
constexpr uint8_t kH263ObjectType = 0xF2;
constexpr uint8_t kH264ObjectType = 0xF3;
constexpr uint8_t kAmrObjectType = 0xEC;
constexpr uint8_t kAmrWideBandObjectType = 0xED;
constexpr uint8_t kEventObjectType = 0xFF; // no object type specified

constexpr uint8_t kInitialVisualProfileLevel = 3;
constexpr uint8_t kAvcVisualProfileLevel = 0x7F;
constexpr uint8_t kAmrAudioProfileLevel = 0xFE;
constexpr uint32_t kEventTimeScale = 1000;

struct NamedType {
    const char* name;
    uint8_t objectType;
};

// 16-bit little-endian linear PCM goes into a "sowt" entry, which other players decode. Files
// written before carry it in "mp4a" with the private object type 0xE3; they still read.
constexpr const char* kLinearPcmName = "X-RN-LE16";

constexpr NamedType kAudioTypes[] = {
    {"L16", 0xE4},     {"PCMA", 0xE5},          {"PCMU", 0xE6},
    {"G726-16", 0xE8}, {"G726-24", 0xE9},       {"G726-32", 0xEA},
    {"G726-40", 0xEB}, {"AMR", kAmrObjectType}, {"AMR-WB", kAmrWideBandObjectType},
    {"G722-48", 0xEF}, {"G722-56", 0xF0},       {"G722-64", 0xF1},
};

constexpr NamedType kVideoTypes[] = {
    {"MP4V-ES", kMpeg4VisualObjectType}, {"JPEG", kJpegObjectType},      {"H264", kH264ObjectType},
    {"H263-1998", kH263ObjectType},      {"H263-2000", kH263ObjectType},
};

template <size_t N> uint8_t objectTypeOf(const char* name, const NamedType (&table)[N])
{
    if (!name)
        return 0;
    for (const NamedType& entry : table) {
        if (std::strcmp(entry.name, name) == 0)
            return entry.objectType;
    }
    return 0;
}

void report(const char* message)
{
    std::fprintf(stderr, "[lib_dvr::MP4FileWriter] %s\n", message);
}

bool canOpenForReading(const char* fileName)
{
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

MP4FileWriter::MP4FileWriter(platform::fs::OutputFile::Clock clock) : writer_(UINT32_MAX, std::move(clock)) {}

MP4FileWriter::~MP4FileWriter()
{
    close(false);
}

bool MP4FileWriter::keepName(const char* fileName)
{
    if (!fileName) {
        report("fail to open due to invalid filename");
        return false;
    }
    if (isOpen()) {
        report("fail to open an opened file handle. Call close() first");
        return false;
    }
    try {
        fileName_ = fileName;
    } catch (const std::bad_alloc&) {
        report("fail to dup the input filename due to insufficient memory");
        return false;
    }
    return true;
}

bool MP4FileWriter::createFile(const char* fileName, platform::fs::OutputFile::Creation creation)
{
    if (writer_.create(fileName, creation)) {
        writer_.setVisualProfileLevel(kInitialVisualProfileLevel);
        return true;
    }
    fileName_.reset();
    return false;
}

bool MP4FileWriter::openReader(const char* fileName, const std::function<bool()>& stop)
{
    if (reader_.open(fileName, stop)) {
        const mp4::Track* audio = reader_.findTrack(mp4::fourcc("soun"));
        const mp4::Track* video = reader_.findTrack(mp4::fourcc("vide"));
        const mp4::Track* event = reader_.findTrack(mp4::fourcc("EVET"));
        audioTrackId_ = audio ? audio->id : 0;
        videoTrackId_ = video ? video->id : 0;
        eventTrackId_ = event ? event->id : 0;
        return true;
    }
    report(("fail to read " + *fileName_ + ": " + reader_.error()).c_str());
    fileName_.reset();
    return false;
}

bool MP4FileWriter::open(const char* fileName)
{
    if (!keepName(fileName))
        return false;
    if (!canOpenForReading(fileName))
        return createFile(fileName, platform::fs::OutputFile::Creation::Replace);
    return openReader(fileName);
}

bool MP4FileWriter::openForReading(const char* fileName, const std::function<bool()>& stop)
{
    return keepName(fileName) && openReader(fileName, stop);
}

bool MP4FileWriter::createNew(const char* fileName)
{
    return keepName(fileName) && createFile(fileName, platform::fs::OutputFile::Creation::New);
}

bool MP4FileWriter::requireWritable()
{
    if (writer_.isOpen())
        return true;
    report("MP4_INVALID_FILE_HANDLE");
    return false;
}

bool MP4FileWriter::writeAudio(const char* encodingName, uint32_t timeScale, const uint8_t* data,
                               uint32_t size, uint64_t duration, uint32_t channels)
{
    if (!requireWritable())
        return false;
    if (audioTrackId_ == 0) {
        const bool linearPcm = encodingName && std::strcmp(encodingName, kLinearPcmName) == 0;
        const uint8_t objectType = linearPcm ? 0 : objectTypeOf(encodingName, kAudioTypes);
        if (!linearPcm && objectType == 0) {
            report("fail to find audio type: MP4_INVALID_AUDIO_TYPE");
            return false;
        }
        audioWithoutDuration_ = objectType == kAmrObjectType || objectType == kAmrWideBandObjectType;
        const uint32_t sampleEntry = linearPcm                      ? mp4::fourcc("sowt")
                                     : !audioWithoutDuration_       ? mp4::fourcc("mp4a")
                                     : objectType == kAmrObjectType ? mp4::fourcc("samr")
                                                                    : mp4::fourcc("sawb");
        const mp4::TrackFormat format{.kind = mp4::MediaKind::Audio,
                                      .handler = mp4::fourcc("soun"),
                                      .sampleEntry = sampleEntry,
                                      .objectType = objectType,
                                      .timeScale = timeScale};
        audioTrackId_ = writer_.addTrack(format);
        if (audioTrackId_ == 0) {
            report("fail to add audio track: MP4_INVALID_TRACK_ID");
            return false;
        }
        if (audioWithoutDuration_)
            writer_.setAudioProfileLevel(kAmrAudioProfileLevel);
        if (channels > 0xFFFF || !writer_.setAudioChannels(audioTrackId_, uint16_t(channels)))
            return false;
    }
    if (!data)
        return false;
    return writer_.writeSample(audioTrackId_, {data, size}, audioWithoutDuration_ ? 0 : duration, true);
}

bool MP4FileWriter::addVideoTrack(const char* encodingName, uint32_t timeScale, uint16_t width,
                                  uint16_t height)
{
    const uint8_t objectType = objectTypeOf(encodingName, kVideoTypes);
    if (objectType == 0) {
        report("fail to find video type: MP4_INVALID_VIDEO_TYPE");
        return false;
    }
    if (objectType == kH263ObjectType) {
        report("fail to write video sample due to unsupported type!");
        return false;
    }
    const mp4::TrackFormat format{.kind = mp4::MediaKind::Video,
                                  .handler = mp4::fourcc("vide"),
                                  .sampleEntry = objectType == kH264ObjectType ? mp4::fourcc("avc1")
                                                                               : mp4::fourcc("mp4v"),
                                  .objectType = objectType,
                                  .timeScale = timeScale,
                                  .width = width,
                                  .height = height};
    videoTrackId_ = writer_.addTrack(format);
    if (videoTrackId_ == 0) {
        report("fail to add video type: MP4_INVALID_TRACK_ID");
        return false;
    }
    videoObjectType_ = objectType;
    if (objectType == kH264ObjectType)
        writer_.setVisualProfileLevel(kAvcVisualProfileLevel);
    return true;
}

bool MP4FileWriter::writeVideo(const char* encodingName, uint32_t timeScale, uint16_t width, uint16_t height,
                               const uint8_t* data, uint32_t size, uint64_t duration)
{
    return writeVideo(encodingName, timeScale, width, height, data, size, duration, 0);
}

bool MP4FileWriter::writeVideo(const char* encodingName, uint32_t timeScale, uint16_t width, uint16_t height,
                               const uint8_t* data, uint32_t size, uint64_t duration,
                               uint64_t compositionOffset)
{
    if (!requireWritable())
        return false;
    if (videoTrackId_ == 0 && !addVideoTrack(encodingName, timeScale, width, height))
        return false;
    if (!data)
        return false;
    const std::span<const uint8_t> sample(data, size);
    switch (videoObjectType_) {
    case kH264ObjectType:
        return writeH264(sample, duration, compositionOffset);
    case kJpegObjectType:
        return writer_.writeSample(videoTrackId_, sample, duration, true, compositionOffset);
    default:
        return writer_.writeSample(videoTrackId_, sample, duration, isMpeg4IntraFrame(sample),
                                   compositionOffset);
    }
}

// Parameter sets go to the track; every other unit goes, length-prefixed, into one sample, which
// needs a coded slice and is a sync sample when it holds an IDR slice.
bool MP4FileWriter::writeH264(std::span<const uint8_t> sample, uint64_t duration, uint64_t compositionOffset)
{
    constexpr uint8_t kNonIdrSlice = 1, kIdrSlice = 5, kSequenceSet = 7, kPictureSet = 8;
    if (!splitAnnexB(sample, units_))
        return false;
    bool accepted = true;
    bool hasSlice = false;
    bool hasIdr = false;
    size_t kept = 0;
    for (const auto& unit : units_) {
        const uint8_t type = unit[0] & 0x1F;
        if (type == kSequenceSet)
            accepted = writer_.addSequenceParameterSet(videoTrackId_, unit) && accepted;
        else if (type == kPictureSet)
            accepted = writer_.addPictureParameterSet(videoTrackId_, unit) && accepted;
        else
            ++kept;
        hasSlice = hasSlice || type == kNonIdrSlice || type == kIdrSlice;
        hasIdr = hasIdr || type == kIdrSlice;
    }
    if (kept == 0)
        return accepted && !units_.empty();
    if (!hasSlice)
        return false;

    lengthFields_.resize(kept * 4);
    pieces_.clear();
    uint8_t* length = lengthFields_.data();
    for (const auto& unit : units_) {
        const uint8_t type = unit[0] & 0x1F;
        if (type == kSequenceSet || type == kPictureSet)
            continue;
        const uint32_t unitSize = uint32_t(unit.size());
        length[0] = uint8_t(unitSize >> 24);
        length[1] = uint8_t(unitSize >> 16);
        length[2] = uint8_t(unitSize >> 8);
        length[3] = uint8_t(unitSize);
        pieces_.push_back({length, 4});
        pieces_.push_back(unit);
        length += 4;
    }
    return writer_.writeSample(videoTrackId_, pieces_, duration, hasIdr, compositionOffset) && accepted;
}

bool MP4FileWriter::writeEvent(const char* trackType, const uint8_t* data, uint32_t size)
{
    if (!requireWritable())
        return false;
    if (eventTrackId_ == 0) {
        if (trackType && std::strlen(trackType) == 4) {
            const mp4::TrackFormat format{.kind = mp4::MediaKind::Systems,
                                          .handler = mp4::fourcc(trackType),
                                          .sampleEntry = mp4::fourcc("mp4s"),
                                          .objectType = kEventObjectType,
                                          .timeScale = kEventTimeScale};
            eventTrackId_ = writer_.addTrack(format);
        }
        if (eventTrackId_ == 0) {
            report("MP4_INVALID_TRACK_ID");
            return false;
        }
    }
    if (!data)
        return false;
    return writer_.writeSample(eventTrackId_, {data, size}, 0, true);
}

bool MP4FileWriter::close(bool optimize)
{
    if (!isOpen())
        return false;
    bool succeeded = true;
    if (writer_.isOpen())
        succeeded = writer_.close();
    reader_.close();
    audioTrackId_ = videoTrackId_ = eventTrackId_ = 0;
    videoObjectType_ = 0;
    audioWithoutDuration_ = false;
    if (succeeded && optimize) {
        succeeded = mp4::moveMovieToFront(*fileName_);
        std::fprintf(stderr, "[lib_dvr::MP4FileWriter] %s to optimize %s\n", succeeded ? "succeed" : "fail",
                     fileName_->c_str());
    }
    fileName_.reset();
    return succeeded;
}

const mp4::Track* MP4FileWriter::readTrack(uint32_t trackId) const
{
    return trackId == 0 ? nullptr : reader_.trackById(trackId);
}

bool MP4FileWriter::readSample(const mp4::Track* track, int32_t sampleId, uint8_t** buffer, uint32_t* size,
                               uint32_t* startTime, bool* isSync)
{
    mp4::SampleInfo info;
    if (sampleId <= 0 || !buffer || !size || !track || !track->samples.sample(uint32_t(sampleId - 1), info) ||
        !reader_.holds(info))
        return false;
    uint8_t* target = *buffer;
    if (target && *size < info.size)
        return false;
    if (!target) {
        target = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(info.size, 1)));
        if (!target)
            return false;
    }
    if (!reader_.readSampleData(info, target)) {
        if (target != *buffer)
            std::free(target);
        return false;
    }
    *buffer = target;
    *size = info.size;
    if (startTime)
        *startTime = uint32_t(info.decodeTime);
    if (isSync)
        *isSync = info.sync;
    return true;
}

bool MP4FileWriter::readObjectDescriptorSample(int32_t sampleId, uint8_t** buffer, uint32_t* size)
{
    return readSample(reader_.findTrack(mp4::fourcc("odsm")), sampleId, buffer, size, nullptr, nullptr);
}

bool MP4FileWriter::readSceneSample(int32_t sampleId, uint8_t** buffer, uint32_t* size)
{
    return readSample(reader_.findTrack(mp4::fourcc("sdsm")), sampleId, buffer, size, nullptr, nullptr);
}

bool MP4FileWriter::readAudioSample(int32_t sampleId, uint8_t** buffer, uint32_t* size, bool* isSync)
{
    return readSample(readTrack(audioTrackId_), sampleId, buffer, size, nullptr, isSync);
}

bool MP4FileWriter::readVideoSample(int32_t sampleId, uint8_t** buffer, uint32_t* size, uint32_t* startTime,
                                    bool* isSync)
{
    return readSample(readTrack(videoTrackId_), sampleId, buffer, size, startTime, isSync);
}

bool MP4FileWriter::readEventSample(int32_t sampleId, uint8_t** buffer, uint32_t* size, bool* isSync)
{
    return readSample(readTrack(eventTrackId_), sampleId, buffer, size, nullptr, isSync);
}

bool MP4FileWriter::getH264ParameterSets(std::vector<std::vector<uint8_t>>& sequenceHeaders,
                                         std::vector<std::vector<uint8_t>>& pictureHeaders)
{
    const mp4::Track* video = readTrack(videoTrackId_);
    if (!video || video->sampleEntry != mp4::fourcc("avc1"))
        return false;
    mp4::readAvcParameterSets(*video, sequenceHeaders, pictureHeaders);
    return true;
}

const char* MP4FileWriter::getVideoCodecName()
{
    const mp4::Track* video = readTrack(videoTrackId_);
    if (!video || video->sampleEntry == 0)
        return nullptr;
    if (video->sampleEntry == mp4::fourcc("mp4v") && video->objectType == kJpegObjectType)
        return "jpeg";
    const std::string name = mp4::fourccText(video->sampleEntry);
    std::memcpy(codecName_, name.c_str(), sizeof codecName_);
    return codecName_;
}

uint16_t MP4FileWriter::getVideoWidth()
{
    const mp4::Track* video = readTrack(videoTrackId_);
    return video ? video->width : 0;
}

uint16_t MP4FileWriter::getVideoHeight()
{
    const mp4::Track* video = readTrack(videoTrackId_);
    return video ? video->height : 0;
}

uint32_t MP4FileWriter::getVideoMaxSampleSize()
{
    const mp4::Track* video = readTrack(videoTrackId_);
    return video ? video->samples.maxSize() : 0;
}

uint32_t MP4FileWriter::getVideoSampleCount()
{
    const mp4::Track* video = readTrack(videoTrackId_);
    return video ? video->samples.count() : 0;
}

uint32_t MP4FileWriter::getEventSampleCount()
{
    const mp4::Track* event = readTrack(eventTrackId_);
    return event ? event->samples.count() : 0;
}

uint32_t MP4FileWriter::getVideoTimeScale()
{
    const mp4::Track* video = readTrack(videoTrackId_);
    return video ? video->timeScale : 0;
}

uint64_t MP4FileWriter::getDuration()
{
    if (!isOpen()) {
        std::fprintf(stderr, "[MP4FileWriter::getDuration()] MP4_INVALID_FILE_HANDLE\n");
        return 0;
    }
    return !reader_.isOpen() || reader_.timeScale() == 0 ? 0 : reader_.duration() / reader_.timeScale();
}

} // namespace lib_dvr
