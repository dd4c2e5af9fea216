/*
 * Tests the display list of the configuration object. A fake DisplaySource feeds fixed monitor
 * lists to check which ones keepDisplaysAtLeast keeps and how selection and a failed enumeration
 * behave. One test starts a Qt GUI application on the offscreen platform with two screens to check
 * screenDisplays end to end.
 */
#include "apps/station/core/config/displays.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"

namespace {

using KLV::AppConfig;
using KLV::DisplayMonitorRecord;

// Builds a monitor at y 0 from its width and height with exclusive right and bottom edges; left
// 800 and width 1280 give right 2080.
DisplayMonitorRecord display(const wchar_t* name, int32_t left, int32_t width, int32_t height, int32_t bits,
                             bool primary)
{
    return {name, left, 0, left + width, height, bits, primary};
}

struct Released {
    void operator()(AppConfig* config) const { config->release(); }
};

class DisplayListTest : public ::testing::Test {
protected:
    void useDisplays(std::optional<std::vector<DisplayMonitorRecord>> displays)
    {
        // The lambda holds its own copy of the list, so every call returns the same result until
        // the source is replaced.
        config->setDisplaySource([displays] { return displays; });
    }

    TempHome home;
    std::unique_ptr<AppConfig, Released> config{AppConfig::create()};
};

TEST_F(DisplayListTest, KeepsOnlyTheDisplaysThatMeetTheRequirement)
{
    struct Row {
        std::vector<DisplayMonitorRecord> displays;
        std::vector<std::wstring> kept;
    };
    // Against a minimum of 1024 by 768 at 24 bits, a width of 1023, a height of 767, a 16-bit
    // depth or a 0-bit depth each fail. Kept monitors stay in source order.
    const Row rows[] = {
        {{display(L"A", 0, 1280, 1024, 32, true)}, {L"A"}},
        {{display(L"A", 0, 1024, 768, 24, true)}, {L"A"}},
        {{display(L"A", 0, 1023, 768, 32, true)}, {}},
        {{display(L"A", 0, 1024, 767, 32, true)}, {}},
        {{display(L"A", 0, 1920, 1080, 16, true)}, {}},
        {{display(L"A", 0, 800, 600, 32, true), display(L"B", 800, 1280, 1024, 32, false),
          display(L"C", 2080, 1024, 768, 0, false), display(L"D", 3104, 1600, 1200, 24, false)},
         {L"B", L"D"}},
    };
    for (const auto& row : rows) {
        useDisplays(row.displays);
        ASSERT_TRUE(config->enumerateDisplays());
        // Returns the number kept; getDisplay then walks only the kept monitors from index 0.
        EXPECT_EQ(config->keepDisplaysAtLeast(1024, 768, 24), static_cast<int32_t>(row.kept.size()));
        std::vector<std::wstring> kept;
        DisplayMonitorRecord record;
        for (int32_t i = 0; config->getDisplay(i, &record); ++i)
            kept.push_back(record.deviceName);
        EXPECT_EQ(kept, row.kept) << row.displays.size();
    }
}

TEST_F(DisplayListTest, SelectionAndFailedEnumeration)
{
    useDisplays(
        std::vector{display(L"A", 0, 1280, 1024, 32, true), display(L"B", 1280, 1280, 1024, 32, false)});
    ASSERT_TRUE(config->enumerateDisplays());
    DisplayMonitorRecord record;
    // Nothing is selected right after enumeration.
    EXPECT_FALSE(config->getSelectedDisplay(&record));
    // Index 2 is one past the two monitors.
    EXPECT_FALSE(config->selectDisplay(2));
    EXPECT_FALSE(config->selectDisplay(-1));
    EXPECT_TRUE(config->selectDisplay(1));
    ASSERT_TRUE(config->getSelectedDisplay(&record));
    EXPECT_EQ(record.deviceName, L"B");
    EXPECT_EQ(record.left, 1280);
    // A null record fails even for a valid index.
    EXPECT_FALSE(config->getDisplay(0, nullptr));
    EXPECT_FALSE(config->getDisplay(2, &record));

    // A failed enumeration leaves an empty list rather than the previous two monitors.
    useDisplays(std::nullopt);
    EXPECT_FALSE(config->enumerateDisplays());
    EXPECT_EQ(config->getDisplayCount(), 0);
}

TEST(ScreenDisplaysTest, ReadsTheScreensOfTheGuiApplication)
{
    // Runs before any QGuiApplication exists.
    EXPECT_FALSE(KLV::screenDisplays()) << "no GUI application yet";

    TempHome home;
    const auto layout = home.root() / "screens.json";
    writeBytes(layout, R"({"screens": [
        {"name": "DISPLAY1", "x": 0, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "dpr": 1},
        {"name": "DISPLAY2", "x": 1280, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "dpr": 1}]})");
    ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + layout.string()).c_str(), 1);
    // The offscreen platform reads the screen layout from the file named in QT_QPA_PLATFORM, so
    // the variable must be set before the application is built.
    int argc = 1;
    char name[] = "displays_test";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    std::unique_ptr<AppConfig, Released> config{AppConfig::create()};
    ASSERT_TRUE(config->enumerateDisplays());
    ASSERT_EQ(config->getDisplayCount(), 2);
    DisplayMonitorRecord first;
    DisplayMonitorRecord second;
    ASSERT_TRUE(config->getDisplay(0, &first));
    ASSERT_TRUE(config->getDisplay(1, &second));
    EXPECT_EQ(first.deviceName, L"DISPLAY1");
    EXPECT_EQ(first.width(), 1280);
    EXPECT_EQ(first.height(), 1024);
    // The layout gives no depth, so the test asks only for 24 or more, enough to pass the filter
    // below.
    EXPECT_GE(first.bitsPerPixel, 24);
    EXPECT_TRUE(first.primary);
    EXPECT_EQ(second.left, 1280);
    EXPECT_EQ(second.right, 2080);
    EXPECT_FALSE(second.primary);
    // DISPLAY2 at 800 by 600 is under the minimum, which leaves one monitor.
    EXPECT_EQ(config->keepDisplaysAtLeast(1024, 768, 24), 1);
}

} // namespace
