// The start-up checks and the session start, with message boxes caught.
#include "apps/station/core/app/app_use_case.h"

#include "apps/station/core/accounts/login_use_case.h"
#include "apps/station/core/accounts/tests/message_box_fixture.h"

namespace {

class AppUseCaseTest : public MessageBoxFixture {
protected:
    void useDisplays(std::vector<KLV::DisplayMonitorRecord> displays)
    {
        // Replaces the display query, so start-up sees exactly these displays.
        KLV::AppConfig::getInstance()->setDisplaySource([displays] { return std::optional(displays); });
    }
};

TEST_F(AppUseCaseTest, StartUpKeepsOnlyDisplaysOfAtLeast1024x768At24Bits)
{
    // DISPLAY1 is 800x600 and is dropped. DISPLAY2 spans 800 to 1824 by 768, which is 1024x768 at
    // 24 bits, so it is kept even though it is not the primary display.
    useDisplays({{L"DISPLAY1", 0, 0, 800, 600, 32, true}, {L"DISPLAY2", 800, 0, 1824, 768, 24, false}});
    ASSERT_TRUE(app_.getAppUseCase()->startUp());
    EXPECT_EQ(KLV::AppConfig::getInstance()->getDisplayCount(), 1);
    EXPECT_TRUE(messages_.empty());

    // With no display named, the primary one is meant, and that one was dropped. Naming DISPLAY2
    // lets the login succeed.
    EXPECT_EQ(KLV::runLogin({L"admin", L"quenk", L"", L""}, {}), KLV::LoginOutcome::NoDisplay)
        << "the kept display is not the primary one";
    EXPECT_EQ(KLV::runLogin({L"admin", L"quenk", L"", L"DISPLAY2"}, {}), KLV::LoginOutcome::LoggedIn);
}

TEST_F(AppUseCaseTest, StartUpFailsWithoutAUsableDisplay)
{
    // 1280x1024 is large enough, but 16 bits is below 24, so no display is left.
    useDisplays({{L"DISPLAY1", 0, 0, 1280, 1024, 16, true}});
    EXPECT_FALSE(app_.getAppUseCase()->startUp());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].rfind(L"This program requires at least one display", 0), 0u);
}

TEST_F(AppUseCaseTest, WithoutAMainFormTheSessionDoesNotStart)
{
    // A factory that makes no main form, so the session cannot begin and the operator is asked to
    // restart.
    app_.setMainFormFactory([] { return nullptr; });
    EXPECT_FALSE(app_.getAppUseCase()->runMainForm());
    EXPECT_EQ(messages_, std::vector<std::wstring>{L"Please restart the program."});
}

} // namespace
