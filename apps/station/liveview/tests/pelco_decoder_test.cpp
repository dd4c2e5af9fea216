// The PTZ keyboard's frames as the decoder turns them into requests, on a clock of the test's own.
#include "apps/station/liveview/pelco_decoder.h"

#include "apps/station/liveview/joystick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using KLV::PelcoDecoder;

// One request sent to the target: the viewer number and the CGI path. The defaulted == lets whole
// vectors be compared.
struct Request {
    int32_t number;
    std::wstring uri;
    bool operator==(const Request&) const = default;
};

// gtest calls PrintTo to show a Request in failure messages. The wide path is narrowed one code
// unit at a time, which keeps the ASCII paths used here readable.
void PrintTo(const Request& request, std::ostream* out)
{
    *out << request.number << " " << std::string(request.uri.begin(), request.uri.end());
}

// Records, in order, each request the decoder sends and each viewer it addresses.
class RecordingTarget : public KLV::JoystickTarget {
public:
    void sendRequest(int32_t number, const std::wstring& uri) override { requests.push_back({number, uri}); }
    void addressViewer(int32_t number) override { addressed.push_back(number); }
    std::vector<Request> requests;
    std::vector<int32_t> addressed;
};

using Bytes = std::vector<uint8_t>;

// Builds a 7-byte Pelco-D frame: 0xFF, the address, two command bytes, two data bytes, and a
// checksum that is the sum of bytes 2 to 6 cut to 8 bits.
Bytes pelcoD(uint8_t address, uint8_t command1, uint8_t command2, uint8_t data1, uint8_t data2)
{
    return {0xFF,
            address,
            command1,
            command2,
            data1,
            data2,
            uint8_t(address + command1 + command2 + data1 + data2)};
}

// Builds an 8-byte Pelco-P frame: 0xA0, the address, four data bytes, 0xAF, and a checksum that is
// the XOR of the seven bytes before it.
Bytes pelcoP(uint8_t address, uint8_t data1, uint8_t data2, uint8_t data3, uint8_t data4)
{
    return {0xA0,  address, data1, data2,
            data3, data4,   0xAF,  uint8_t(0xA0 ^ address ^ data1 ^ data2 ^ data3 ^ data4 ^ 0xAF)};
}

Bytes joined(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class PelcoDecoderTest : public ::testing::Test {
protected:
    // Each feed is followed by sendPendingMove at the same moment, so anything already due goes
    // out as part of the read.
    void feed(const Bytes& bytes, int64_t atMs)
    {
        decoder.feed(bytes.data(), bytes.size(), atMs);
        decoder.sendPendingMove(atMs);
    }
    void tick(int64_t atMs) { decoder.sendPendingMove(atMs); }

    RecordingTarget target;
    PelcoDecoder decoder{target};
};

// A stop sends three requests in this order: halt the move, zoom 0, focus 0.
const std::vector<Request> stopRequests(int32_t number)
{
    return {
        {number, L"/ptz.cgi?con_move=stop"}, {number, L"/ptz.cgi?rzoom=0"}, {number, L"/ptz.cgi?rfocus=0"}};
}

// first, the three stop requests of viewer number, then last.
std::vector<Request> stopsBetween(const Request& first, int32_t number, const Request& last)
{
    std::vector<Request> requests{first};
    for (const Request& stop : stopRequests(number))
        requests.push_back(stop);
    requests.push_back(last);
    return requests;
}

TEST_F(PelcoDecoderTest, AMoveIsSentOnceTheKeyboardHasBeenQuietFor200Ms)
{
    // For address 3, 0x08 means up and the speed is 0x20 = 32. The checksum 0x2B is 3 + 0x08 +
    // 0x20 = 43.
    const Bytes up = {0xFF, 0x03, 0x00, 0x08, 0x00, 0x20, 0x2B};
    feed(up, 1000);
    EXPECT_EQ(target.addressed, std::vector<int32_t>{3}) << "the viewer is addressed at once";
    EXPECT_TRUE(target.requests.empty());
    // A held key resends the same frame. Since nothing changed, the first frame's wait is not
    // restarted.
    feed(up, 1100); // the key is held: the same move again is no new move
    tick(1200);
    EXPECT_TRUE(target.requests.empty());
    // The move is due at 1201 ms, 201 ms after it first arrived, so it goes out only once more
    // than 200 ms have passed.
    EXPECT_EQ(decoder.msUntilPendingMove(1200), 1);
    tick(1201);
    EXPECT_EQ(target.requests, (std::vector<Request>{{3, L"/ptz.cgi?con_move=up&speed=32"}}));
    feed(up, 1300);
    // Another identical frame after the move went out sends nothing, and nothing is pending, so
    // msUntilPendingMove gives -1.
    tick(2000);
    EXPECT_EQ(target.requests.size(), 1u) << "the held key repeats nothing";
    EXPECT_EQ(decoder.msUntilPendingMove(2000), -1);
}

TEST_F(PelcoDecoderTest, APelcoPFrameAddressesTheNextChannel)
{
    // Pelco-P address 2, command 0x04 (left), speed 0x1F = 31. The checksum 0x16 is the XOR of the
    // first seven bytes. Pelco-P addresses count from 0, so address 2 reaches viewer 3.
    feed({0xA0, 0x02, 0x00, 0x04, 0x1F, 0x00, 0xAF, 0x16}, 0);
    tick(201);
    EXPECT_EQ(target.requests, (std::vector<Request>{{3, L"/ptz.cgi?con_move=left&speed=31"}}));
}

TEST_F(PelcoDecoderTest, ALaterMoveReplacesTheOneNotYetSentAndAChangedSpeedIsANewMove)
{
    // Changing the speed from 10 to 40 at 150 ms makes a new move that replaces the first, and its
    // wait starts at 150. At 300 ms nothing is due; at 351 ms the speed-40 move goes out.
    feed(pelcoD(5, 0, 2, 10, 0), 0);
    feed(pelcoD(5, 0, 2, 40, 0), 150);
    tick(300);
    EXPECT_TRUE(target.requests.empty());
    tick(351);
    EXPECT_EQ(target.requests, (std::vector<Request>{{5, L"/ptz.cgi?con_move=right&speed=40"}}));
}

TEST_F(PelcoDecoderTest, EachCommandSendsItsRequestAndWritesItsLine)
{
    struct Case {
        const char* name;
        Bytes frame;
        std::vector<Request> requests;
        const char* line;
    };
    // Pelco-D left and right take their speed from the first data byte, and up and down from the
    // second. Pelco-P uses the third and fourth. Pelco-P address 6 reaches viewer 7, the same
    // viewer as Pelco-D address 7.
    const Case cases[] = {
        {"D up", pelcoD(7, 0, 8, 1, 12), {{7, L"/ptz.cgi?con_move=up&speed=12"}}, "motion UP"},
        {"D down", pelcoD(7, 0, 16, 1, 13), {{7, L"/ptz.cgi?con_move=down&speed=13"}}, "motion DOWN"},
        {"D left", pelcoD(7, 0, 4, 14, 1), {{7, L"/ptz.cgi?con_move=left&speed=14"}}, "motion LEFT"},
        {"D right", pelcoD(7, 0, 2, 63, 1), {{7, L"/ptz.cgi?con_move=right&speed=63"}}, "motion RIGHT"},
        {"D zoom in", pelcoD(7, 0, 32, 0, 0), {{7, L"/ptz.cgi?rzoom=4"}}, "Zoom IN"},
        {"D zoom out", pelcoD(7, 0, 64, 0, 0), {{7, L"/ptz.cgi?rzoom=-4"}}, "Zoom OUT"},
        {"D focus near", pelcoD(7, 1, 0, 0, 0), {{7, L"/ptz.cgi?rfocus=7"}}, "Focus NEAR"},
        {"D focus far", pelcoD(7, 0, 128, 0, 0), {{7, L"/ptz.cgi?rfocus=-7"}}, "Focus FAR"},
        {"D stop", pelcoD(7, 0, 0, 0, 0), stopRequests(7), "STOP ALL"},
        {"P up", pelcoP(6, 0, 8, 9, 50), {{7, L"/ptz.cgi?con_move=up&speed=50"}}, "motion UP"},
        {"P right", pelcoP(6, 0, 2, 255, 0), {{7, L"/ptz.cgi?con_move=right&speed=255"}}, "motion RIGHT"},
        {"P focus near", pelcoP(6, 2, 0, 0, 0), {{7, L"/ptz.cgi?rfocus=7"}}, "Focus NEAR"},
        {"P focus far", pelcoP(6, 1, 0, 0, 0), {{7, L"/ptz.cgi?rfocus=-7"}}, "Focus FAR"},
        {"P zoom out", pelcoP(6, 0, 64, 0, 0), {{7, L"/ptz.cgi?rzoom=-4"}}, "Zoom OUT"},
        {"P stop", pelcoP(6, 0, 0, 0, 0), stopRequests(7), "STOP ALL"},
        // Diagonals, presets and anything else are no commands.
        {"D up-left", pelcoD(7, 0, 12, 5, 5), {}, nullptr},
        {"D up-right", pelcoD(7, 0, 10, 5, 5), {}, nullptr},
        {"D down-left", pelcoD(7, 0, 20, 5, 5), {}, nullptr},
        {"D down-right", pelcoD(7, 0, 18, 5, 5), {}, nullptr},
        {"D set preset", pelcoD(7, 0, 3, 0, 1), {}, nullptr},
        {"D clear preset", pelcoD(7, 0, 5, 0, 1), {}, nullptr},
        {"D go to preset", pelcoD(7, 0, 7, 0, 1), {}, nullptr},
        {"D auxiliary", pelcoD(7, 0, 37, 0, 1), {}, nullptr},
        {"D auxiliary off", pelcoD(7, 0, 39, 0, 1), {}, nullptr},
        {"D zoom with speeds", pelcoD(7, 0, 32, 1, 0), {}, nullptr},
        {"P focus far in D's code", pelcoP(6, 0, 128, 0, 0), {}, nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh target and decoder, so no state carries from one frame to the
        // next.
        SCOPED_TRACE(c.name);
        RecordingTarget target;
        PelcoDecoder decoder(target);
        ::testing::internal::CaptureStderr();
        decoder.feed(c.frame.data(), c.frame.size(), 0);
        // 1000 ms is well past the 200 ms wait, so any move is sent within the case.
        decoder.sendPendingMove(1000);
        const std::string lines = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(target.requests, c.requests);
        // Each recognised command writes one line to stderr with this prefix and a final full
        // stop. Unrecognised frames write nothing and address no viewer.
        EXPECT_EQ(lines, c.line ? "[CJoystick::HandleASuccessfulRead()] " + std::string(c.line) + ".\n" : "");
        EXPECT_EQ(target.addressed, c.line ? std::vector<int32_t>{7} : std::vector<int32_t>{});
    }
}

TEST_F(PelcoDecoderTest, ZoomAndFocusWaitForAStopWhileAnythingIsActive)
{
    // Zoom in is sent at once. The zoom out 10 ms later is dropped, because the zoom is still
    // active until a stop.
    feed(pelcoD(2, 0, 32, 0, 0), 0);
    feed(pelcoD(2, 0, 64, 0, 0), 10);
    EXPECT_EQ(target.requests, (std::vector<Request>{{2, L"/ptz.cgi?rzoom=4"}}));

    // The stop at 20 ms sends its three requests, and the up move at 30 ms is then pending. The
    // focus at 40 ms is dropped while that move is active, so tick(1000) sends only the move.
    feed(pelcoD(2, 0, 0, 0, 0), 20);
    feed(pelcoD(2, 0, 8, 0, 30), 30);
    feed(pelcoD(2, 1, 0, 0, 0), 40); // focus while a move is active
    tick(1000);
    EXPECT_EQ(target.requests,
              stopsBetween({2, L"/ptz.cgi?rzoom=4"}, 2, {2, L"/ptz.cgi?con_move=up&speed=30"}));
}

TEST_F(PelcoDecoderTest, AStopIsSentEvenWhenIdleAndForgetsTheLastMove)
{
    // A stop goes out even when nothing is active.
    feed(pelcoD(9, 0, 0, 0, 0), 0);
    EXPECT_EQ(target.requests, stopRequests(9));
    target.requests.clear();
    feed(pelcoD(9, 0, 16, 0, 20), 100);
    tick(400);
    // The down at 100 ms goes out by 400 ms. The stop at 500 ms clears the remembered move, so the
    // identical down at 600 ms counts as new and is sent at 900 ms.
    feed(pelcoD(9, 0, 0, 0, 0), 500);
    feed(pelcoD(9, 0, 16, 0, 20), 600); // the same move as before the stop is a new one
    tick(900);
    const Request down{9, L"/ptz.cgi?con_move=down&speed=20"};
    EXPECT_EQ(target.requests, stopsBetween(down, 9, down));
}

TEST_F(PelcoDecoderTest, EveryFrameOfAReadCountsSoAStopArrivingWithAMoveStopsTheCamera)
{
    // Both frames arrive in one read. The stop cancels the pending left move, so only the three
    // stop requests go out.
    feed(joined({pelcoD(4, 0, 4, 20, 0), pelcoD(4, 0, 0, 0, 0)}), 0);
    tick(1000);
    EXPECT_EQ(target.requests, stopRequests(4)) << "the move never goes out after its stop";
}

TEST_F(PelcoDecoderTest, AFrameSplitOverThreeReadsIsDecodedOnceWhole)
{
    // A Pelco-P zoom-in for address 0, which reaches viewer 1, is split into 3 + 3 + 2 bytes.
    // Nothing is decoded until the last part completes it, and zoom needs no move wait.
    const Bytes frame = pelcoP(0, 0, 32, 0, 0);
    feed(Bytes(frame.begin(), frame.begin() + 3), 0);
    feed(Bytes(frame.begin() + 3, frame.begin() + 6), 5);
    EXPECT_TRUE(target.requests.empty());
    feed(Bytes(frame.begin() + 6, frame.end()), 10);
    EXPECT_EQ(target.requests, (std::vector<Request>{{1, L"/ptz.cgi?rzoom=4"}}));
}

TEST_F(PelcoDecoderTest, ABadChecksumDropsTheFrameAndTheSearchResumesOneByteLater)
{
    // Flipping one bit of each checksum makes both frames fail. The noise and the lone 0xFF start
    // no valid frame, so only the final zoom-out is decoded.
    Bytes corrupt = pelcoD(3, 0, 0, 0, 0);
    corrupt.back() ^= 0x01;
    Bytes corruptP = pelcoP(3, 0, 32, 0, 0);
    corruptP.back() ^= 0x80;
    // Noise, a bad Pelco-D frame, a 0xFF that starts no frame, a bad Pelco-P frame, then a good one.
    feed(joined({{0x00, 0x13, 0xAF}, corrupt, {0xFF}, corruptP, pelcoD(3, 0, 64, 0, 0)}), 0);
    EXPECT_EQ(target.requests, (std::vector<Request>{{3, L"/ptz.cgi?rzoom=-4"}}));
}

TEST(JoystickPortTest, TheChoiceGivesThePortAndSpeed)
{
    struct Case {
        int32_t choice, comPort, baud;
    };
    // Choices 1, 2 and 3 give port 1 at 2400, 4800 and 9600, and each next three move on one port.
    // So 12 gives port 4 at 9600 and 18 gives port 6 at 9600. 19 goes back to port 1 at 2400, and
    // -4 gives port 1 at 4800.
    for (const Case c : {Case{1, 1, 2400},
                         {2, 1, 4800},
                         {3, 1, 9600},
                         {5, 2, 4800},
                         {7, 3, 2400},
                         {12, 4, 9600},
                         {16, 6, 2400},
                         {18, 6, 9600},
                         {19, 1, 2400},
                         {-4, 1, 4800}}) {
        const KLV::JoystickPort port = KLV::joystickPortOf(c.choice);
        EXPECT_EQ(port.comPort, c.comPort) << c.choice;
        EXPECT_EQ(port.baud, c.baud) << c.choice;
    }
}

} // namespace
