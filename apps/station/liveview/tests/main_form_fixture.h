#pragma once

// The main window on a 1280 x 1024 offscreen display with 36 stand-in controls, an application
// object with stand-in parts and a logged-in administrator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <optional>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/layouts.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/tests/fake_media_viewer_client.h"
#include "apps/station/liveview/tests/station_parts_fakes.h"
#include "apps/station/liveview/viewer.h"
#include "apps/station/res/languages/languages.h"
#include "platform/ui/resources.h"

using KLV::MainForm;
using KLV::Viewer;
using platform::SessionChange;

namespace main_form_test {

constexpr int DisplayWidth = 1280;
constexpr int DisplayHeight = 1024;

// Records what the viewers looked like while the tasks were awaited.
class RecordingTasks : public KLV::LiveViewTasks {
public:
    bool start() override
    {
        started = true;
        return true;
    }
    void stopAndWait() override { viewerWhileStopping = MainForm::instance()->getViewer(1); }

    bool started = false;
    Viewer* viewerWhileStopping = nullptr;
};

// The main window whose one-second round the test runs itself.
class TickableMainForm : public MainForm {
public:
    using MainForm::onTimer;
    void runStatusRound() { onTimer(StatusTimer); }
};

inline void sendMouse(QWidget* widget, QEvent::Type type, QPoint at = QPoint(2, 2))
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class MainFormTest : public ::testing::Test {
protected:
    // On the offscreen display, or on a stand-in display of that size at its origin.
    explicit MainFormTest(std::optional<QSize> display = std::nullopt)
    {
        platform::ui::setResourceModule(&resources);
        fake_media_viewer::registerControl();
        KLV::AppConfig::setInstance(config);
        if (display) {
            config->setDisplaySource([size = *display] {
                return std::vector<KLV::DisplayMonitorRecord>{
                    {L"DISPLAY1", 0, 0, size.width(), size.height(), 32, true}};
            });
        }
        config->enumerateDisplays();
        config->selectDisplay(0);
        config->setViewerLayout(4);
        for (int32_t number = 1; number <= MainForm::ViewerCount; ++number)
            KLV::getChannel(number);
        KLV::getChannel(2)->setIP(L"127.0.0.1");
        KLV::getChannel(2)->setStreamingURL(L"/cam2");
        MainForm::setLiveViewTasks(&tasks);
        form = new TickableMainForm;
        if (!form->create())
            form->setState(FormFailed);
        // A loaded test machine must not switch the viewers to key frames only.
        KLV::SystemSources sources = KLV::SystemSources::computer();
        sources.processorStat = [] { return std::string(); };
        form->setSystemSources(sources);
    }
    ~MainFormTest() override
    {
        delete form;
        MainForm::setLiveViewTasks(nullptr);
        KLV::freeChannelRegistry();
        if (config != nullptr)
            config->release();
        platform::ui::setResourceModule(nullptr);
    }
    // The program's order at the end: the main window goes, then the application object shuts
    // down (which releases the configuration). For fixtures whose own parts must outlive it.
    void shutDown()
    {
        MainForm::setLiveViewTasks(&tasks); // the tasks the main window was made with
        delete form;
        form = nullptr;
        app.shutdown();
        config = nullptr;
    }

    static QRect geometryOf(Viewer* viewer) { return viewer->hostedControl()->widget()->geometry(); }
    static bool isShown(Viewer* viewer) { return viewer->hostedControl()->widget()->isVisible(); }
    // A viewer's place in its cell: inside the white frame when selected, else inside a 1-pixel frame.
    static QRect cell(const KLV::LayoutGrid& grid, int column, int row, bool selected)
    {
        const int x = grid.originX + column * grid.cellWidth;
        const int y = grid.originY + row * grid.cellHeight;
        return selected ? QRect(x + 4, y + 4, grid.cellWidth - 8, grid.cellHeight - 8)
                        : QRect(x + 1, y + 1, grid.cellWidth - 1, grid.cellHeight - 1);
    }
    // A press and a release of the picture button with that id.
    void press(int id) const { sendMouse(form->item(id), QEvent::MouseButtonPress); }
    void release(int id) const { sendMouse(form->item(id), QEvent::MouseButtonRelease); }
    void click(int id) const
    {
        press(id);
        release(id);
    }
    Viewer& viewer(int number) const { return *form->getViewer(number); }

    std::vector<int> shownViewers() const
    {
        std::vector<int> shown;
        for (Viewer* viewer : form->getViewers()) {
            if (isShown(viewer))
                shown.push_back(viewer->getNumber());
        }
        return shown;
    }

    TempHome home;
    station_parts_test::TestApp app;
    platform::ui::ResourceModule resources{station_res::englishResources()->tables};
    KLV::AppConfig* config = KLV::AppConfig::create();
    RecordingTasks tasks;
    TickableMainForm* form = nullptr;
};

} // namespace main_form_test
