#pragma once

// The configuration dialog on the offscreen platform over a real configuration file in a fresh home,
// with the built-in English resources and message boxes answered OK and recorded.
#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/forms/tabs.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/channel_viewer.h"
#include "apps/station/liveview/tests/no_viewers.h"
#include "apps/station/res/languages/languages.h"
#include "apps/station/settings/app_cfg_form.h"
#include "apps/station/settings/station_settings.h"
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <QTabBar>

#include <filesystem>
#include <string>
#include <vector>

class ConfigurationDialogTest : public ::testing::Test {
protected:
    ConfigurationDialogTest()
    {
        platform::ui::setResourceModule(&resources);
        KLV::AppObject::setInstance(&app);
        KLV::installStationSettings(app);
        platform::ui::setMessageBoxPresenter([this](const platform::ui::MessageBoxRequest& request) {
            boxes.push_back(request.text);
            return platform::ui::IdOk;
        });
    }
    ~ConfigurationDialogTest() override
    {
        app.shutdown();
        KLV::freeChannelRegistry();
        KLV::LogDAO::destroyInstance();
        platform::ui::setMessageBoxPresenter({});
        platform::ui::setResourceModule(nullptr);
    }

    // Loads the configuration file as it is, logs in as account 1 (administrator) or 2 (guest) and
    // opens the dialog.
    KLV::AppCfgForm* open(int32_t account)
    {
        KLV::AppConfig::getInstance()->load(nullptr);
        app.setCurrentUser(KLV::getUser(account));
        KLV::AppCfgForm* form = KLV::AppCfgForm::getInstance(nullptr);
        EXPECT_NE(form->getState(), FormFailed);
        return form;
    }
    // Opens the dialog as the administrator and chooses tab.
    KLV::AppCfgForm* openAt(KLV::AppCfgForm::Tab tab)
    {
        KLV::AppCfgForm* form = open(1);
        form->showLogPage();
        choose(form, tab);
        return form;
    }
    static void choose(KLV::AppCfgForm* form, KLV::AppCfgForm::Tab tab)
    {
        ASSERT_GE(form->indexOf(tab), 0);
        form->getTabs()->tabBar()->setCurrentIndex(form->indexOf(tab));
        ASSERT_EQ(form->selectedTab(), tab);
    }
    std::filesystem::path file() const { return home.userData() / "etc" / "config.ini"; }

    TempHome home;
    platform::ui::ResourceModule resources{station_res::englishResources()->tables,
                                           station_res::englishResources()->productVersion};
    KLV::AppObject app;
    std::vector<std::wstring> boxes;
};
