#pragma once

#include "apps/ActiveX/control/streaming/client_ports.h"
#include "apps/ActiveX/control/video/decoded_picture.h"
#include "apps/ActiveX/control/video/ffmpeg_codec.h"
#include "apps/ActiveX/control/video/picture_watch.h"
#include "platform/base/thread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class MediaClient;

// The decode-and-pacing queue of one stream (CVideoRender): the streaming thread pushes access
// units into a ring of 30 slots; one thread takes them out in order, decides per frame whether to
// decode it at all (decoding mode, background, a broken reference chain, a rate limit), decodes
// it into the layout of the current renderer, refreshes the client's current image at most every
// 200 ms, paces the picture against the client's clock, drops pictures far too early or too
// late, and hands every n-th remaining picture (n the render-FPS factor) to the client's draw step.
// A reordering camera's pictures come out of the decoder some units later, in presentation order:
// each is shown at its own time, the camera's time of its picture on the client's clock.
// A tile left without a picture it can show for longer than its camera makes it wait (PictureWatch)
// shows none, says so, and the host is told when that loss of pictures begins and ends.
class CVideoRender : public VideoFrameQueue, private DecodedPicture {
public:
    static constexpr int32_t kRingSlots = 30;
    static constexpr int32_t kImageRefreshMs = 200;
    static constexpr int64_t kTooEarlyUs = 500000;

    // Sleeps the decode thread for whole milliseconds (tests make it advance their clock).
    using Sleeper = std::function<void(int32_t ms)>;

    explicit CVideoRender(MediaClient& client, Sleeper sleep = {});
    ~CVideoRender() override;
    CVideoRender(const CVideoRender&) = delete;
    CVideoRender& operator=(const CVideoRender&) = delete;

    // Reads the viewer window's colour depth (24 or 32, else false and nothing starts), resets
    // the per-stream state and starts.
    bool init() override;
    // Waits for the thread and closes the codec.
    void stop() override;
    void pushFrame(const uint8_t* data, int32_t size, int64_t presentationUs, int64_t mediaUs, int32_t nonKey,
                   int32_t startOffset) override;
    void pictureLost() override;
    void forgetPictureLoss() override { watch_.forget(); }
    int32_t decodedWidth() const override { return decodedWidth_; }
    int32_t decodedHeight() const override { return decodedHeight_; }

    int32_t colourDepth() const { return colourDepth_; }
    int32_t rowPitch() const { return rowPitch_; }
    // Running mean of how late pictures are, in milliseconds (negative: late).
    int32_t expectedRenderDelay() const override { return expectedDelayMs_; }
    int32_t pixelAt(int32_t x, int32_t y) const override;
    // The bytes the ring's slots keep for frames; read while no frame is pushed.
    size_t ringBytes() const;
    // Pictures that reached the draw decision since the stream started.
    uint32_t drawnCount() const override { return drawnCount_; }

    // Without a thread, for tests that step the loop themselves: what init() does before it
    // starts the thread. False when the depth or the codec does not suit.
    bool prepare();
    // One pass of the decode loop. The thread runs it while running.
    void runOnce();

private:
    struct Slot {
        std::vector<uint8_t> data; // reused; see fitFreeSlot
        int32_t size = 0;
        int64_t pushTime = 0;
        int64_t presentationUs = 0;
        int64_t mediaUs = 0;
        int32_t nonKey = 0;
        int32_t startOffset = 0;
        bool onClock = false; // pushed while pictures were paced: its time is on the client's clock
    };
    // When a picture is to be shown, and whether that is on the client's clock (see Slot::onClock).
    struct PictureTime {
        int64_t presentationUs = 0;
        bool onClock = false;
    };
    enum class Decoded { Picture, NoPicture, Failed, Concealed, Skipped };
    // Why a frame is not decoded: by choice (in the background, a decoding mode), or because the
    // reference chain is broken until the next key frame.
    enum class Skip { No, ByChoice, ForKeyFrame };
    // Why frames gave no picture to show since the last one: none came, the decoder refused one or
    // found it damaged, packets were lost on the way, or frames came faster than they were decoded.
    enum class Undecodable { None, Refused, Damaged, Lost, Overrun };
    enum class Pacing { Show, Drop };

    // The picture of the last decode, for the draw step.
    int32_t format() const override { return pictureFormat_; }
    platform::media::SurfacePicture planes() override;
    uint8_t* bytes() override;
    // bytes() with the picture lock held.
    uint8_t* makePicture();

    void loop();
    Skip shouldSkip(const Slot& slot, bool& keepKeyWait);
    // Any thread: the first since the last picture shown tells why pictures are missing.
    void noteUndecodable(Undecodable why);
    // Decode thread: clears the tile and tells why, once, when it went without a picture for too long.
    void judgeStalePicture();
    // Decode thread: a picture is shown; ends a loss of pictures.
    void notePictureShown();
    Decoded decodeFrame(const Slot& slot);
    // A key frame the decoder cannot read whole may find it in a state that damage left behind (an
    // H.263 decoder keeps the options a garbled picture header named, and every picture after it
    // fails): the decoder starts afresh and takes the key frame again, at most once a second.
    // Error when it may not yet.
    FFMPEGCodec::DecodeStatus decodeAfresh(const Slot& slot);
    // When the picture the last decode gave is to be shown: the slot's time, unless the decoder
    // reorders and gave a picture of an earlier unit.
    PictureTime decodedPictureTime(const Slot& slot) const;
    void tellRecorder();
    void refreshCurrentImage();
    Pacing pace(const PictureTime& picture, int64_t& sleptMs);
    void noteLateness(int64_t diffUs, int32_t framesPerSecond);
    void decayLateness(int32_t framesPerSecond);
    void adaptRateThreshold(int64_t startMs, int64_t sleptMs);
    void releaseSlot(int32_t index);
    // Streaming thread: gives slot write the smallest buffer, its own or a free slot's, that holds
    // bytes; failing that, the largest of them grows. So large frames (key frames) keep as many
    // large buffers as were ever queued at once, not one in every slot they passed, nor one more
    // for every frame larger than those before it, and small frames leave large buffers free.
    void fitFreeSlot(int32_t write, int32_t read, size_t bytes);
    // Streaming thread: frees the buffers of free slots, largest first, beyond what the deepest
    // queue of the last 30 to 60 seconds needed, so that a burst does not keep its buffers for
    // good. Freeing the smallest would keep the largest of every burst, and the buffers would grow.
    void releaseSpareBuffers(int32_t write, int32_t read);
    int64_t nowMs() const;
    int32_t framesPerSecond() const;

    MediaClient& client_;
    Sleeper sleep_;
    FFMPEGCodec codec_;
    // The last picture: written by the decode thread, read by pixelAt under the lock.
    mutable std::mutex pictureLock_;
    std::vector<uint8_t> picture_; // decoded picture in the renderer's layout; grows only
    int32_t pictureFormat_ = 0;    // layout of picture_
    bool pictureMade_ = false;     // picture_ holds the last decode; else its planes are the decoder's
    platform::media::SurfacePicture decoderPlanes_;
    bool planesValid_ = false; // decoderPlanes_ hold the last decode
    int32_t width_ = 800;      // size the painter and buffer were opened for
    int32_t height_ = 600;
    std::atomic<int32_t> colourDepth_{0};
    int64_t lastImageMs_ = 0; // of the last current-image refresh
    int32_t rateThresholdMs_ = 0;
    int64_t lastShownUs_ = 0;
    std::atomic<bool> waitingForKey_{false}; // the ring overflowed (streaming thread)
    bool keyWait_ = false;                   // the reference chain is broken (decode thread)
    int32_t keySkipCounter_ = 0;
    std::atomic<uint32_t> drawnCount_{0};
    std::atomic<int32_t> rowPitch_{0};
    std::atomic<int32_t> decodedWidth_{0};
    std::atomic<int32_t> decodedHeight_{0};
    int64_t sleepOvershootUs_ = 0;
    // Once pictures were shown as they came, the first ones on the clock would all wait out the
    // presentation delay at once, a pause in the picture: they ease into it instead, this much
    // less early each, less a fifth of a frame interval per picture (decode thread).
    bool shownOffClock_ = false;
    int64_t easeInUs_ = 0;
    std::atomic<int32_t> expectedDelayMs_{0};
    int32_t expectedDelayCount_ = 0;
    PictureWatch watch_;
    std::atomic<Undecodable> undecodableWhy_{Undecodable::None};

    // The deepest the ring's queue was, in frames, over the last 30 to 60 seconds.
    class RecentDepth {
    public:
        void note(int32_t depth, int64_t nowUs);
        int32_t deepest() const { return std::max(current_, previous_); }

    private:
        static constexpr int64_t kWindowUs = 30'000'000;
        int64_t windowStartUs_ = 0;
        int32_t current_ = 0;
        int32_t previous_ = 0;
    };
    // The largest of the last values noted.
    class RecentLargest {
    public:
        void note(int64_t value);
        int64_t largest() const;
        void reset() { next_ = 0; }

    private:
        std::array<int64_t, 16> recent_{};
        size_t next_ = 0;
    };
    // Buffers kept beyond the deepest recent queue, for a queue a little deeper still.
    static constexpr int32_t kSpareBuffers = 2;

    std::array<Slot, kRingSlots> ring_;
    // Decode thread. The camera's times of the last units decoded, for the pictures the decoder
    // gives back later (more than it ever holds: 16 pictures), with whether they are on the clock.
    struct DecodedUnit {
        int64_t mediaUs = 0;
        bool onClock = false;
    };
    std::array<DecodedUnit, 32> decodedUnits_;
    size_t nextDecodedUnit_ = 0;
    // How far ahead of the camera's time the last units on the clock are due. A reordering camera
    // sends a picture later than the pictures shown after it, so its unit is due later for its
    // time: the largest keeps every picture of the stream at or after its unit's time.
    RecentLargest unitLeads_;
    static constexpr int64_t kRestartEveryUs = 1'000'000;
    int64_t lastRestartUs_ = 0; // of the decoder, by decodeAfresh
    RecentDepth recentDepth_; // streaming thread
    std::atomic<int32_t> readIndex_{0};
    std::atomic<int32_t> writeIndex_{0};
    std::atomic<int32_t> runState_{0}; // 1 running, 0 stop requested, 2 loop finished
    std::unique_ptr<platform::Thread> thread_;
};

// The maker MediaClient uses for its decode-and-pacing queue.
std::unique_ptr<VideoFrameQueue> makeVideoRender(MediaClient& client);
