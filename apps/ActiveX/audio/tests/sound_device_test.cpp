/*
 * Tests drive CSoundDevice through fakes whose effects all land in one Journal under one mutex.
 * FakeDevice records each write, stamped with the owner's clock, and counts resets. FakeOwner
 * supplies the codec, the clock and the pacing flags, keeps what it is given to record, and can
 * stall the playback thread inside recordAudio at a chosen block. The fixture's pacing wait
 * advances the owner's clock instead of sleeping, so every wait and every write time is exact.
 * Each test puts blocks, then waits on the journal's condition variable for the playback thread's
 * effects before checking them.
 */
#include "apps/ActiveX/audio/sound_device.h"

#include "apps/ActiveX/audio/audio_codec_id.h"
#include "apps/ActiveX/audio/g711.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// What the fake device and owner saw, under one lock.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> written;  // blocks given to the device
    std::vector<int64_t> writtenAt;    // the client's clock at each write
    std::vector<std::string> offered;  // OnNewAudioFrame
    std::vector<std::string> recorded; // blocks given to the recorder
    std::vector<int64_t> recordedUs;   // and their arrival times
    std::vector<int64_t> sleeps;       // pacing waits, ms
    int resets = 0;
    bool holdResets = false; // a reset keeps the device busy until cleared

    // The predicate runs under the journal's mutex, so it may read the fields directly. After 10 s
    // it returns false, so the test's assertion fails instead of hanging.
    template <typename Done> bool waitFor(Done done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), done);
    }
};

class FakeDevice final : public platform::media::PcmPlayback {
public:
    FakeDevice(Journal& journal, std::function<int64_t()> now) : journal_(journal), now_(std::move(now)) {}
    bool write(const uint8_t* data, size_t bytes) override
    {
        std::lock_guard lock(journal_.mutex);
        journal_.written.emplace_back(reinterpret_cast<const char*>(data), bytes);
        journal_.writtenAt.push_back(now_());
        journal_.changed.notify_all();
        return true;
    }
    int64_t queuedFrames() override { return 0; }
    // Counts the reset and wakes waiters before blocking, so a test sees the reset begin while
    // holdResets keeps the device busy.
    bool reset() override
    {
        std::unique_lock lock(journal_.mutex);
        ++journal_.resets;
        journal_.changed.notify_all();
        journal_.changed.wait(lock, [this] { return !journal_.holdResets; });
        return true;
    }

private:
    Journal& journal_;
    std::function<int64_t()> now_;
};

// The streaming client as the device sees it, with a clock that moves only when the test or a
// pacing wait moves it.
class FakeOwner final : public SoundDeviceOwner {
public:
    explicit FakeOwner(Journal& journal) : journal_(journal) {}

    int32_t audioCodecId() const override { return codec; }
    // Blocks while hold is set or once holdAt blocks are recorded. With holdAt 1 the thread stops
    // here with the first block; raising holdAt to 3 lets it run until the third is recorded.
    void recordAudio(const uint8_t* data, int32_t bytes, int64_t timeUs, bool, int64_t) override
    {
        std::unique_lock lock(journal_.mutex);
        journal_.recorded.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(bytes));
        journal_.recordedUs.push_back(timeUs);
        journal_.changed.notify_all();
        // A held playback thread keeps its slot until the test lets it go.
        journal_.changed.wait(lock, [this] { return !hold && journal_.recorded.size() < holdAt; });
    }
    // The clock counts microseconds and starts at 10^9.
    int64_t clockNow() const override { return now; }
    bool pacingActive() const override { return paced; }
    bool audioFramesWanted() const override { return framesWanted; }
    // onOffer runs after the lock is released, so a handler may take the journal's lock and close
    // the device.
    void offerAudioFrame(const WaveHeader& header) override
    {
        {
            std::lock_guard lock(journal_.mutex);
            journal_.offered.emplace_back(reinterpret_cast<const char*>(header.data), header.bytes);
            journal_.changed.notify_all();
        }
        if (onOffer)
            onOffer();
    }
    void release()
    {
        std::lock_guard lock(journal_.mutex);
        hold = false;
        journal_.changed.notify_all();
    }

    // These are atomic because the playback thread reads them while the test changes them.
    std::atomic<int32_t> codec{kAudioL16};
    std::atomic<int64_t> now{1000000000};
    std::atomic<bool> paced{true};
    std::atomic<bool> framesWanted{false};
    bool hold = false;                                  // under the journal's lock
    size_t holdAt = std::numeric_limits<size_t>::max(); // hold once this many blocks were taken
    std::function<void()> onOffer;

private:
    Journal& journal_;
};

class SoundDeviceTest : public ::testing::Test {
protected:
    // The services, in order, are the device count, the device factory and the pacing wait. The
    // factory notes the channels and rate it was asked for. The wait adds ms × 1000 to the owner's
    // clock and logs ms, so a 290 ms wait moves the clock by 290000 µs.
    SoundDeviceServices services()
    {
        return {[] { return 1; },
                [this](int channels, int rate) {
                    opened_ = {channels, rate};
                    return std::make_unique<FakeDevice>(journal_, [this] { return owner_.now.load(); });
                },
                [this](int64_t ms) {
                    owner_.now += ms * 1000;
                    std::lock_guard lock(journal_.mutex);
                    journal_.sleeps.push_back(ms);
                    journal_.changed.notify_all();
                }};
    }
    void open(int channels = 1, int rate = 8000)
    {
        device_ = std::make_unique<CSoundDevice>(owner_, services());
        ASSERT_EQ(device_->open(channels, rate), CSoundDevice::kOpened);
    }
    // A block of linear PCM whose samples all carry its number.
    static std::string block(int number, size_t bytes = 320)
    {
        std::vector<int16_t> samples(bytes / 2, static_cast<int16_t>(number));
        return {reinterpret_cast<const char*>(samples.data()), bytes};
    }
    // The arrival time is split into whole seconds and microseconds: 7020000 becomes 7 and 20000.
    int32_t put(const std::string& bytes, int64_t playoutUs, int64_t arrivalUs = 5000000,
                bool recorded = false)
    {
        return device_->putAudioFrame(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      static_cast<int32_t>(bytes.size()), playoutUs,
                                      static_cast<int32_t>(arrivalUs / 1000000),
                                      static_cast<int32_t>(arrivalUs % 1000000), true, recorded);
    }
    // Waits until the playback thread has taken count blocks to the recorder (every block not
    // recorded by the stream goes there, played or not).
    bool waitForTaken(size_t count)
    {
        return journal_.waitFor([&] { return journal_.recorded.size() >= count; });
    }
    // These accessors copy under the lock, because the playback thread appends concurrently.
    std::vector<std::string> written()
    {
        std::lock_guard lock(journal_.mutex);
        return journal_.written;
    }
    std::vector<int64_t> sleeps()
    {
        std::lock_guard lock(journal_.mutex);
        return journal_.sleeps;
    }
    int resets()
    {
        std::lock_guard lock(journal_.mutex);
        return journal_.resets;
    }

    // The order matters: the owner refers to a journal that already exists, and device_, declared
    // last, is destroyed before the fakes it calls.
    Journal journal_;
    FakeOwner owner_{journal_};
    std::pair<int, int> opened_;
    std::unique_ptr<CSoundDevice> device_;
};

// No device gives kNoDevice, and a factory returning null gives kOpenFailed. A good open passes
// channels and rate to the factory unchanged.
TEST_F(SoundDeviceTest, OpenReportsAMissingOrRefusingDevice)
{
    SoundDeviceServices none = services();
    none.deviceCount = [] { return 0; };
    EXPECT_EQ(CSoundDevice(owner_, none).open(1, 8000), CSoundDevice::kNoDevice);
    SoundDeviceServices refusing = services();
    refusing.openDevice = [](int, int) { return nullptr; };
    EXPECT_EQ(CSoundDevice(owner_, refusing).open(1, 8000), CSoundDevice::kOpenFailed);
    open(1, 16000);
    EXPECT_EQ(opened_, std::make_pair(1, 16000));
}

// Edge cases of pacing against the client's clock. Every block is 20 ms of 8 kHz mono.
TEST_F(SoundDeviceTest, ABlockAFewHundredMillisecondsEarlyWaitsUntil10MillisecondsBeforeItsTime)
{
    open();
    const int64_t start = owner_.now;
    // Due 300 ms ahead, the block waits 290 ms. Because the fake wait moves the clock, the write
    // is stamped start + 290000 µs.
    ASSERT_EQ(put(block(1), start + 300000), 0);
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 1; }));
    EXPECT_EQ(sleeps(), std::vector<int64_t>{290});
    EXPECT_EQ(journal_.writtenAt[0], start + 290000);
}

TEST_F(SoundDeviceTest, BlocksFarTooEarlyAreSkippedAndTheTenthInARowResetsTheDevice)
{
    open();
    // Blocks 600 ms ahead go to the recorder but are never written or waited for. Nine in a row
    // are only skipped; the tenth resets the device.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(put(block(i), owner_.now + 600000), 0);
    ASSERT_TRUE(waitForTaken(9));
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(resets(), 0);
    ASSERT_EQ(put(block(9), owner_.now + 600000), 0);
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.resets == 1; }));
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(sleeps().empty());
}

TEST_F(SoundDeviceTest, BlocksThatAResetDropsStillReachTheRecorder)
{
    open();
    {
        std::lock_guard lock(journal_.mutex);
        // hold stops the playback thread in recordAudio with block 0, so blocks 1 to 14 queue
        // behind it. Block 14's arrival, 5 s + 14 × 20 ms = 5280000 µs, reaches the recorder
        // unchanged.
        owner_.hold = true;
    }
    // The stream's clock has jumped: every block is far too early, and the tenth resets the
    // device while five more wait in the ring.
    put(block(0), owner_.now + 600000, 5000000);
    ASSERT_TRUE(waitForTaken(1));
    for (int i = 1; i < 15; ++i)
        ASSERT_EQ(put(block(i), owner_.now + 600000, 5000000 + i * 20000), 0);
    owner_.release();
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.resets == 1 && journal_.recorded.size() == 15; }));
    std::vector<std::string> expected;
    for (int i = 0; i < 15; ++i)
        expected.push_back(block(i));
    std::lock_guard lock(journal_.mutex);
    EXPECT_EQ(journal_.recorded, expected) << "each once, in order";
    EXPECT_EQ(journal_.recordedUs.back(), 5000000 + 14 * 20000);
}

TEST_F(SoundDeviceTest, ARunOfBlocksLaterThanUsualResetsTheDevice)
{
    open();
    // Five blocks due now are played. Of the ten due 500 ms in the past, nine are written and the
    // tenth resets instead, making 14 writes in all; the delay estimate then drops below −100 ms.
    for (int i = 0; i < 5; ++i)
        put(block(i), owner_.now);
    ASSERT_TRUE(waitForTaken(5));
    // Half a second later than the blocks so far: the tenth such block in a row resets.
    for (int i = 5; i < 15; ++i)
        put(block(i), owner_.now - 500000);
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.resets == 1; }));
    EXPECT_EQ(written().size(), 14u);
    EXPECT_LT(device_->expectedPlayDelayMs(), -100);
}

TEST_F(SoundDeviceTest, WithoutPacingEveryBlockPlaysAtOnce)
{
    owner_.paced = false;
    open();
    // Odd blocks are 600 ms early and even ones 600 ms late. With pacing off, none of them waits,
    // is skipped or causes a reset.
    for (int i = 0; i < 12; ++i)
        put(block(i), owner_.now + (i % 2 ? 600000 : -600000));
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 12; }));
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(resets(), 0);
    EXPECT_EQ(written()[11], block(11));
}

TEST_F(SoundDeviceTest, ABlockQueuedBeforeSynchronisationPlaysUnpacedWhenTakenAfterIt)
{
    owner_.paced = false;
    owner_.hold = true;
    open();
    put(block(0), 0);
    ASSERT_TRUE(waitForTaken(1));       // the playback thread holds block 0
    // Block 1 is put while pacing is off, and pacing is turned on only once it is queued. It still
    // plays unpaced, though the clock says it is 600 ms early.
    put(block(1), owner_.now + 600000); // the camera's raw time, not a time on the client's clock
    owner_.paced = true;
    owner_.release();
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 2; }));
    EXPECT_TRUE(sleeps().empty());
    EXPECT_EQ(resets(), 0);
}

TEST_F(SoundDeviceTest, TheRingTakes29BlocksAndRefusesMoreWithoutDisturbingThem)
{
    owner_.hold = true;
    owner_.paced = false;
    open();
    ASSERT_EQ(put(block(0), 0), 0);
    ASSERT_TRUE(waitForTaken(1)); // the playback thread holds slot 0
    // Block 0 sits with the stalled playback thread and blocks 1 to 28 fill the remaining slots,
    // so block 29 is refused with −1. Once released, all 29 play in order.
    for (int i = 1; i < 29; ++i)
        ASSERT_EQ(put(block(i), 0), 0) << i;
    EXPECT_EQ(put(block(29), 0), -1);
    owner_.release();
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 29; }));
    const std::vector<std::string> blocks = written();
    for (int i = 0; i < 29; ++i)
        EXPECT_EQ(blocks[static_cast<size_t>(i)], block(i)) << i;
}

TEST_F(SoundDeviceTest, LongLinearPcmIsSplitOverSlotsEachStampedWhereItStarts)
{
    struct SplitCase {
        int channels;
        int64_t pieceMs; // of a 1920-byte piece
    };
    for (const SplitCase c : {SplitCase{1, 120}, SplitCase{2, 60}}) {
        SCOPED_TRACE(c.channels);
        journal_.sleeps.clear();
        journal_.written.clear();
        open(c.channels, 8000);
        std::string pcm;
        // 2000 two-byte samples are 4000 bytes, cut into 1920 + 1920 + 160. A 1920-byte piece is
        // 960 samples: 120 ms mono or 60 ms stereo at 8 kHz. After the first 290 ms wait, each
        // next piece waits the length of the piece before it.
        for (int i = 0; i < 2000; ++i)
            pcm += block(i, 2);
        ASSERT_EQ(put(pcm, owner_.now + 300000), 0);
        ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 3; }));
        const std::vector<std::string> pieces = written();
        EXPECT_EQ(pieces[0].size(), 1920u);
        EXPECT_EQ(pieces[0] + pieces[1] + pieces[2], pcm);
        EXPECT_EQ(sleeps(), (std::vector<int64_t>{290, c.pieceMs, c.pieceMs}));
        device_.reset();
    }
}

TEST_F(SoundDeviceTest, ABlockShorterThanAMillisecondPlaysUnpaced)
{
    open();
    // 8 bytes are four samples, half a millisecond at 8 kHz. Though due 600 ms ahead, which would
    // get a longer block skipped, it plays without a wait.
    ASSERT_EQ(put(block(1, 8), owner_.now + 600000), 0);
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 1; }));
    EXPECT_TRUE(sleeps().empty());
}

TEST_F(SoundDeviceTest, SpeechFramesAreDecodedWithTheStreamsCodecFromItsFirstFrameOn)
{
    owner_.paced = false;
    open();
    const std::string coded(160, '\x2A');
    // The codec is read from the owner per frame. 160 bytes of G.711 decode to 160 samples, 320
    // bytes: the first frame under A-law and the second under µ-law, each checked against its
    // expansion table.
    owner_.codec = kAudioPcma;
    ASSERT_EQ(put(coded, 0), 0);
    owner_.codec = kAudioPcmu;
    ASSERT_EQ(put(coded, 0), 0);
    // A frame the decoder cannot take is dropped rather than played as noise.
    EXPECT_EQ(put(std::string(100, '\x2A'), 0), -1);
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 2; }));
    const std::vector<std::string> blocks = written();
    ASSERT_EQ(blocks[0].size(), 320u);
    int16_t first[2];
    std::memcpy(&first[0], blocks[0].data(), 2);
    std::memcpy(&first[1], blocks[1].data(), 2);
    EXPECT_EQ(first[0], speech::alawExpand(0x2A));
    EXPECT_EQ(first[1], speech::ulawExpand(0x2A));
}

TEST_F(SoundDeviceTest, MutedBlocksKeepThePaceAndStillReachTheRecorder)
{
    open();
    device_->setSoundOn(false);
    owner_.framesWanted = true;
    const int64_t start = owner_.now;
    // Muted, block 1 still waits 290 ms, and block 2, due 20 ms later, waits 20. Nothing is
    // written or offered though frames are wanted. Only block 1 reaches the recorder, with its 7 s
    // arrival, because the stream recorded block 2 itself.
    put(block(1), start + 300000, 7000000);
    put(block(2), start + 320000, 7020000, true); // the stream recorded this one itself
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.sleeps.size() == 2; }));
    EXPECT_EQ(sleeps(), (std::vector<int64_t>{290, 20}));
    EXPECT_TRUE(written().empty());
    std::lock_guard lock(journal_.mutex);
    EXPECT_TRUE(journal_.offered.empty());
    EXPECT_EQ(journal_.recorded, std::vector<std::string>{block(1)});
    EXPECT_EQ(journal_.recordedUs, std::vector<int64_t>{7000000});
}

TEST_F(SoundDeviceTest, WithAxCBlocksPassTheNoiseGateInPiecesOf320BytesBeforeTheyAreRecorded)
{
    owner_.paced = false;
    open();
    device_->configureEchoCanceller();
    device_->setAxC(true);
    std::string pcm;
    // 200 samples are 400 bytes, so the gate sees one 320-byte piece and an 80-byte tail; the
    // sample values cycle from −6000 to 6000 in steps of 1500. The same gated bytes must reach
    // both the device and the recorder.
    for (int i = 0; i < 200; ++i)
        pcm += block((i % 9) * 1500 - 6000, 2);
    ASSERT_EQ(put(pcm, 0), 0);
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 1; }));

    // The same gate over a whole piece, then over the 80-byte tail padded with zeros.
    auto gate = EchoCanceller::create();
    AecConfig config;
    config.noiseSuppressionOn = 1;
    gate->init(config);
    std::array<int16_t, 160> piece{};
    std::string expected;
    for (size_t offset : {size_t{0}, size_t{320}}) {
        const size_t bytes = std::min<size_t>(320, pcm.size() - offset);
        piece.fill(0);
        std::memcpy(piece.data(), pcm.data() + offset, bytes);
        // The piece is processed in place with an empty reference. Only its real bytes are kept,
        // which drops the tail's zero padding.
        gate->process({}, piece, piece);
        expected.append(reinterpret_cast<const char*>(piece.data()), bytes);
    }
    EXPECT_EQ(written()[0], expected);
    std::lock_guard lock(journal_.mutex);
    EXPECT_EQ(journal_.recorded[0], expected);
}

TEST_F(SoundDeviceTest, TheHostSeesEachPlayedBlockAndMayCloseTheDeviceFromItsHandler)
{
    owner_.paced = false;
    owner_.framesWanted = true;
    open();
    put(block(1), 0);
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 1; }));
    {
        std::lock_guard lock(journal_.mutex);
        EXPECT_EQ(journal_.offered, std::vector<std::string>{block(1)});
    }
    bool closed = false; // under the journal's lock
    // The handler closes the device from inside the offer of block 2. Because offering comes
    // before writing, block 2 is never written.
    owner_.onOffer = [&] {
        device_->close();
        std::lock_guard lock(journal_.mutex);
        closed = true;
        journal_.changed.notify_all();
    };
    put(block(2), 0);
    ASSERT_TRUE(journal_.waitFor([&] { return closed; }));
    device_.reset(); // the thread ends on its own after the handler
    EXPECT_EQ(written().size(), 1u) << "closed before it was written";
}

TEST_F(SoundDeviceTest, ABlockDroppedBecauseTheDeviceIsBusyIsNotOfferedToTheHost)
{
    owner_.paced = false;
    owner_.framesWanted = true;
    // Each change is made under the lock and followed by a notify, so threads waiting in
    // recordAudio or in reset re-check their conditions.
    auto change = [this](const std::function<void()>& step) {
        std::lock_guard lock(journal_.mutex);
        step();
        journal_.changed.notify_all();
    };
    open();
    // holdAt 1 stops the playback thread in recordAudio with block 1. A reset held on another
    // thread then keeps the device busy while holdAt 3 lets blocks 1 and 2 go, and both are
    // dropped without being offered. Once the reset ends, only block 3 is written and offered.
    change([&] { owner_.holdAt = 1; });
    for (int number = 1; number <= 3; ++number)
        put(block(number), 0);
    ASSERT_TRUE(waitForTaken(1));
    // A reset from another thread keeps the device busy while blocks 1 and 2 are due.
    change([&] { journal_.holdResets = true; });
    std::thread busy([this] { device_->reset(); });
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.resets == 1; }));
    change([&] { owner_.holdAt = 3; });
    ASSERT_TRUE(waitForTaken(3)); // blocks 1 and 2 are done with
    {
        std::lock_guard lock(journal_.mutex);
        EXPECT_TRUE(journal_.offered.empty()) << "dropped blocks were offered";
    }
    change([&] { journal_.holdResets = false; });
    busy.join();
    change([&] { owner_.holdAt = std::numeric_limits<size_t>::max(); });
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 1; }));
    std::lock_guard lock(journal_.mutex);
    EXPECT_EQ(journal_.written, std::vector<std::string>{block(3)});
    EXPECT_EQ(journal_.offered, journal_.written);
}

TEST_F(SoundDeviceTest, MeanLatenessIsKeptInSixtyFourBits)
{
    open();
    // With the clock at 5 × 10^12 µs and the block due at 0, the block is 5 × 10^9 ms late. The
    // estimate comes back as the int32 minimum.
    owner_.now = int64_t{5000000000} * 1000; // 5 * 10^9 ms: more than 32 bits of milliseconds
    put(block(1), 0);
    ASSERT_TRUE(waitForTaken(1));
    ASSERT_TRUE(journal_.waitFor([&] { return journal_.written.size() == 1; }));
    EXPECT_EQ(device_->expectedPlayDelayMs(), std::numeric_limits<int32_t>::min());
}

} // namespace
