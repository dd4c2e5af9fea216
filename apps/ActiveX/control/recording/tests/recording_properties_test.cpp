// The recording's time line and its sound track fed thousands of random cameras (seeded): pictures at
// any rate, reordered or not, sound whose clock drifts or pauses, a network that delays and bunches
// what it carries, clocks that step either way. What must hold whatever comes: placed times never go
// back, no picture lies further ahead of its arrival than the step rule allows, no silence stands
// for more than the sound that was missing, and the sound stays with the pictures.
#include "apps/ActiveX/control/recording/recorded_sound.h"
#include "apps/ActiveX/control/recording/recording_timeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kNetworkUs = 20'000;
constexpr int64_t kPieceUs = 20'000;
constexpr int32_t kRate = 8000;

struct Camera {
    int64_t lengthUs;
    int64_t intervalUs;
    int64_t bFrames;
    int64_t jitterUs;
    int64_t soundPpm;
    int64_t stepAtUs;
    int64_t stepUs; // the camera's clock, both media
    int64_t soundLostFromUs;
    int64_t soundLostForUs;
};

Camera randomCamera(std::mt19937& random)
{
    const auto uniform = [&](int64_t from, int64_t to) {
        return std::uniform_int_distribution<int64_t>(from, to)(random);
    };
    const int64_t steps[] = {
        0, 0, 300'000, -300'000, 2 * kSecond, -5 * kSecond, 600 * kSecond, 365 * 86400 * kSecond};
    Camera camera;
    camera.intervalUs = uniform(0, 4) == 0 ? uniform(1, 5) * kSecond : uniform(33'000, 100'000);
    camera.lengthUs = std::max<int64_t>(10 * kSecond, 4 * camera.intervalUs);
    camera.bFrames = camera.intervalUs < kSecond ? uniform(0, 2) : 0;
    camera.jitterUs = uniform(0, 2) == 0 ? 300'000 : uniform(0, 10'000);
    camera.soundPpm = uniform(-2000, 2000);
    camera.stepAtUs = uniform(0, camera.lengthUs);
    camera.stepUs = steps[uniform(0, std::size(steps) - 1)];
    camera.soundLostFromUs = uniform(0, camera.lengthUs);
    camera.soundLostForUs = uniform(0, 1) ? uniform(20'000, 3 * kSecond) : 0;
    return camera;
}

// A sample of either medium in the order it arrives.
struct Arrival {
    bool sound;
    int64_t takenUs; // the true time the camera took it
    int64_t cameraUs;
    int64_t arrivalUs;
    RecordingTimeline::Picture kind = RecordingTimeline::Picture::Reference;
};

// Each medium's packets keep their order on the way: a late one holds back those behind it.
std::vector<Arrival> stream(const Camera& camera, std::mt19937& random)
{
    std::uniform_int_distribution<int64_t> jitterOf(0, camera.jitterUs);
    int64_t lastPictureArrivalUs = 0, lastSoundArrivalUs = 0;
    const auto arrive = [&](int64_t sentUs, int64_t& lastUs) {
        lastUs = std::max(lastUs, sentUs + kNetworkUs + jitterOf(random));
        return lastUs;
    };
    const auto cameraTime = [&](int64_t takenUs) {
        return 1'700'000'000 * kSecond + takenUs + (takenUs >= camera.stepAtUs ? camera.stepUs : 0);
    };
    std::vector<Arrival> arrivals;
    // Pictures: each reference picture sent when taken, the pictures shown ahead of it right after.
    const int64_t group = camera.bFrames + 1;
    int64_t sentUs = 0;
    for (int64_t reference = 0; reference * camera.intervalUs < camera.lengthUs; reference += group) {
        for (int64_t k = 0; k < (reference == 0 ? 1 : group); ++k) {
            const int64_t shown = k == 0 ? reference : reference - group + k;
            const int64_t takenUs = shown * camera.intervalUs;
            sentUs = std::max(sentUs + 1000, reference * camera.intervalUs);
            const auto kind = shown % (25 * group) == 0 ? RecordingTimeline::Picture::Key
                              : k == 0                  ? RecordingTimeline::Picture::Reference
                                                        : RecordingTimeline::Picture::ShownAhead;
            arrivals.push_back(
                {false, takenUs, cameraTime(takenUs), arrive(sentUs, lastPictureArrivalUs), kind});
        }
    }
    // Sound in pieces of 20 ms of its own clock.
    for (int64_t piece = 0;; ++piece) {
        const int64_t takenUs = piece * kPieceUs * 1'000'000 / (1'000'000 + camera.soundPpm);
        if (takenUs >= camera.lengthUs)
            break;
        if (takenUs >= camera.soundLostFromUs && takenUs < camera.soundLostFromUs + camera.soundLostForUs)
            continue;
        arrivals.push_back(
            {true, takenUs,
             cameraTime(0) + piece * kPieceUs + (takenUs >= camera.stepAtUs ? camera.stepUs : 0),
             arrive(takenUs + kPieceUs, lastSoundArrivalUs)});
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const Arrival& a, const Arrival& b) { return a.arrivalUs < b.arrivalUs; });
    return arrivals;
}

TEST(RecordingProperties, HoldForThousandsOfRandomCameras)
{
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        std::mt19937 random(seed);
        const Camera camera = randomCamera(random);
        const std::vector<Arrival> arrivals = stream(camera, random);
        SCOPED_TRACE("seed " + std::to_string(seed) + ": a picture every " +
                     std::to_string(camera.intervalUs) + " us, " + std::to_string(camera.bFrames) +
                     " B-pictures, jitter " + std::to_string(camera.jitterUs) + " us, step " +
                     std::to_string(camera.stepUs) + " us at " + std::to_string(camera.stepAtUs) +
                     " us, sound " + std::to_string(camera.soundPpm) + " ppm, lost " +
                     std::to_string(camera.soundLostForUs) + " us");
        RecordingTimeline timeline(100'000);
        SoundTrackPosition sound;
        bool soundStarted = false;
        int64_t firstOffsetUs = 0;
        bool firstPlaced = false;
        int64_t highestReferenceUs = INT64_MIN;
        int64_t lastSoundUs = INT64_MIN;
        int64_t pictureOffsetUs = 0, soundOffsetUs = 0; // placed less taken, the latest
        int64_t lastSoundTakenEndUs = 0;
        int64_t worstAheadUs = 0;
        int64_t worstSilenceUs = 0;
        for (const Arrival& arrival : arrivals) {
            const int64_t placedUs =
                arrival.sound ? timeline.placeSound(arrival.cameraUs, arrival.arrivalUs, kPieceUs)
                              : timeline.placePicture(arrival.cameraUs, arrival.arrivalUs, arrival.kind);
            if (!firstPlaced) {
                firstPlaced = true;
                firstOffsetUs = placedUs - arrival.takenUs;
            }
            // How far ahead of where its arrival puts it, against the first sample.
            worstAheadUs = std::max(worstAheadUs,
                                    placedUs - firstOffsetUs - (arrival.arrivalUs - kNetworkUs - kPieceUs));
            if (!arrival.sound) {
                if (placedUs >= highestReferenceUs || camera.bFrames == 0) {
                    ASSERT_GE(placedUs, highestReferenceUs) << "a picture went back";
                    highestReferenceUs = placedUs;
                }
                pictureOffsetUs = placedUs - arrival.takenUs;
                continue;
            }
            ASSERT_GT(placedUs, lastSoundUs) << "sound went back";
            lastSoundUs = placedUs;
            soundOffsetUs = placedUs - arrival.takenUs;
            if (!soundStarted) {
                soundStarted = true;
                sound.start(placedUs, kRate);
            }
            const SoundTrackPosition::Placement placement =
                sound.place(placedUs, kPieceUs * kRate / kSecond, true);
            // The silence before a piece stands for the sound that was missing, and for as much as
            // a sample may come early while the time line learns how late they come.
            const int64_t silenceUs = placement.silence * kSecond / kRate;
            const int64_t missingUs = std::max<int64_t>(arrival.takenUs - lastSoundTakenEndUs, 0);
            worstSilenceUs = std::max(worstSilenceUs, silenceUs - missingUs);
            lastSoundTakenEndUs = arrival.takenUs + kPieceUs;
            sound.advance(placement.silence + placement.length);
        }
        const int64_t slackUs = RecordingTimeline::kLearningAheadUs + camera.jitterUs +
                                camera.intervalUs * (2 + camera.bFrames) + std::llabs(camera.soundPpm) * 20;
        EXPECT_LE(worstAheadUs, slackUs) << "a sample ahead of its arrival";
        EXPECT_LE(worstSilenceUs, slackUs) << "silence for sound that came";
        // Each step of a track is taken out by its arrival, a little off; the sound's clock drifts.
        EXPECT_LE(std::llabs(soundOffsetUs - pictureOffsetUs),
                  2 * slackUs + std::llabs(camera.soundPpm) * camera.lengthUs / kSecond)
            << "the sound away from the pictures";
    }
}

} // namespace
