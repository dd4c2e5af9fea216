#include "apps/ActiveX/control/streaming/jitter_estimator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Media times since 1970 in microseconds, on a multiple of 2^32 so the low 32 bits do not wrap.
constexpr int64_t kBase = int64_t{395812} << 32;

struct Payload {
    JitterStream stream;
    int64_t mediaTime; // from kBase
    int64_t arrival;
};

struct JitterCase {
    const char* name;
    int32_t jitterBufTimeMs;
    std::vector<Payload> payloads;
    int32_t estimateMs;
};

TEST(JitterEstimatorTest, SkewOfTheAudioPayloadClosestToTheVideoReference)
{
    // The video stream is ahead (media time 20 ms, arrived at 50 ms) and becomes the reference;
    // audio at media times 10, 30, 50 ms: 30 ms is the closest, and it arrived 45 ms after the
    // reference for 10 ms of media time, a skew of 35 ms.
    const std::vector<Payload> script = {
        {JitterStream::Audio, 0, 0},
        {JitterStream::Video, 20000, 50000},
        {JitterStream::Audio, 10000, 40000},
        {JitterStream::Video, 60000, 60000}, // the reference stream itself is not compared
        {JitterStream::Audio, 30000, 95000},
        {JitterStream::Audio, 50000, 110000},
    };
    const JitterCase cases[] = {
        {"estimated", 150, script, 35},
        {"off while JitterBufTime is 0", 0, script, 0},
    };
    for (const JitterCase& c : cases) {
        SCOPED_TRACE(c.name);
        StreamReception audio;
        StreamReception video;
        audio.synchronised = 1;
        video.synchronised = 1;
        JitterEstimator estimator;
        for (const Payload& payload : c.payloads) {
            StreamReception& own = payload.stream == JitterStream::Audio ? audio : video;
            estimator.onPayload(payload.stream, kBase + payload.mediaTime, c.jitterBufTimeMs, audio, video);
            own.lastMediaTime = kBase + payload.mediaTime;
            own.lastArrival = kBase + payload.arrival;
        }
        EXPECT_EQ(estimator.estimatedMs(), c.estimateMs);
    }
}

TEST(JitterEstimatorTest, NothingUntilBothStreamsAreSynchronised)
{
    StreamReception audio;
    StreamReception video;
    audio.synchronised = 1;
    audio.lastMediaTime = kBase;
    video.lastMediaTime = kBase + 20000;
    JitterEstimator estimator;
    for (int64_t t : {10000, 30000, 50000})
        estimator.onPayload(JitterStream::Audio, kBase + t, 150, audio, video);
    EXPECT_EQ(estimator.estimatedMs(), 0);
}

} // namespace
