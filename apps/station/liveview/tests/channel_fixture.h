#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/liveview/channel_dao.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/tests/liveview_fakes.h"

namespace liveview_test {

// A fresh home with its configuration object, a main window of recording viewers and a schedule
// service; the channel registry is freed at the end.
class ChannelFixture : public ::testing::Test {
protected:
    ChannelFixture()
    {
        KLV::AppConfig::setInstance(config);
        config->setMediaPath(0, L"media");
    }
    ~ChannelFixture() override
    {
        KLV::freeChannelRegistry();
        KLV::ChannelDAO::getInstance()->release();
        config->release();
    }

    std::filesystem::path configFile() const { return home.userData() / "etc" / "config.ini"; }
    std::string configText() const { return readBytes(configFile()); }
    void writeConfig(const std::string& text) const { writeBytes(configFile(), text); }
    std::wstring mediaPath() const { return home.userData().wstring() + L"/media"; }

    static unsigned fileMode(const std::filesystem::path& path)
    {
        struct stat status {};
        return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 0777) : 0;
    }

    TempHome home;
    KLV::AppConfig* config = KLV::AppConfig::create();
    FakeMainWindow window;
    FakeScheduleService schedules;
};

} // namespace liveview_test
