#pragma once

#include <gtest/gtest.h>

#include "apps/station/core/accounts/default_passwords.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/config/tests/temp_home.h"

// A fresh user data folder and registry file, the accounts' default passwords installed as at
// start-up ("quenk" for the administrator, "tawny" for the guest), two fake displays of which
// DISPLAY1 is primary, and a registered application object that is shut down at the end.
class AccountFixture : public testing::Test {
protected:
    static constexpr wchar_t kQuenkHash[] = L"eb475fef0f17ad61115c0fd7584e0161";
    static constexpr wchar_t kTawnyHash[] = L"c324b734c3e8cf1cf33b43af9428eba4";

    void SetUp() override
    {
        setCurrentConfigName(L"config.ini");
        KLV::DefaultPasswords::install();
        KLV::AppObject::setInstance(&app_);
        KLV::AppConfig* config = KLV::AppConfig::getInstance();
        config->setDisplaySource([] {
            return std::optional(std::vector<KLV::DisplayMonitorRecord>{
                {L"DISPLAY1", 0, 0, 1280, 1024, 32, true}, {L"DISPLAY2", 1280, 0, 2560, 1024, 32, false}});
        });
        config->enumerateDisplays();
    }
    void TearDown() override { app_.shutdown(); }

    std::filesystem::path etc(const std::string& name) const { return home_.userData() / "etc" / name; }
    void writeConfiguration(const std::string& name, const std::string& text) { writeBytes(etc(name), text); }

    TempHome home_;
    KLV::AppObject app_;
};
