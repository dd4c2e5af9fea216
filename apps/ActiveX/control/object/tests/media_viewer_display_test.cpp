// The colour-depth check a control makes when its window is created, on fake desktops.
#include "apps/ActiveX/control/object/media_viewer.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <vector>

namespace {

// Checks the colour-depth step a viewer takes on a fake desktop. FakeDesktop holds what the fake
// shows and what it was asked to do. FakeDisplayModes serves the current mode and the list of
// modes from it, and records each applied mode. Each DepthCase pairs a desktop with the expected
// result, the depth applied, the message posted to the client and whether a reboot box appears.
// The test builds a viewer whose environment makes the client and the fake, captures message boxes
// instead of showing them, runs EnsureTrueColorDisplay once and compares all four outcomes.
struct FakeDesktop {
    // Left empty in the NoScreen case, where the check fails with a warning and nothing is
    // applied.
    std::optional<DisplayMode> current;
    std::vector<DisplayMode> modes;
    // Returned by every apply call, whatever mode it is given.
    DisplayChange answer = kDisplayChangeFailed;
    // Every mode handed to apply, in order; each case expects at most one.
    std::vector<DisplayMode> applied;
};

class FakeDisplayModes : public DisplayModes {
public:
    explicit FakeDisplayModes(FakeDesktop& desktop) : desktop_(desktop) {}
    std::optional<DisplayMode> current() override { return desktop_.current; }
    std::optional<DisplayMode> modeAt(int32_t index) override
    {
        // Any index outside the list, negative ones included, gives nullopt, so a scan from index
        // 0 ends at modes.size().
        if (index < 0 || index >= static_cast<int32_t>(desktop_.modes.size())) {
            return std::nullopt;
        }
        return desktop_.modes[index];
    }
    DisplayChange apply(const DisplayMode& mode) override
    {
        desktop_.applied.push_back(mode);
        return desktop_.answer;
    }

private:
    FakeDesktop& desktop_;
};

// Posted to the client as a warning when there is no current mode, and as an error when applying a
// mode fails.
constexpr wchar_t kFailure[] = L"failed to change the system color depth to a proper value";

struct DepthCase {
    const char* name;
    FakeDesktop desktop;
    bool result;
    int appliedBits; // 0: nothing applied
    std::optional<ClientMessage> message;
    bool rebootBox;
};

// The 16-bit current mode most cases start from; an applied mode must keep its 1280 width.
const DisplayMode k16{16, 1280, 1024, 60};

class EnsureTrueColorDisplay : public ::testing::TestWithParam<DepthCase> {};

TEST_P(EnsureTrueColorDisplay, TakesItsPath)
{
    DepthCase c = GetParam();
    MediaClient* client = nullptr;
    ViewerEnvironment environment;
    // The client is kept when the viewer makes it, so its message queue can be read after the
    // check.
    environment.makeClient = [&client] { return client = MediaClient::create(0); };
    // The fake refers to this test's copy of the desktop, so modes applied through it land in
    // c.desktop.applied.
    environment.makeDisplayModes = [&c] { return std::make_unique<FakeDisplayModes>(c.desktop); };
    std::vector<platform::ui::MessageBoxRequest> boxes;
    // Every box request is recorded and answered with 1 rather than shown.
    platform::ui::setMessageBoxPresenter([&boxes](const platform::ui::MessageBoxRequest& request) {
        boxes.push_back(request);
        return 1;
    });
    auto* viewer = new MediaViewer(std::move(environment));
    viewer->AddRef();

    EXPECT_EQ(viewer->EnsureTrueColorDisplay(), c.result);
    ASSERT_EQ(c.desktop.applied.size(), c.appliedBits != 0 ? 1u : 0u);
    if (c.appliedBits != 0) {
        EXPECT_EQ(c.desktop.applied[0].bitsPerPixel, c.appliedBits);
        EXPECT_EQ(c.desktop.applied[0].width, k16.width);
    }
    // Only one message is popped, so each case expects at most one.
    const std::optional<ClientMessage> message = client->messages().pop();
    ASSERT_EQ(message.has_value(), c.message.has_value());
    if (message) {
        EXPECT_EQ(message->level, c.message->level);
        EXPECT_EQ(message->text, c.message->text);
    }
    ASSERT_EQ(boxes.size(), c.rebootBox ? 1u : 0u);
    if (c.rebootBox) {
        EXPECT_EQ(boxes[0].owner, QApplication::activeWindow()) << "a box without an owner of its own";
        EXPECT_EQ(boxes[0].caption, L"Pavexa");
        EXPECT_EQ(boxes[0].text, L"Your computer needs to reboot for setting a suitable display mode.");
    }
    // The presenter refers to the local boxes vector and must be cleared before that vector goes
    // out of scope.
    platform::ui::setMessageBoxPresenter({});
    viewer->Release();
}

// In OtherSizesOnly the 32-bit mode is 800 x 600 and the 1280 x 1024 mode is 16-bit, so nothing is
// applied and the check fails without a message; SameSizeAt32 passes over the 8-bit mode and
// applies the 32-bit one at the current size.
INSTANTIATE_TEST_SUITE_P(
    Desktops, EnsureTrueColorDisplay,
    ::testing::Values(DepthCase{"TrueColour",
                                {DisplayMode{32, 1280, 1024, 60}, {}, kDisplayChangeFailed, {}},
                                true,
                                0,
                                {},
                                false},
                      DepthCase{"NoScreen",
                                {std::nullopt, {}, kDisplayChangeFailed, {}},
                                false,
                                0,
                                ClientMessage{kMessageWarning, kFailure},
                                false},
                      // A 16-bit desktop that cannot be switched (as on Linux): the error reaches OnError.
                      DepthCase{"ChangeFails",
                                {k16, {DisplayMode{32, 1280, 1024, 60}}, kDisplayChangeFailed, {}},
                                false,
                                32,
                                ClientMessage{kMessageError, kFailure},
                                false},
                      DepthCase{"ChangeNeedsRestart",
                                {k16, {DisplayMode{24, 1280, 1024, 60}}, kDisplayChangeRestart, {}},
                                true,
                                24,
                                {},
                                true},
                      DepthCase{"OtherSizesOnly",
                                {k16,
                                 {DisplayMode{32, 800, 600, 60}, DisplayMode{16, 1280, 1024, 60}},
                                 kDisplayChangeSuccessful,
                                 {}},
                                false,
                                0,
                                {},
                                false},
                      DepthCase{"SameSizeAt32",
                                {k16,
                                 {DisplayMode{8, 1280, 1024, 60}, DisplayMode{32, 1280, 1024, 60}},
                                 kDisplayChangeSuccessful,
                                 {}},
                                true,
                                32,
                                {},
                                false}),
    [](const ::testing::TestParamInfo<DepthCase>& info) { return std::string(info.param.name); });

} // namespace
