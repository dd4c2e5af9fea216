#pragma once

// The station's main window with 36 stand-in controls (FAKE_MEDIA_VIEWER_LIBRARY) and the real
// schedule task and storage-space manager on a clock of the test's own.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/tests/fake_media_viewer_client.h"
#include "apps/station/liveview/viewer.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/tests/fake_task_clock.h"
#include "apps/station/res/languages/languages.h"
#include "platform/ui/resources.h"

class RecordingStation {
public:
    // The schedule task and the storage-space manager both wait on the clock.
    static constexpr size_t TaskCount = 2;

    // beforeMainWindow runs once the station's hooks are set and before the main window is made.
    RecordingStation(int64_t startMs, StorageSpaceManager::SpaceProvider space,
                     const std::function<void(RecordingStation&)>& beforeMainWindow = {})
        : clock(startMs)
    {
        platform::ui::setResourceModule(&resources_);
        fake_media_viewer::registerControl();
        KLV::AppObject::setInstance(&app);
        KLV::AppConfig::setInstance(config);
        config->enumerateDisplays();
        config->selectDisplay(0);
        recording.emplace(app, clock, std::move(space));
        if (beforeMainWindow)
            beforeMainWindow(*this);
        form = KLV::MainForm::getInstance();
    }
    ~RecordingStation()
    {
        delete form;
        app.shutdown();
        KLV::freeChannelRegistry();
        recording.reset();
        platform::ui::setResourceModule(nullptr);
    }
    RecordingStation(const RecordingStation&) = delete;
    RecordingStation& operator=(const RecordingStation&) = delete;

    KLV::Viewer& viewer(int number) { return *form->getViewer(number); }
    // The calls of the listed members that viewer received since the last look.
    std::wstring calls(int number, const std::vector<std::wstring>& members)
    {
        const std::wstring all = fake_media_viewer::calls(viewer(number));
        std::wstring kept;
        for (size_t begin = 0, end; begin < all.size(); begin = end + 1) {
            end = all.find(L'\n', begin);
            const std::wstring line = all.substr(begin, end - begin + 1);
            for (const std::wstring& member : members) {
                if (line.starts_with(member + L"("))
                    kept += line;
            }
        }
        return kept;
    }

    TempHome home;
    FakeTaskClock clock;
    KLV::AppObject app;
    KLV::AppConfig* config = KLV::AppConfig::create();
    std::optional<StationRecording> recording;
    KLV::MainForm* form = nullptr;

private:
    platform::ui::ResourceModule resources_{station_res::englishResources()->tables};
};
