#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "apps/station/liveview/bench/live_matrix_verdict.h"

namespace {

using live_matrix::refusals;
using live_matrix::SideWindow;

// 4 cameras at 25 fps over a 10 s window: 100 pictures a second due, 0.8 a second may fall
// outside the window at its edges.
constexpr int Cameras = 4;
constexpr int Fps = 25;
constexpr double Window = 10;

struct Case {
    const char* what;
    SideWindow window;
    const char* reason; // the refusal expected, nothing for a ratio
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.what;
}

class Verdict : public testing::TestWithParam<Case> {};

TEST_P(Verdict, RefusesRunsWithAnyPictureMissing)
{
    const Case& c = GetParam();
    const auto reasons = refusals(c.window, Cameras, Fps, Window);
    if (!c.reason) {
        EXPECT_TRUE(reasons.empty()) << reasons.front();
        return;
    }
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_EQ(reasons.front(), c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Sides, Verdict,
    testing::Values(
        Case{"every picture", {.name = "FFmpeg", .sentPerSecond = 100, .shownPerSecond = 100}, nullptr},
        Case{"pictures at the window's edges",
             {.name = "mpv", .sentPerSecond = 99.2, .shownPerSecond = 98.4},
             nullptr},
        Case{"camera behind",
             {.name = "FFmpeg", .sentPerSecond = 99.1, .shownPerSecond = 99.1},
             "simcam fell behind while FFmpeg ran: 99.1 of 100.0 pictures a second sent"},
        Case{"side short of what was sent",
             {.name = "mpv", .sentPerSecond = 100, .shownPerSecond = 99.1},
             "mpv showed 99.1 of 100.0 pictures a second sent"},
        Case{"pictures too brief to show",
             {.name = "station", .sentPerSecond = 100, .shownPerSecond = 96, .tooBriefPerSecond = 4},
             nullptr},
        Case{"side short of what was sent, too brief ones aside",
             {.name = "station", .sentPerSecond = 100, .shownPerSecond = 95, .tooBriefPerSecond = 4},
             "station showed 95.0 of 100.0 pictures a second sent (4.0 too brief to show)"},
        Case{"side says it dropped",
             {.name = "GStreamer", .sentPerSecond = 100, .shownPerSecond = 100, .dropped = 1},
             "GStreamer dropped 1 pictures"},
        Case{"guard on",
             {.name = "station", .sentPerSecond = 100, .shownPerSecond = 100, .guard = true},
             "station decoded key frames only"}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
