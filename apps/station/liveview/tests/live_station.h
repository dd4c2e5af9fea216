#pragma once

// The main window with the real control library (registered with the real regsvr) watching
// stand-in cameras at rtsp://127.0.0.1:<port>/cam1 .. cam<n> on channels 1 to n.
#include <QApplication>
#include <QImage>
#include <QSet>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/station/core/config/app_config.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/tests/offscreen_display.h"
#include "apps/station/liveview/viewer.h"
#include "apps/station/res/languages/languages.h"
#include "platform/com/control_host.h"
#include "platform/ui/resources.h"
#include "shared/event_record.h"
#include "tools/testsupport/child_process.h"
#include "tools/simcam/test_picture.h"
#include "tools/testsupport/event_loop.h"

namespace live_station {

using Clock = std::chrono::steady_clock;

using testsupport::processEventsFor;
using testsupport::processEventsUntil;

// A picture rather than a flat fill: enough distinct colours on a sparse sample.
inline bool looksLikeAPicture(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    }
    return colours.size() >= 16;
}

// The frame counter of a stand-in camera's picture of cameraWidth x cameraHeight pixels that fills
// a tile; nothing when the tile shows none.
inline std::optional<int64_t> frameCounterOf(const QImage& tile, int cameraWidth, int cameraHeight)
{
    return simcam::TestPicture::readFrameCounter(cameraWidth, [&](int x, int y) {
        return qGray(tile.pixel(x * tile.width() / cameraWidth, y * tile.height() / cameraHeight));
    });
}

// A camera's motion event of area 1 as a stand-in camera sends it, stamped now; status '1' starts
// the motion, '0' stops it.
inline EventRecord motionEvent(char status)
{
    EventRecord motion = makeDefaultEventRecord(EventRecordOwner::Control);
    motion.SWInputSource = 3;
    motion.SWInputChannel = 0;
    motion.SWInputStatus = status;
    motion.Timestamp = int32_t(std::time(nullptr));
    return motion;
}

// The station's live view in the calling process; HOME and KLV_REGISTRY must already point at
// a folder of the caller's own.
class LiveStation {
public:
    // False when the control library could not be registered.
    static bool registerControl()
    {
        return testsupport::runProgram({REGSVR_PROGRAM, PAVEXA_LIBRARY}).exitCode == 0;
    }

    // The cameras on channels 1 to cameraCount, set in memory; beforeMainWindow gets the
    // configuration once the channels are set, before the main window is made.
    LiveStation(uint16_t cameraPort, int cameraCount, int32_t layout,
                const std::function<void(KLV::AppConfig&)>& beforeMainWindow = {})
    {
        configure(layout);
        for (int32_t number = 1; number <= KLV::MainForm::ViewerCount; ++number)
            KLV::getChannel(number);
        for (int k = 1; k <= cameraCount; ++k) {
            KLV::Channel* channel = KLV::getChannel(k);
            channel->setIP(L"127.0.0.1");
            channel->setPort(KLV::Channel::StreamingPortIndex, cameraPort);
            channel->setStreamingURL((L"/cam" + std::to_wstring(k)).c_str());
        }
        if (beforeMainWindow)
            beforeMainWindow(*config_);
        open();
    }
    // The channels as the configuration file holds them: the main window loads them itself.
    explicit LiveStation(int32_t layout)
    {
        configure(layout);
        KLV::freeChannelRegistry();
        open();
    }
    ~LiveStation()
    {
        delete form_;
        KLV::freeChannelRegistry();
        config_->release();
        platform::ui::setResourceModule(nullptr);
    }
    LiveStation(const LiveStation&) = delete;
    LiveStation& operator=(const LiveStation&) = delete;

    KLV::MainForm& form() const { return *form_; }
    QRect cellOf(int number) const { return form_->getViewer(number)->hostedControl()->widget()->geometry(); }
    bool isShown(int number) const
    {
        return form_->getViewer(number)->hostedControl()->widget()->isVisible();
    }
    QImage grabWindow() const { return form_->grab().toImage(); }

    // Waits until each numbered cell shows a picture that differs from the same cell of
    // reference; returns the cells that still do not.
    std::vector<int> cellsUnchangedFrom(const QImage& reference, const std::vector<int>& numbers,
                                        std::chrono::milliseconds bound) const
    {
        std::vector<int> unchanged;
        processEventsUntil(
            [&] {
                const QImage window = grabWindow();
                unchanged.clear();
                for (int number : numbers) {
                    const QImage cell = window.copy(cellOf(number));
                    if (cell == reference.copy(cellOf(number)) || !looksLikeAPicture(cell))
                        unchanged.push_back(number);
                }
                return unchanged.empty();
            },
            bound);
        return unchanged;
    }

private:
    void configure(int32_t layout)
    {
        platform::ui::setResourceModule(&resources_);
        KLV::AppConfig::setInstance(config_);
        config_->enumerateDisplays();
        config_->selectDisplay(0);
        config_->setViewerLayout(layout);
    }
    void open()
    {
        form_ = KLV::MainForm::getInstance();
        // A loaded test machine must not switch the tiles to key frames only.
        KLV::SystemSources sources = KLV::SystemSources::computer();
        sources.processorStat = [] { return std::string(); };
        form_->setSystemSources(sources);
        form_->show();
    }

    platform::ui::ResourceModule resources_{station_res::englishResources()->tables};
    KLV::AppConfig* config_ = KLV::AppConfig::create();
    KLV::MainForm* form_ = nullptr;
};

} // namespace live_station
