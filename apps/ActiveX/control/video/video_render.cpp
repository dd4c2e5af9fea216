/*
 * Decodes a camera's compressed video units on a thread of its own and paces the resulting
 * pictures for display. pushFrame, on the producer side, copies each unit into a ring of slots and
 * publishes it by a release store of writeIndex_. The thread started by init repeats runOnce,
 * which takes the slot at readIndex_, decides whether to skip it, decodes it under pictureLock_,
 * hands the picture to the client, sleeps until the picture's time and releases the slot. Skips
 * and failures make later non-key units wait for a key unit. The first reason pictures could not
 * be decoded is latched and reported once the watch says pictures stopped. prepare must succeed
 * before the thread starts, and stop joins the thread before closing the codec.
 */
#include "apps/ActiveX/control/video/video_render.h"

#include "apps/ActiveX/control/streaming/codec_table.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "apps/ActiveX/control/video/decoder_output_format.h"
#include "apps/ActiveX/control/video/picture_pixel.h"
#include "platform/base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t kDefaultFramesPerSecond = 30;
// Zeroed bytes written after each unit's data in its slot buffer.
constexpr int32_t kInputPadding = 8;
constexpr int32_t kKeyFrameSkipLimit = 10; // every twelfth key frame is decoded however close
constexpr int64_t kSleepShortenUs = 5000;
constexpr int64_t kLongAgo = INT64_MIN / 2; // before any time of the clock, in ms or us

} // namespace

// With no sleeper given, platform::sleepMs is used; decoding mode 3 takes a fixed rate threshold
// from the decoding argument.
CVideoRender::CVideoRender(MediaClient& client, Sleeper sleep)
    : client_(client), sleep_(sleep ? std::move(sleep) : Sleeper([](int32_t ms) { platform::sleepMs(ms); }))
{
    if (client_.decodingMode() == 3)
        rateThresholdMs_ = client_.decodingArgument();
}

CVideoRender::~CVideoRender()
{
    stop();
}

// Resets pacing, skipping and loss state for a new stream, and fails for colour depths other than
// 24 and 32 or if the codec will not open.
bool CVideoRender::prepare()
{
    const int32_t depth = client_.viewerColourDepth();
    if (depth != 24 && depth != 32)
        return false;
    colourDepth_ = depth;
    lastImageMs_ = kLongAgo;
    lastShownUs_ = 0;
    waitingForKey_ = false;
    keyWait_ = false;
    keySkipCounter_ = 0;
    nextDecodedUnit_ = 0;
    unitLeads_.reset();
    lastRestartUs_ = kLongAgo;
    drawnCount_ = 0;
    sleepOvershootUs_ = 0;
    shownOffClock_ = false;
    easeInUs_ = 0;
    watch_.streamStarted(client_.clock().now());
    // A loss still in progress keeps its recorded reason, so a later report can still name it.
    if (!watch_.inLoss())
        undecodableWhy_ = Undecodable::None;
    client_.setPictureMissing(watch_.inLoss());
    rateThresholdMs_ = client_.decodingMode() == 3 ? client_.decodingArgument() : 0;
    {
        std::lock_guard picture(pictureLock_);
        pictureMade_ = planesValid_ = false;
        width_ = height_ = 0;
        decodedWidth_ = decodedHeight_ = 0;
    }
    if (!codec_.open(client_.videoCodecId()))
        return false;
    // Units still queued from before are discarded: their sizes are zeroed and the read index
    // jumps to the write index.
    for (int32_t index = readIndex_; index != writeIndex_; index = (index + 1) % kRingSlots)
        ring_[index].size = 0;
    readIndex_ = writeIndex_.load();
    return true;
}

bool CVideoRender::init()
{
    // A second init while the thread runs is refused.
    if (runState_ == 1 || !prepare())
        return false;
    runState_ = 1;
    thread_ = std::make_unique<platform::Thread>();
    // If the thread cannot start, the run state is undone and the codec opened by prepare is
    // closed.
    if (!thread_->start("mc-video", [this] { loop(); })) {
        runState_ = 0;
        codec_.close();
        return false;
    }
    return true;
}

void CVideoRender::stop()
{
    // Only a running renderer is stopped; setting runState_ to 0 ends the loop, which the join
    // then waits for.
    if (runState_ != 1)
        return;
    runState_ = 0;
    thread_->joinFor(-1);
    thread_.reset();
    {
        std::lock_guard picture(pictureLock_);
        planesValid_ = false; // the decoder's planes go with it
    }
    codec_.close();
}

void CVideoRender::pushFrame(const uint8_t* data, int32_t size, int64_t presentationUs, int64_t mediaUs,
                             int32_t nonKey, int32_t startOffset)
{
    if (data == nullptr || size <= 0)
        return;
    watch_.arrived(client_.clock().now());
    // After an overrun, non-key MPEG-4 and H.264 units are dropped until a key unit arrives; other
    // codecs resume with the next unit.
    if (waitingForKey_) {
        const int32_t codec = client_.videoCodecId();
        if (nonKey != 0 && (codec == kVideoMpeg4 || codec == kVideoH264)) {
            noteUndecodable(Undecodable::Overrun);
            return;
        }
        waitingForKey_ = false;
    }
    const int32_t write = writeIndex_.load(std::memory_order_relaxed);
    const int32_t next = (write + 1) % kRingSlots;
    const int32_t read = readIndex_.load(std::memory_order_acquire);
    // The ring counts as full when the next write would reach read, so one slot always stays empty
    // and full is distinct from empty.
    if (next == read) {
        waitingForKey_ = true;
        noteUndecodable(Undecodable::Overrun);
        return;
    }
    Slot& slot = ring_[write];
    const int64_t now = client_.clock().now();
    // The depth counts queued units including this one; with write 5 and read 3 it is 3.
    recentDepth_.note((write - read + kRingSlots) % kRingSlots + 1, now);
    fitFreeSlot(write, read, static_cast<size_t>(size) + kInputPadding);
    releaseSpareBuffers(write, read);
    std::memcpy(slot.data.data(), data, size);
    std::memset(slot.data.data() + size, 0, kInputPadding);
    slot.size = size;
    slot.pushTime = now;
    slot.presentationUs = presentationUs;
    slot.mediaUs = mediaUs;
    slot.nonKey = nonKey;
    slot.startOffset = startOffset;
    slot.onClock = client_.pacingActive();
    // The release store publishes the filled slot to the decode thread, which reads writeIndex_
    // with acquire.
    writeIndex_.store(next, std::memory_order_release);
}

// Gives the write slot a buffer of at least bytes by swapping in the smallest free buffer that
// fits, else the largest free buffer, grown. For example, needing 1000 bytes with its own 500 and
// free 800 and 1200, the slot takes the 1200 buffer. Only slots from write+1 up to read are
// searched.
void CVideoRender::fitFreeSlot(int32_t write, int32_t read, size_t bytes)
{
    std::vector<uint8_t>& data = ring_[write].data;
    std::vector<uint8_t>* smallestFit = data.size() >= bytes ? &data : nullptr;
    std::vector<uint8_t>* largest = &data;
    // The slots from write up to read are free: the decode thread touches none of them.
    for (int32_t index = (write + 1) % kRingSlots; index != read; index = (index + 1) % kRingSlots) {
        std::vector<uint8_t>& spare = ring_[index].data;
        if (spare.size() >= bytes && (!smallestFit || spare.size() < smallestFit->size()))
            smallestFit = &spare;
        if (spare.size() > largest->size())
            largest = &spare;
    }
    data.swap(smallestFit ? *smallestFit : *largest);
    if (data.size() < bytes)
        data.resize(bytes);
}

// Frees memory while more slots hold a buffer than the recent deepest queue plus kSpareBuffers,
// always freeing the largest free buffer first. It stops early when no free slot holds memory.
// Swapping with an empty vector releases the capacity itself.
void CVideoRender::releaseSpareBuffers(int32_t write, int32_t read)
{
    int32_t held = 0;
    for (const Slot& slot : ring_)
        held += slot.data.capacity() > 0 ? 1 : 0;
    for (; held > recentDepth_.deepest() + kSpareBuffers; --held) {
        std::vector<uint8_t>* largest = nullptr;
        for (int32_t index = (write + 1) % kRingSlots; index != read; index = (index + 1) % kRingSlots) {
            std::vector<uint8_t>& spare = ring_[index].data;
            if (spare.capacity() > 0 && (!largest || spare.capacity() > largest->capacity()))
                largest = &spare;
        }
        if (!largest)
            return;
        std::vector<uint8_t>().swap(*largest);
    }
}

// Keeps the deepest depth seen in the current window; when kWindowUs has passed, or the clock went
// backwards, the window's maximum moves to previous_ and a new window starts.
void CVideoRender::RecentDepth::note(int32_t depth, int64_t nowUs)
{
    if (nowUs - windowStartUs_ >= kWindowUs || nowUs < windowStartUs_) {
        previous_ = current_;
        current_ = 0;
        windowStartUs_ = nowUs;
    }
    current_ = std::max(current_, depth);
}

// Counts allocated capacity, so spare buffers in free slots are included.
size_t CVideoRender::ringBytes() const
{
    size_t bytes = 0;
    for (const Slot& slot : ring_)
        bytes += slot.data.capacity();
    return bytes;
}

void CVideoRender::loop()
{
    platform::setCurrentThreadPriority(platform::ThreadPriority::AboveNormal);
    while (runState_ == 1)
        runOnce();
    // Once the loop ends, units still queued are dropped, and runState_ 2 marks the thread as
    // finished.
    for (int32_t index = readIndex_; index != writeIndex_; index = (index + 1) % kRingSlots)
        ring_[index].size = 0;
    readIndex_ = writeIndex_.load();
    runState_ = 2;
}

int64_t CVideoRender::nowMs() const
{
    return client_.clock().now() / 1000;
}

int32_t CVideoRender::framesPerSecond() const
{
    const int32_t rate = client_.frameRate();
    return rate > 0 ? rate : kDefaultFramesPerSecond;
}

void CVideoRender::runOnce()
{
    judgeStalePicture();
    const int32_t read = readIndex_.load(std::memory_order_relaxed);
    // An empty ring sleeps one frame interval, 40 ms at 25 frames per second.
    if (read == writeIndex_.load(std::memory_order_acquire)) {
        sleep_(1000 / framesPerSecond());
        return;
    }
    const Slot& slot = ring_[read];
    // A slot with no data is released without decoding.
    if (slot.size <= 0) {
        releaseSlot(read);
        return;
    }
    const int64_t startMs = nowMs();
    bool keepKeyWait = false;
    const Skip skip = shouldSkip(slot, keepKeyWait);
    // A key unit decoded normally ends the key-frame wait; one forced through by the key skip
    // limit leaves it set.
    if (skip == Skip::No && slot.nonKey == 0 && !keepKeyWait)
        keyWait_ = false;
    if (skip == Skip::ByChoice)
        watch_.skipped(client_.clock().now());
    const Decoded decoded = skip != Skip::No ? Decoded::Skipped : decodeFrame(slot);
    int64_t sleptMs = 0;
    if (decoded == Decoded::Picture) {
        const PictureTime picture = decodedPictureTime(slot);
        lastShownUs_ = picture.presentationUs;
        tellRecorder();
        refreshCurrentImage();
        if (pace(picture, sleptMs) == Pacing::Show) {
            notePictureShown();
            // The factor is clamped to 1..5; with 2, every second shown picture is passed to the
            // overlay.
            const int32_t factor = std::clamp(client_.renderFpsFactor(), 1, 5);
            if (drawnCount_ % factor == 0)
                client_.overlayFrame(*this, decodedWidth_, decodedHeight_, colourDepth_);
            ++drawnCount_;
        }
    }
    releaseSlot(read);
    // Mode 2 adapts the skip threshold to the measured decode time, excluding time spent sleeping.
    if (decoded == Decoded::Picture && client_.decodingMode() == 2)
        adaptRateThreshold(startMs, sleptMs);
    // A skipped or broken frame breaks the reference chain: wait for the next key frame. Units
    // that rightly give no picture (parameter sets alone) do not.
    if (decoded == Decoded::Skipped || decoded == Decoded::Failed)
        keyWait_ = true;
    if (decoded == Decoded::Failed)
        noteUndecodable(Undecodable::Refused);
    if (decoded == Decoded::Concealed)
        noteUndecodable(Undecodable::Damaged);
}

void CVideoRender::pictureLost()
{
    watch_.arrived(client_.clock().now());
    noteUndecodable(Undecodable::Lost);
}

// Only the first reason after a shown picture is kept, since the exchange succeeds only from None.
void CVideoRender::noteUndecodable(Undecodable why)
{
    Undecodable none = Undecodable::None;
    undecodableWhy_.compare_exchange_strong(none, why);
}

void CVideoRender::notePictureShown()
{
    undecodableWhy_ = Undecodable::None;
    // The watch returns how long pictures were missing when they resume; it is rounded to whole
    // seconds, so 2.6 s reads as 3 s.
    if (const std::optional<int64_t> withoutUs = watch_.shown(client_.clock().now())) {
        client_.setPictureMissing(false);
        client_.messages().post(kMessageWarning, L"pictures again after " +
                                                     std::to_wstring((*withoutUs + 500000) / 1000000) +
                                                     L" s");
    }
}

void CVideoRender::judgeStalePicture()
{
    // A message is posted only when the watch reports that a loss begins.
    if (!watch_.lossBegins(client_.clock().now()))
        return;
    client_.clearPicture();
    client_.setPictureMissing(true);
    std::wstring why;
    switch (undecodableWhy_.load()) {
    case Undecodable::None:
        why = L"the camera sends no pictures";
        break;
    case Undecodable::Refused:
        why = L"the decoder refuses the camera's pictures";
        if (const std::string reason = codec_.lastErrorText(); !reason.empty())
            why += L" (" + platform::utf8::toWide(reason) + L")";
        break;
    case Undecodable::Damaged:
        why = L"the decoder finds the camera's pictures damaged";
        break;
    case Undecodable::Lost:
        why = L"the camera's pictures are lost on the way";
        break;
    case Undecodable::Overrun:
        why = L"the camera's pictures come faster than they are decoded";
        break;
    }
    client_.messages().post(kMessageWarning, L"no picture for " +
                                                 std::to_wstring(watch_.staleUs() / 1000000) +
                                                 L" s, the tile shows none until one comes: " + why);
}

CVideoRender::Skip CVideoRender::shouldSkip(const Slot& slot, bool& keepKeyWait)
{
    // In the background, every unit is skipped by choice.
    if (client_.background())
        return Skip::ByChoice;
    const bool nonKey = slot.nonKey != 0;
    const Skip forKeyFrame = nonKey && keyWait_ ? Skip::ForKeyFrame : Skip::No;
    switch (client_.decodingMode()) {
    case 1:
        return nonKey ? Skip::ByChoice : Skip::No;
    case 2:
    // Modes 2 and 3 skip units arriving sooner than the threshold after the last shown picture.
    // With a 100 ms threshold and a unit 40 ms later, a non-key unit is skipped, and so is a key
    // unit unless the counter has passed kKeyFrameSkipLimit.
    case 3: {
        if (client_.decodingMode() == 3)
            rateThresholdMs_ = client_.decodingArgument();
        int64_t intervalMs = rateThresholdMs_;
        // A time not later than the last shown one resets lastShownUs_ to zero; the interval then
        // equals the threshold, so rate alone does not skip the unit.
        if (slot.presentationUs > lastShownUs_)
            intervalMs = (slot.presentationUs - lastShownUs_) / 1000;
        else
            lastShownUs_ = 0;
        if (intervalMs < rateThresholdMs_) {
            if (nonKey)
                return Skip::ByChoice;
            if (keySkipCounter_ > kKeyFrameSkipLimit) {
                keySkipCounter_ = 0;
                keepKeyWait = true;
                return Skip::No;
            }
            ++keySkipCounter_;
            return Skip::ByChoice;
        }
        return forKeyFrame;
    }
    default:
        return forKeyFrame;
    }
}

CVideoRender::Decoded CVideoRender::decodeFrame(const Slot& slot)
{
    // The whole unit is decoded: an MPEG-4 frame's headers before its picture start configure
    // the decoder.
    if (slot.size <= 0 || slot.startOffset < 0)
        return Decoded::Failed;
    // Records the unit's media time and clock flag in a small history used by decodedPictureTime,
    // wrapping around.
    decodedUnits_[nextDecodedUnit_++ % decodedUnits_.size()] = {slot.mediaUs, slot.onClock};
    if (slot.onClock)
        unitLeads_.note(slot.presentationUs - slot.mediaUs);
    // The decode replaces the picture pixelAt reads.
    std::lock_guard picture(pictureLock_);
    planesValid_ = false;
    FFMPEGCodec::DecodeStatus status = codec_.decode(slot.data.data(), slot.size, slot.mediaUs);
    // A failed or concealed key unit, for codecs other than MJPEG, is retried on a reopened codec.
    if (slot.nonKey == 0 && client_.videoCodecId() != kVideoMjpeg &&
        (status == FFMPEGCodec::DecodeStatus::Error || status == FFMPEGCodec::DecodeStatus::Concealed))
        status = decodeAfresh(slot);
    switch (status) {
    case FFMPEGCodec::DecodeStatus::NoPicture:
        return Decoded::NoPicture;
    case FFMPEGCodec::DecodeStatus::Error:
        return Decoded::Failed;
    case FFMPEGCodec::DecodeStatus::Concealed:
        return Decoded::Concealed;
    case FFMPEGCodec::DecodeStatus::Picture:
        break;
    }
    const int32_t width = codec_.getWidth();
    const int32_t height = codec_.getHeight();
    if (width < 1 || height < 1)
        return Decoded::Failed;
    int32_t format = client_.getPixelFormat();
    // A painter is opened again for a new size, or when the client reports format 0; its pitch and
    // the motion grid follow the new size.
    if (width != width_ || height != height_ || format == 0) { // a new size, or a new painter
        int32_t pitch = 0;
        if (!client_.openPainter(width, height, colourDepth_, pitch))
            return Decoded::Failed;
        rowPitch_ = pitch;
        width_ = width;
        height_ = height;
        decodedWidth_ = width;
        decodedHeight_ = height;
        client_.setMotionGrid(width, height);
        format = client_.getPixelFormat();
    }
    pictureFormat_ = format;
    pictureMade_ = false;
    // A YV12 surface shows the decoder's own 4:2:0 planes; anything else is converted now.
    if (format == kOutputYv12 && codec_.planes(decoderPlanes_)) {
        planesValid_ = true;
        return Decoded::Picture;
    }
    // Any other format is converted into picture_ right away; failed conversion counts as a failed
    // decode.
    return makePicture() != nullptr ? Decoded::Picture : Decoded::Failed;
}

FFMPEGCodec::DecodeStatus CVideoRender::decodeAfresh(const Slot& slot)
{
    const int64_t now = client_.clock().now();
    // Restarts are at most one per kRestartEveryUs; otherwise the unit counts as an error.
    if (now - lastRestartUs_ < kRestartEveryUs || !codec_.open(client_.videoCodecId()))
        return FFMPEGCodec::DecodeStatus::Error;
    lastRestartUs_ = now;
    return codec_.decode(slot.data.data(), slot.size, slot.mediaUs);
}

// A reordering codec returns pictures out of unit order, so the picture's media time is matched
// against recent units and shifted by the largest recent lead; media 1,000,000 with a lead of
// 200,000 gives 1,200,000. With no match, the current slot's time is used.
CVideoRender::PictureTime CVideoRender::decodedPictureTime(const Slot& slot) const
{
    if (!codec_.reorders())
        return {slot.presentationUs, slot.onClock};
    const int64_t mediaUs = codec_.pictureTime();
    for (size_t back = 1; back <= decodedUnits_.size() && back <= nextDecodedUnit_; ++back) {
        const DecodedUnit& unit = decodedUnits_[(nextDecodedUnit_ - back) % decodedUnits_.size()];
        if (unit.mediaUs == mediaUs)
            return {mediaUs + unitLeads_.largest(), unit.onClock && slot.onClock};
    }
    return {slot.presentationUs, slot.onClock};
}

int32_t CVideoRender::pixelAt(int32_t x, int32_t y) const
{
    std::lock_guard picture(pictureLock_);
    if (pictureMade_)
        return readPixel(picture_.data(), static_cast<int64_t>(picture_.size()), pictureFormat_,
                         decodedWidth_, decodedHeight_, x, y);
    if (planesValid_)
        return readPixel(decoderPlanes_, pictureFormat_, decodedWidth_, decodedHeight_, x, y);
    // -1 means no picture is available.
    return -1;
}

platform::media::SurfacePicture CVideoRender::planes()
{
    if (!pictureMade_)
        return decoderPlanes_;
    platform::media::SurfacePicture made;
    const PictureLayout layout = pictureLayout(pictureFormat_, decodedWidth_, decodedHeight_);
    for (int component = 0; component < layout.planes; ++component) {
        made.plane[component] = picture_.data() + layout.offset[component];
        made.stride[component] = layout.stride[component];
    }
    return made;
}

uint8_t* CVideoRender::bytes()
{
    std::lock_guard picture(pictureLock_);
    return makePicture();
}

// Converts the decoded picture once into picture_, which only ever grows, and reuses it until the
// next decode clears pictureMade_; the caller holds pictureLock_.
uint8_t* CVideoRender::makePicture()
{
    if (pictureMade_)
        return picture_.data();
    const int64_t bytes = codec_.pictureBytes(pictureFormat_);
    if (bytes <= 0)
        return nullptr;
    if (picture_.size() < static_cast<size_t>(bytes))
        picture_.resize(static_cast<size_t>(bytes));
    if (codec_.convert(picture_.data(), static_cast<int64_t>(picture_.size()), pictureFormat_) <= 0)
        return nullptr;
    pictureMade_ = true;
    return picture_.data();
}

void CVideoRender::tellRecorder()
{
    if (MediaRecorder* recorder = client_.currentRecorder())
        recorder->setPictureSize(decodedWidth_, decodedHeight_, colourDepth_);
}

void CVideoRender::refreshCurrentImage()
{
    const int64_t now = nowMs();
    // The client's current image is refreshed at most once per kImageRefreshMs.
    if (now - lastImageMs_ <= kImageRefreshMs)
        return;
    lastImageMs_ = now;
    // Kept by reference: it is copied only when someone reads the current image.
    client_.setCurrentImage(codec_.keepPicture(), decodedWidth_, decodedHeight_, colourDepth_,
                            pictureFormat_);
}

// Decides whether to show or drop a decoded picture and sleeps until its presentation time.
// Pictures that are off the clock are always shown.
CVideoRender::Pacing CVideoRender::pace(const PictureTime& picture, int64_t& sleptMs)
{
    // A picture that came before the stream was synchronised carries the camera's raw time, which
    // the clock cannot judge.
    if (!client_.pacingActive() || !picture.onClock) {
        shownOffClock_ = true;
        return Pacing::Show;
    }
    const int32_t fps = framesPerSecond();
    int64_t diffUs = picture.presentationUs - client_.clock().now();
    // The first on-clock picture after off-clock ones starts an ease-in equal to its earliness,
    // capped at kTooEarlyUs.
    if (shownOffClock_) {
        shownOffClock_ = false;
        easeInUs_ = std::clamp<int64_t>(diffUs, 0, kTooEarlyUs);
    }
    // The ease-in is subtracted from the earliness and shrinks by a fifth of a frame per picture,
    // 8000 us at 25 frames per second.
    if (easeInUs_ > 0 && diffUs <= kTooEarlyUs) {
        diffUs -= easeInUs_;
        easeInUs_ = std::max<int64_t>(0, easeInUs_ - 1000000 / fps / 5);
    }
    if (diffUs <= 0) {
        noteLateness(diffUs, fps);
        const int64_t oneFrameMs = 1000 / fps;
        // A late picture is dropped when it is more than one frame later than the average
        // lateness. At 25 frames per second with an average of -30 ms, the limit is -70 ms, so -80
        // ms drops.
        return diffUs < (expectedDelayMs_ - oneFrameMs) * 1000 ? Pacing::Drop : Pacing::Show;
    }
    decayLateness(fps);
    if (diffUs > kTooEarlyUs)
        return Pacing::Drop; // a broken time stamp: never sleep on it
    // The sleep is shortened by the estimated overshoot and by kSleepShortenUs: with 20000 us
    // early and 2000 us overshoot, 13 ms is requested, and never less than 1 ms.
    if (diffUs > sleepOvershootUs_) {
        int64_t sleepUs = diffUs - sleepOvershootUs_;
        if (sleepUs > kSleepShortenUs)
            sleepUs -= kSleepShortenUs;
        const int64_t requestedMs = std::max<int64_t>(1, sleepUs / 1000);
        const int64_t before = client_.clock().now();
        sleep_(static_cast<int32_t>(requestedMs));
        const int64_t actualUs = client_.clock().now() - before;
        // The overshoot estimate averages its previous value with the latest excess of the actual
        // sleep over the requested one.
        sleepOvershootUs_ = (sleepOvershootUs_ + actualUs - requestedMs * 1000) / 2;
        sleptMs = requestedMs;
    }
    return Pacing::Show;
}

void CVideoRender::RecentLargest::note(int64_t value)
{
    recent_[next_++ % recent_.size()] = value;
}

// Returns the largest of the entries filled so far, or 0 before any.
int64_t CVideoRender::RecentLargest::largest() const
{
    const size_t known = std::min(next_, recent_.size());
    return known == 0 ? 0
                      : *std::max_element(recent_.begin(), recent_.begin() + static_cast<ptrdiff_t>(known));
}

// Keeps a running average lateness in ms whose count wraps back to 1 at fps. With an average of
// -20, a count of 3 and a new -40, it becomes (-60-40)/4 = -25. The first call seeds the average
// directly.
void CVideoRender::noteLateness(int64_t diffUs, int32_t framesPerSecond)
{
    const int64_t lateMs = diffUs / 1000;
    if (expectedDelayMs_ == 0 && expectedDelayCount_ == 0) {
        expectedDelayMs_ = static_cast<int32_t>(lateMs);
        expectedDelayCount_ = 1;
        return;
    }
    const int64_t count = expectedDelayCount_;
    expectedDelayMs_ = static_cast<int32_t>((expectedDelayMs_ * count + lateMs) / (count + 1));
    expectedDelayCount_ = static_cast<int32_t>((count + 1) % framesPerSecond);
    if (expectedDelayCount_ == 0)
        expectedDelayCount_ = 1;
}

// An on-time picture pulls the average toward zero; with 30 and a count of 3 it becomes 30*3/4 =
// 22.
void CVideoRender::decayLateness(int32_t framesPerSecond)
{
    if (expectedDelayMs_ == 0 && expectedDelayCount_ == 0) {
        expectedDelayCount_ = 1;
        return;
    }
    const int64_t count = expectedDelayCount_;
    expectedDelayMs_ = static_cast<int32_t>(expectedDelayMs_ * count / (count + 1));
    expectedDelayCount_ = static_cast<int32_t>((count + 1) % framesPerSecond);
    if (expectedDelayCount_ == 0)
        expectedDelayCount_ = 1;
}

// Raises the threshold at once to a decode time longer than both a frame and the threshold, and
// otherwise moves it halfway toward the decode time: 40 and 20 give 30. A negative elapsed time is
// ignored.
void CVideoRender::adaptRateThreshold(int64_t startMs, int64_t sleptMs)
{
    const int64_t elapsed = nowMs() - startMs - sleptMs;
    if (elapsed < 0)
        return;
    const int32_t rate = client_.frameRate();
    const int64_t oneFrameMs = rate > 0 ? 1000 / rate : 0;
    if (elapsed > oneFrameMs && elapsed > rateThresholdMs_)
        rateThresholdMs_ = static_cast<int32_t>(elapsed);
    else
        rateThresholdMs_ += static_cast<int32_t>((elapsed - rateThresholdMs_) / 2);
}

void CVideoRender::releaseSlot(int32_t index)
{
    Slot& slot = ring_[index];
    slot.size = 0;
    slot.pushTime = 0;
    // The release store hands the slot back to pushFrame, which reads readIndex_ with acquire.
    readIndex_.store((index + 1) % kRingSlots, std::memory_order_release);
}

std::unique_ptr<VideoFrameQueue> makeVideoRender(MediaClient& client)
{
    // Uses the default sleeper.
    return std::make_unique<CVideoRender>(client);
}
