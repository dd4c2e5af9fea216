// A hosted control records the GStreamer RTSP server, which sends its first sender report one to
// three seconds after PLAY and then every five seconds. The server is restarted on its port: the
// resumed file begins at the first key frame after it is back, not at its first report. That is
// judged by the server's own count of the pictures it sent, which a loaded machine does not change.
#include "apps/ActiveX/control/recording/tests/recorded_files.h"
#include "apps/ActiveX/res/tests/hosted_pavexa.h"
#include "libs/rtsp/tests/gst_server.h"
#include "tools/testsupport/event_loop.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>

namespace {

using namespace hosted_pavexa;
using namespace std::chrono_literals;
using testsupport::processEventsUntil;

constexpr auto kAway = 5s;
// The restarted server starts its stream with a key frame and sends one every 10 pictures. Of the
// pictures it sent before the recording was stopped, only those still on their way may be missing
// from the resumed file. A recording begun at the first sender report, or at the second key frame
// because the first one came before the recording went on, would miss 10 pictures or more.
constexpr int kKeyFrameInterval = 10;
constexpr int kResumedMissingBelow = kKeyFrameInterval / 2;

// How many pictures ffprobe decodes from a recording; nothing when it cannot read it.
std::optional<int64_t> decodedPictureCount(const std::string& file)
{
    const testsupport::ProgramResult probe =
        testsupport::runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file});
    int64_t count = 0;
    if (probe.exitCode != 0 || !(std::istringstream(probe.output) >> count))
        return std::nullopt;
    return count;
}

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
    ASSERT_EQ(server->port(), port);
    // The resumed file is made once the server's first report came.
    ASSERT_TRUE(processEventsUntil([&] { return filesIn(files) >= 2; })) << journal.describe();
    const std::optional<uint64_t> sent = server->picturesSent();
    EXPECT_TRUE(call(*control, kStopRecord));
    ASSERT_TRUE(sent) << "the server does not tell how many pictures it sent";
    ASSERT_TRUE(processEventsUntil([&] { return journal.of(pavexa::kOnMediaRecorded, 60).size() >= 2; }))
        << journal.describe();

    const std::wstring name = journal.of(pavexa::kOnMediaRecorded, 60).back().text;
    const std::string resumed(name.begin(), name.end());
    const recording_test::RecordedVideo video = recording_test::readVideo(resumed);
    EXPECT_EQ(video.error, "") << resumed;
    ASSERT_FALSE(video.keys.empty()) << resumed;
    EXPECT_TRUE(video.keys.front()) << resumed << " starts with a key frame";
    const std::optional<int64_t> decoded = decodedPictureCount(resumed);
    ASSERT_TRUE(decoded) << "ffprobe cannot read " << resumed;
    // The server came back as a new one: all it sent went to the resumed stream.
    const int64_t missing = int64_t(*sent) - *decoded;
    std::fprintf(stderr, "%s: %lld of the server's %llu pictures not in it\n", resumed.c_str(),
                 static_cast<long long>(missing), static_cast<unsigned long long>(*sent));
    EXPECT_LT(missing, kResumedMissingBelow) << resumed << " misses the start of the server's stream";
}

} // namespace
