// A PTZ keyboard on a real pseudo-terminal registered as COM2: the main window opens it, and its
// frames reach the stand-in camera's HTTP server as requests through the real control.
#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/joystick.h"
#include "apps/station/liveview/tests/live_station.h"
#include "platform/base/registry.h"
#include "platform/net/serial_port.h"
#include "platform/ui/message_box.h"
#include "tools/simcam/http/http_server.h"
#include "tools/simcam/server.h"

using namespace std::chrono_literals;
using live_station::LiveStation;
using live_station::processEventsUntil;

namespace {

// Registry key that maps the names COM2 and COM3 to device paths; SetUp fills it before the
// station starts.
constexpr wchar_t SerialPortsKey[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV\\SerialPorts";
// Joystick port settings for setJoystick and setJoystickPort. The tests check that 5 and 6 open
// COM2 at 4800 and 9600 baud, and that 7 fails because COM3 maps to a path that does not exist.
constexpr int32_t Com2At4800 = 5;
constexpr int32_t Com2At9600 = 6;
constexpr int32_t Com3At2400 = 7;

class JoystickLiveTest : public ::testing::Test {
protected:
    // The steps run in order: the pty, the registry mapping, control registration, three cameras,
    // both servers, the station, then the viewers' ports, since each later step needs the earlier
    // ones.
    void SetUp() override
    {
        char name[128] = {};
        // The test writes keyboard bytes to master; the station opens slave, whose path lands in
        // name, as COM2.
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        slavePath = name;
        ASSERT_TRUE(platform::registry::setString(SerialPortsKey, L"COM2", fromUtf8(slavePath)));
        // COM3 points at a file under the temporary home that is never created, so opening it
        // fails.
        ASSERT_TRUE(platform::registry::setString(SerialPortsKey, L"COM3",
                                                  fromUtf8((home.root() / "no-such-tty").string())));
        ASSERT_TRUE(LiveStation::registerControl());
        // Three small JPEG cameras, cam1 to cam3, one for each viewer.
        for (int k = 1; k <= 3; ++k) {
            simcam::CameraConfig camera;
            camera.path = "cam" + std::to_string(k);
            camera.video = simcam::VideoCodec::Jpeg;
            camera.width = 160;
            camera.height = 120;
            camera.fps = 5;
            std::string error;
            ASSERT_TRUE(server.addCamera(camera, error)) << error;
        }
        std::string error;
        ASSERT_TRUE(server.start(error)) << error;
        ASSERT_TRUE(http.start());
        station = std::make_unique<LiveStation>(server.port(), 3, 4);
        ASSERT_NE(station->form().getState(), FormFailed);
        // Each viewer's port 0 points at the HTTP server, so the requests the keyboard causes are
        // recorded there.
        for (int number = 1; number <= 3; ++number)
            station->form().getViewer(number)->setPort(0, http.port());
    }
    void TearDown() override
    {
        // The station goes first so the keyboard lets go of the slave before the pty closes. The
        // presenter is cleared because its lambda captured a local vector from the test.
        station.reset();
        platform::ui::setMessageBoxPresenter(nullptr);
        ::close(master);
        ::close(slave);
    }

    void type(const std::vector<uint8_t>& bytes) const
    {
        // A short write fails the test, but the ASSERT only returns from this helper.
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    speed_t lineSpeed() const
    {
        // The input speed the station set on the slave side, read back through termios.
        termios line{};
        ::tcgetattr(slave, &line);
        return ::cfgetispeed(&line);
    }
    std::vector<std::string> requestTargets() const
    {
        // Targets stay in the order they arrived, so tests compare whole sequences.
        std::vector<std::string> targets;
        for (const simcam::HttpRecord& record : http.requests())
            targets.push_back(record.target);
        return targets;
    }

    TempHome home;
    int master = -1;
    int slave = -1;
    std::string slavePath;
    simcam::Server server;
    simcam::HttpServer http;
    std::unique_ptr<LiveStation> station;
};

TEST_F(JoystickLiveTest, FramesBecomeCameraRequestsAndTheirViewerBecomesCurrent)
{
    KLV::MainForm& form = station->form();
    // The keyboard is turned on only after viewer 3 is connected.
    ASSERT_TRUE(processEventsUntil([&] { return form.getViewer(3)->IsConnected(); }, 15s));
    form.setJoystick(true, Com2At4800);
    termios line{};
    ASSERT_EQ(::tcgetattr(slave, &line), 0);
    EXPECT_EQ(::cfgetispeed(&line), speed_t(B4800));
    // 8 data bits, no parity and one stop bit, in raw mode with no line editing or echo.
    EXPECT_EQ(line.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);

    // Viewer 3 must not be current yet, so that the switch to it below can be seen.
    ASSERT_NE(form.getCurrentViewer(), form.getViewer(3));
    type({0xFF, 0x03, 0x00, 0x08, 0x00, 0x20, 0x2B});
    // Waits for the one request this frame causes.
    ASSERT_TRUE(http.waitForRequests(1, 10000));
    EXPECT_EQ(requestTargets(), std::vector<std::string>{"/ptz.cgi?con_move=up&speed=32"});
    EXPECT_TRUE(processEventsUntil([&] { return form.getCurrentViewer() == form.getViewer(3); }, 5s))
        << "the addressed viewer becomes current at the next status tick";

    // A Pelco-D frame for address 0 names no viewer; a Pelco-P stop for address 1 is channel 2's.
    type({0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    type({0xA0, 0x01, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0E});
    // Four requests in all: the earlier move plus three from the two frames above.
    ASSERT_TRUE(http.waitForRequests(4, 10000));
    // The wait's result is ignored; the EXPECT after the request check reports whether viewer 2
    // became current.
    processEventsUntil([&] { return form.getCurrentViewer() == form.getViewer(2); }, 5s);
    EXPECT_EQ(requestTargets(),
              (std::vector<std::string>{"/ptz.cgi?con_move=up&speed=32", "/ptz.cgi?con_move=stop",
                                        "/ptz.cgi?rzoom=0", "/ptz.cgi?rfocus=0"}));
    EXPECT_EQ(form.getCurrentViewer(), form.getViewer(2));
}

TEST_F(JoystickLiveTest, AChangedPortSettingReopensTheKeyboardAndAMissingDeviceIsReported)
{
    KLV::AppConfig* config = KLV::AppConfig::getInstance();
    config->setJoystickPort(Com2At4800);
    // applyJoystickPort reads the new setting from AppConfig and reopens the keyboard.
    ASSERT_TRUE(KLV::AppUseCase::getInstance()->applyJoystickPort());
    EXPECT_EQ(lineSpeed(), speed_t(B4800));
    config->setJoystickPort(Com2At9600);
    ASSERT_TRUE(KLV::AppUseCase::getInstance()->applyJoystickPort());
    EXPECT_EQ(lineSpeed(), speed_t(B9600)) << "closed and opened again at the new speed";
    type({0xFF, 0x02, 0x00, 0x20, 0x00, 0x00, 0x22});
    ASSERT_TRUE(http.waitForRequests(1, 10000));
    EXPECT_EQ(requestTargets(), std::vector<std::string>{"/ptz.cgi?rzoom=4"});

    std::vector<platform::ui::MessageBoxRequest> boxes;
    // The presenter records each box and answers IdOk, so no dialog blocks the test.
    platform::ui::setMessageBoxPresenter([&](const platform::ui::MessageBoxRequest& request) {
        boxes.push_back(request);
        return platform::ui::IdOk;
    });
    config->setJoystickPort(Com3At2400);
    ::testing::internal::CaptureStderr();
    KLV::AppUseCase::getInstance()->applyJoystickPort();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[CJoystick::OpenRS232()] CreateFile() Error.\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"The PTZ keyboard's serial port cannot be opened.");
    EXPECT_EQ(boxes[0].caption, L"ERROR");
    EXPECT_FALSE(KLV::createJoystick(&station->form(), Com3At2400)->isReading())
        << "no reader without a port";
    platform::net::SerialPort port;
    // Opening COM2 works, which shows the old keyboard closed it before trying COM3.
    EXPECT_TRUE(port.open(slavePath)) << "COM2 was closed when the setting changed";

    // Setting 0 raises no new box.
    config->setJoystickPort(0);
    KLV::AppUseCase::getInstance()->applyJoystickPort();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(JoystickLiveTest, TheMainWindowsDestructionClosesTheKeyboard)
{
    station->form().setJoystick(true, Com2At9600);
    platform::net::SerialPort port;
    // The open fails while the keyboard holds COM2.
    EXPECT_FALSE(port.open(slavePath)) << "the keyboard holds COM2";
    station.reset();
    // After the main window is destroyed, the port can be opened again.
    EXPECT_TRUE(port.open(slavePath));
}

} // namespace
