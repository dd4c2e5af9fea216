// A hosted control records the GStreamer RTSP server, which sends its first sender report one to
// three seconds after PLAY and then every five seconds. The server is restarted on its port: the
// resumed file begins at the first key frame after it is back, not at its first report.
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "libs/rtsp/tests/gst_server.h"
#include "tools/testsupport/event_loop.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

using namespace hosted_pavexa;
using namespace std::chrono_literals;
using testsupport::processEventsUntil;
using WallClock = std::chrono::system_clock;

constexpr auto kAway = 5s;
// Finding the server again takes up to a second; its key frames come every 10 pictures at 25/s.
constexpr int64_t kResumedWithinMs = 1500;

class PavexaGstResume : public PavexaHostFixture {
protected:
    size_t filesIn(const std::string& folderPath)
    {
        size_t files = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folderPath, error))
            files += entry.is_regular_file() && entry.path().extension() == ".mp4";
        return files;
    }
};

TEST_F(PavexaGstResume, ARestartedServerIsRecordedAgainFromItsFirstKeyFrame)
{
    if (!gst_test::GstServer::available())
        GTEST_SKIP() << "/usr/bin/python3 has no GStreamer RTSP server";
    const std::vector<std::string> arguments = {"--audio", "none", "--size", "176x144"};
    auto server = std::make_unique<gst_test::GstServer>(arguments);
    const int port = server->port();
    ASSERT_NE(port, 0);

    const std::string files = folder.path("gst");
    auto control = createControl(60);
    ASSERT_TRUE(control);
    recordMp4Into(*control, files);
    ASSERT_TRUE(play(*control, server->url()));
    ASSERT_TRUE(processEventsUntil([&] { return status(*control) == 3; })) << journal.describe();
    Variant result;
    ASSERT_EQ(callMethod(control->dispatch(), kStartRecord, &result, Variant(std::wstring())), S_OK);
    ASSERT_EQ(result.boolVal, VARIANT_TRUE);
    ASSERT_TRUE(processEventsUntil([&] { return status(*control) == 11; })) << journal.describe();

    server.reset();
    testsupport::processEventsFor(kAway);
    std::vector<std::string> again = arguments;
    again.insert(again.end(), {"--port", std::to_string(port)});
    server = std::make_unique<gst_test::GstServer>(again);
    const WallClock::time_point backAt = WallClock::now();
    ASSERT_EQ(server->port(), port);
    // The resumed file is made once the server's first report came.
    ASSERT_TRUE(processEventsUntil([&] { return filesIn(files) >= 2; })) << journal.describe();
    EXPECT_TRUE(call(*control, kStopRecord));
    ASSERT_TRUE(processEventsUntil([&] { return journal.of(pavexa::kOnMediaRecorded, 60).size() >= 2; }))
        << journal.describe();

    const std::wstring resumed = journal.of(pavexa::kOnMediaRecorded, 60).back().text;
    const int64_t afterMs =
        recording_test::nameTimeMs(std::string(resumed.begin(), resumed.end())) -
        std::chrono::duration_cast<std::chrono::milliseconds>(backAt.time_since_epoch()).count();
    std::fprintf(stderr, "resumed file's first picture %lld ms after the server came back\n",
                 static_cast<long long>(afterMs));
    EXPECT_LE(afterMs, kResumedWithinMs);
}

} // namespace
