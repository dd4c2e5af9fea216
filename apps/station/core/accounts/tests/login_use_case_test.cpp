#include "apps/station/core/accounts/login_use_case.h"

#include "apps/station/core/accounts/tests/account_fixture.h"
#include "apps/station/core/accounts/user.h"
#include "apps/station/core/files/text_encoding.h"

namespace {

using KLV::LoginOutcome;
using KLV::LoginRequest;

class LoginUseCaseTest : public AccountFixture {};

struct LoginCase {
    const char* name;
    LoginRequest request;
    LoginOutcome outcome;
    bool configurationExistsAfter;
};

TEST_F(LoginUseCaseTest, ChecksTheNameThePasswordAndWhoMayCreateAConfiguration)
{
    writeConfiguration("site.ini", "[FOUNDAMENTAL]\nViewerLayout=16\n");
    const LoginCase cases[] = {
        {"administrator, existing", {L"admin", L"quenk", L"site.ini", L""}, LoginOutcome::LoggedIn, true},
        {"guest, existing", {L"guest", L"tawny", L"site.ini", L""}, LoginOutcome::LoggedIn, true},
        {"login id in other case",
         {L"Admin", L"quenk", L"site.ini", L""},
         LoginOutcome::WrongCredentials,
         true},
        {"wrong password", {L"admin", L"quenk ", L"site.ini", L""}, LoginOutcome::WrongCredentials, true},
        {"administrator creates", {L"admin", L"quenk", L"new.ini", L""}, LoginOutcome::LoggedIn, true},
        {"guest may not create",
         {L"guest", L"tawny", L"guest.ini", L""},
         LoginOutcome::NotAllowedToCreate,
         false},
        {"wrong password creates nothing",
         {L"admin", L"nope", L"typo.ini", L""},
         LoginOutcome::WrongCredentials,
         false},
    };
    for (const LoginCase& c : cases) {
        SCOPED_TRACE(c.name);
        app_.setCurrentUser(nullptr);
        EXPECT_EQ(KLV::runLogin(c.request, {}), c.outcome);
        EXPECT_EQ(std::filesystem::exists(etc(toUtf8(c.request.configuration))), c.configurationExistsAfter);
        EXPECT_EQ(app_.getCurrentUser() != nullptr, c.outcome == LoginOutcome::LoggedIn);
        if (c.outcome == LoginOutcome::LoggedIn) {
            EXPECT_EQ(currentConfigName(), c.request.configuration);
        }
    }
    EXPECT_EQ(KLV::loginFailureStringId(LoginOutcome::WrongCredentials), 168);
    EXPECT_EQ(KLV::loginFailureStringId(LoginOutcome::NotAllowedToCreate), 171);
}

TEST_F(LoginUseCaseTest, RefusesConfigurationNamesThatAreNoPlainFileNames)
{
    writeBytes(home_.userData() / "config.ini", "[USER1]\nLoginID=admin\n");
    for (const wchar_t* name : {L"../etc/config.ini", L"../config.ini", L"..", L".hidden.ini",
                                L"sub/site.ini", L"sub\\site.ini", L"/etc/passwd"}) {
        SCOPED_TRACE(toUtf8(name));
        EXPECT_EQ(KLV::runLogin({L"admin", L"quenk", name, L""}, {}), LoginOutcome::NameNotAccepted);
        EXPECT_EQ(app_.getCurrentUser(), nullptr);
    }
    EXPECT_EQ(readBytes(home_.userData() / "config.ini"), "[USER1]\nLoginID=admin\n");
    EXPECT_FALSE(std::filesystem::exists(etc("site.ini")));
}

TEST_F(LoginUseCaseTest, TheFileNameTestKeepsAFileOfThatNameInTheTmpFolder)
{
    writeBytes(home_.userData() / "tmp" / "site.ini", "a playlist");
    EXPECT_EQ(KLV::runLogin({L"admin", L"quenk", L"site.ini", L""}, {}), LoginOutcome::LoggedIn);
    EXPECT_EQ(readBytes(home_.userData() / "tmp" / "site.ini"), "a playlist");
    EXPECT_FALSE(std::filesystem::exists(home_.userData() / "tmp" / "new.ini"));
}

TEST_F(LoginUseCaseTest, WithoutAConfigurationTheCurrentOneIsLoadedOnThePrimaryOrNamedDisplay)
{
    writeConfiguration("config.ini", "");
    KLV::DisplayMonitorRecord selected;
    const struct {
        const wchar_t* display;
        const wchar_t* expected;
    } cases[] = {{L"", L"DISPLAY1"}, {L"DISPLAY2", L"DISPLAY2"}, {L"DISPLAY9", L"DISPLAY1"}};
    for (const auto& c : cases) {
        ASSERT_EQ(KLV::runLogin({L"guest", L"tawny", L"", c.display}, {}), LoginOutcome::LoggedIn);
        ASSERT_TRUE(KLV::AppConfig::getInstance()->getSelectedDisplay(&selected));
        EXPECT_EQ(selected.deviceName, c.expected);
    }
    EXPECT_EQ(KLV::AppConfig::getInstance()->getConfigName(), L"");
    EXPECT_EQ(currentConfigName(), L"config.ini");
}

TEST_F(LoginUseCaseTest, WithoutAPrimaryDisplayOnlyANamedOneCanBeChosen)
{
    writeConfiguration("config.ini", "");
    KLV::AppConfig::getInstance()->setDisplaySource([] {
        return std::optional(
            std::vector<KLV::DisplayMonitorRecord>{{L"DISPLAY2", 1280, 0, 2560, 1024, 32, false}});
    });
    KLV::AppConfig::getInstance()->enumerateDisplays();
    EXPECT_EQ(KLV::runLogin({L"admin", L"quenk", L"", L""}, {}), LoginOutcome::NoDisplay);
    EXPECT_EQ(app_.getCurrentUser(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(etc("config.ini"))) << "an existing configuration stays";
    EXPECT_EQ(KLV::runLogin({L"admin", L"quenk", L"", L"DISPLAY2"}, {}), LoginOutcome::LoggedIn);
}

TEST_F(LoginUseCaseTest, OnlyTheAdministratorRemovesTheMarkedConfigurations)
{
    for (const char* name : {"site.ini", "old.ini", "older.ini"})
        writeConfiguration(name, "");
    writeBytes(home_.userData() / "var" / "old.ini" / "PlaybackDB.QDB", "db");
    const std::vector<std::wstring> removals{L"old.ini", L"older.ini", L"site.ini", L"../var/log.bin"};
    writeBytes(home_.userData() / "var" / "log.bin", "log");

    ASSERT_EQ(KLV::runLogin({L"guest", L"tawny", L"site.ini", L""}, removals), LoginOutcome::LoggedIn);
    EXPECT_TRUE(std::filesystem::exists(etc("old.ini")));
    EXPECT_TRUE(std::filesystem::exists(etc("older.ini")));

    ASSERT_EQ(KLV::runLogin({L"admin", L"quenk", L"site.ini", L""}, removals), LoginOutcome::LoggedIn);
    EXPECT_FALSE(std::filesystem::exists(etc("old.ini")));
    EXPECT_FALSE(std::filesystem::exists(etc("older.ini")));
    EXPECT_FALSE(std::filesystem::exists(home_.userData() / "var" / "old.ini"));
    EXPECT_TRUE(std::filesystem::exists(etc("site.ini"))) << "the configuration now in use stays";
    EXPECT_TRUE(std::filesystem::exists(home_.userData() / "var" / "log.bin"));
}

} // namespace
