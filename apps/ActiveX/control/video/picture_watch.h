#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

// Tells when a tile has gone without a new picture for longer than its camera makes it wait, and
// when that loss of pictures ends. How long a tile may wait follows the camera: three of its
// picture intervals (the median of the last few between pictures that arrived, shown or not), and
// at least 3 s, so that neither a lost picture nor a slow camera passes for a loss. Until two
// pictures have arrived the interval is unknown and no loss begins after a shown picture.
// A loss goes on across a reconnect of the stream and ends with the next picture shown.
// Threads: arrived on the streaming thread, streamStarted while no stream runs, the rest on the
// decode thread.
class PictureWatch {
public:
    static constexpr int64_t kMinStaleUs = 3'000'000;
    static constexpr int64_t kStaleIntervals = 3;

    // A stream starts: the time without pictures counts from now, unless a loss goes on. After
    // forget (the host stopped the stream, it may show another camera) everything starts afresh.
    void streamStarted(int64_t nowUs);
    void forget() { forgetWanted_ = true; }
    // A picture arrived, whether or not it can be shown.
    void arrived(int64_t nowUs);
    // A picture was shown: how long the tile was without pictures when this ends a loss.
    std::optional<int64_t> shown(int64_t nowUs);
    // A picture came that the tile does not decode by choice (in the background, key frames only):
    // the stream counts as live, unless its pictures are lost already.
    void skipped(int64_t nowUs);
    // True once when a loss begins: the tile has been without a picture for staleUs().
    bool lossBegins(int64_t nowUs);
    bool inLoss() const { return inLoss_; }
    int64_t staleUs() const;

private:
    static constexpr size_t kIntervals = 5;

    // Streaming thread.
    std::array<int64_t, kIntervals> intervals_{};
    size_t intervalCount_ = 0;
    int64_t lastArrivalUs_ = 0;
    std::atomic<int64_t> intervalUs_{0}; // 0: unknown
    // Decode thread.
    int64_t withoutSinceUs_ = 0; // the last picture shown, or the stream's start
    bool inLoss_ = false;
    std::atomic<bool> forgetWanted_{false};
};
