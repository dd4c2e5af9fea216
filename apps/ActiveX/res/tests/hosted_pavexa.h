#pragma once

// libpavexa.so as a host sees it: registered with the real regsvr into a registry file of the
// test's own, created by ProgID inside a Qt host widget, its events journalled on whatever thread
// they fire.
#include "apps/ActiveX/control/object/pavexa_ids.h"
#include "platform/base/tests/temp_folder.h"
#include "platform/com/control_host.h"
#include "platform/com/dispatch_call.h"
#include "platform/ui/gui_dispatcher.h"
#include "tools/simcam/camera.h"
#include "tools/testsupport/child_process.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace hosted_pavexa {

using namespace platform::com;
using Clock = std::chrono::steady_clock;

// DISPIDs of the members these tests call.
inline constexpr DISPID kMediaUrl = 0x01, kAutoStart = 0x02, kMediaUsername = 0x06, kMediaPassword = 0x07,
                        kMediaType = 0x09, kStatus = 0x0F, kEnableReconnect = 0x75,
                        kMediaInfoEnabled = 0x00FF0003, kMediaFilePath = 0x00FF0005,
                        kMediaFileFormat = 0x00FF0017, kForceMulticast = 0x00FF0022,
                        kBackgroundBmp = 0x00FF002E, kPlay = 0x65, kStop = 0x66, kStartRecord = 0x68,
                        kStopRecord = 0x69, kConfigEventSWInput = 0x00FF005A,
                        kConfigEventBestEffort = 0x00FF005B;

struct Heard {
    int controlId;
    DISPID id;
    std::vector<VARTYPE> types; // of the arguments, in declaration order
    int32_t first;              // the first two arguments as numbers, when they are no text
    int32_t second;
    std::wstring text; // the first argument that is a text
    bool onGuiThread;
    Clock::time_point at;
};

// Everything the controls fire, on whatever thread it fires.
class Journal {
public:
    // Runs after each event is journalled, on the firing thread.
    using Listener = std::function<void(const Heard&)>;

    EventHandler handler(Listener listener = {})
    {
        return [this, listener](int controlId, DISPID id, const EventArguments& arguments) {
            Heard heard{controlId, id, {}, 0, 0, {}, platform::ui::isGuiThread(), Clock::now()};
            for (size_t i = 0; i < arguments.size(); ++i)
                heard.types.push_back(arguments[i].vt);
            const bool text = arguments.size() > 0 && arguments[0].vt == VT_BSTR;
            heard.first = text ? 0 : arguments.int32(0);
            heard.second = arguments.size() > 1 ? arguments.int32(1) : 0;
            for (size_t i = 0; i < arguments.size() && heard.text.empty(); ++i)
                if (arguments[i].vt == VT_BSTR)
                    heard.text = arguments.text(i);
            {
                std::lock_guard lock(mutex_);
                heard_.push_back(heard);
            }
            if (listener)
                listener(heard);
        };
    }
    // The events of one id, of one control or (controlId 0) of all.
    std::vector<Heard> of(DISPID id, int controlId = 0)
    {
        std::lock_guard lock(mutex_);
        std::vector<Heard> found;
        for (const Heard& heard : heard_) {
            if (heard.id == id && (controlId == 0 || heard.controlId == controlId))
                found.push_back(heard);
        }
        return found;
    }
    bool heardStatus(int32_t current, int32_t previous, int controlId = 0)
    {
        for (const Heard& heard : of(pavexa::kOnStatusChange, controlId)) {
            if (heard.first == current && heard.second == previous)
                return true;
        }
        return false;
    }
    size_t size()
    {
        std::lock_guard lock(mutex_);
        return heard_.size();
    }
    // For failure messages.
    std::string describe()
    {
        std::lock_guard lock(mutex_);
        std::string text;
        for (const Heard& heard : heard_) {
            text += std::to_string(heard.controlId) + ":" + std::to_string(heard.id) + "(" +
                    std::to_string(heard.first) + "," + std::to_string(heard.second) + "," +
                    std::string(heard.text.begin(), heard.text.end()) + ") ";
        }
        return text;
    }

private:
    std::mutex mutex_;
    std::vector<Heard> heard_;
};

// What a control tells when it lost the stream of a recording, which it holds until the next PLAY.
inline constexpr wchar_t kHeldText[] =
    L"no video while recording, the recording resumes when the stream plays again";

// A small camera: H.264 of 176 x 144 at 10 pictures a second, with an event stream.
inline simcam::CameraConfig smallCamera(const std::string& path)
{
    simcam::CameraConfig config;
    config.path = path;
    config.video = simcam::VideoCodec::H264;
    config.events = true;
    config.width = 176;
    config.height = 144;
    config.fps = 10;
    return config;
}

inline Variant wide(const std::string& text)
{
    return Variant(std::wstring(text.begin(), text.end()));
}

// A registry file of the test's own with the control library registered in it, and a host widget.
class PavexaHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("KLV_REGISTRY", registryFile.c_str(), 1);
        ASSERT_EQ(testsupport::runProgram({REGSVR_PROGRAM, PAVEXA_LIBRARY}).exitCode, 0);
        host.resize(320, 240);
        host.show();
    }
    void TearDown() override { ::unsetenv("KLV_REGISTRY"); }

    std::unique_ptr<HostedControl> createControl(int controlId = 7, Journal::Listener listener = {})
    {
        HRESULT error = E_FAIL;
        auto control = HostedControl::create(pavexa::kProgId, &host, controlId, &error);
        EXPECT_TRUE(control) << hresultText(error);
        if (control) {
            EXPECT_EQ(control->connectEvents(pavexa::DIID__IMediaViewerEvents, journal.handler(listener)),
                      S_OK);
        }
        return control;
    }
    static bool call(HostedControl& control, DISPID method)
    {
        Variant result;
        return callMethod(control.dispatch(), method, &result) == S_OK && result.boolVal == VARIANT_TRUE;
    }
    static bool play(HostedControl& control, const std::string& url)
    {
        putProperty(control.dispatch(), kMediaUrl, wide(url));
        return call(control, kPlay);
    }
    // Recordings of the control go to MP4 files in folder.
    static void recordMp4Into(HostedControl& control, const std::string& folder)
    {
        putProperty(control.dispatch(), kMediaFileFormat, Variant(1));
        putProperty(control.dispatch(), kMediaFilePath, wide(folder));
    }
    static int32_t status(HostedControl& control)
    {
        Variant value;
        return getProperty(control.dispatch(), kStatus, &value) == S_OK ? value.lVal : 0;
    }
    // A manual recording, the control naming the file.
    static bool startRecord(HostedControl& control)
    {
        Variant result;
        return callMethod(control.dispatch(), kStartRecord, &result, Variant(std::wstring())) == S_OK &&
               result.boolVal == VARIANT_TRUE;
    }
    // How often a control told that its stream was lost while it recorded.
    size_t heldMessages(int controlId)
    {
        const std::vector<Heard> errors = journal.of(pavexa::kOnError, controlId);
        return size_t(std::count_if(errors.begin(), errors.end(),
                                    [](const Heard& heard) { return heard.text == kHeldText; }));
    }

    TempFolder folder;
    const std::string registryFile = folder.path("registry.reg");
    QWidget host;
    Journal journal;
};

} // namespace hosted_pavexa
