/*
 * Drives runLogin, the login flow. It checks the credentials, loads or creates the named
 * configuration, picks a display and removes configurations marked for removal. Each test reads
 * back the LoginOutcome and the files left behind. The default-password tests also keep a registry
 * file under the fixture home and run DefaultPasswords::install before every login. They then
 * compare the registry text and the LogDAO lines with what is expected. Every case clears the
 * current user first, because a successful login sets it.
 */
#include "apps/station/core/accounts/login_use_case.h"

#include "apps/station/core/accounts/tests/account_fixture.h"
#include "apps/station/core/accounts/user.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/log_store.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

using KLV::LoginOutcome;
using KLV::LoginRequest;

class LoginUseCaseTest : public AccountFixture {};

// One login attempt: the request, the outcome expected, and whether the named configuration file
// must exist afterwards.
struct LoginCase {
    const char* name;
    LoginRequest request;
    LoginOutcome outcome;
    bool configurationExistsAfter;
};

TEST_F(LoginUseCaseTest, ChecksTheNameThePasswordAndWhoMayCreateAConfiguration)
{
    writeConfiguration("site.ini", "[FOUNDAMENTAL]\nViewerLayout=16\n");
    // site.ini exists, so the first four rows test only the credentials; the trailing space in
    // "quenk " makes a wrong password. new.ini, guest.ini and typo.ini do not exist. Only an
    // administrator with the right password creates one, and a refused login leaves no file
    // behind.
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
        // No configurations are marked for removal here.
        EXPECT_EQ(KLV::runLogin(c.request, {}), c.outcome);
        EXPECT_EQ(std::filesystem::exists(etc(toUtf8(c.request.configuration))), c.configurationExistsAfter);
        // Every outcome other than LoggedIn leaves no current user.
        EXPECT_EQ(app_.getCurrentUser() != nullptr, c.outcome == LoginOutcome::LoggedIn);
        if (c.outcome == LoginOutcome::LoggedIn) {
            EXPECT_EQ(currentConfigName(), c.request.configuration);
        }
    }
    // Each failure outcome maps to a fixed string id, checked as the numbers stand.
    EXPECT_EQ(KLV::loginFailureStringId(LoginOutcome::WrongCredentials), 168);
    EXPECT_EQ(KLV::loginFailureStringId(LoginOutcome::NotAllowedToCreate), 171);
}

TEST_F(LoginUseCaseTest, RefusesConfigurationNamesThatAreNoPlainFileNames)
{
    // Puts a file outside etc where a relative name such as "../config.ini" would reach. It must
    // come through unchanged.
    writeBytes(home_.userData() / "config.ini", "[USER1]\nLoginID=admin\n");
    // Parent references, a leading dot, either path separator, an absolute path and line breaks
    // are all refused, even with the right administrator password.
    for (const wchar_t* name :
         {L"../etc/config.ini", L"../config.ini", L"..", L".hidden.ini", L"sub/site.ini", L"sub\\site.ini",
          L"/etc/passwd", L"site\n.ini", L"site.ini\r"}) {
        SCOPED_TRACE(toUtf8(name));
        EXPECT_EQ(KLV::runLogin({L"admin", L"quenk", name, L""}, {}), LoginOutcome::NameNotAccepted);
        EXPECT_EQ(app_.getCurrentUser(), nullptr);
    }
    EXPECT_EQ(readBytes(home_.userData() / "config.ini"), "[USER1]\nLoginID=admin\n");
    EXPECT_FALSE(std::filesystem::exists(etc("site.ini")));
    // Either etc was never created or it is still empty.
    EXPECT_TRUE(!std::filesystem::exists(etc("")) || std::filesystem::is_empty(etc("")))
        << "no file was created";
}

TEST_F(LoginUseCaseTest, TheFileNameTestKeepsAFileOfThatNameInTheTmpFolder)
{
    // An existing file of the same name under tmp must survive the login, and no new.ini may be
    // left there.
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
    // With no configuration named, the config name stays empty while the current configuration
    // file is config.ini.
    EXPECT_EQ(KLV::AppConfig::getInstance()->getConfigName(), L"");
    EXPECT_EQ(currentConfigName(), L"config.ini");
}

TEST_F(LoginUseCaseTest, WithoutAPrimaryDisplayOnlyANamedOneCanBeChosen)
{
    writeConfiguration("config.ini", "");
    // Replaces the display list with a single DISPLAY2 entry and enumerates again, so a login
    // without a display name has nothing to fall back on.
    KLV::AppConfig::getInstance()->setDisplaySource([] {
        return std::optional(
            std::vector<KLV::DisplayMonitorRecord>{{L"DISPLAY2", 1280, 0, 2560, 1024, 32, false}});
    });
    KLV::AppConfig::getInstance()->enumerateDisplays();
    // NoDisplay leaves no user and keeps the existing configuration. Naming DISPLAY2 then
    // succeeds.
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
    // The list holds two marked files, the configuration about to be used, and a path that leaves
    // the folder. var/old.ini holds data that belongs to old.ini.
    const std::vector<std::wstring> removals{L"old.ini", L"older.ini", L"site.ini", L"../var/log.bin"};
    writeBytes(home_.userData() / "var" / "log.bin", "log");

    // A guest login leaves every marked file in place.
    ASSERT_EQ(KLV::runLogin({L"guest", L"tawny", L"site.ini", L""}, removals), LoginOutcome::LoggedIn);
    EXPECT_TRUE(std::filesystem::exists(etc("old.ini")));
    EXPECT_TRUE(std::filesystem::exists(etc("older.ini")));

    // The administrator's login removes old.ini, older.ini and the var/old.ini folder. It keeps
    // site.ini, which is in use, and leaves ../var/log.bin alone.
    ASSERT_EQ(KLV::runLogin({L"admin", L"quenk", L"site.ini", L""}, removals), LoginOutcome::LoggedIn);
    EXPECT_FALSE(std::filesystem::exists(etc("old.ini")));
    EXPECT_FALSE(std::filesystem::exists(etc("older.ini")));
    EXPECT_FALSE(std::filesystem::exists(home_.userData() / "var" / "old.ini"));
    EXPECT_TRUE(std::filesystem::exists(etc("site.ini"))) << "the configuration now in use stays";
    EXPECT_TRUE(std::filesystem::exists(home_.userData() / "var" / "log.bin"));
}

// The registry file as start-up finds it, and as it is after start-up and one login.
class DefaultPasswordTest : public LoginUseCaseTest {
protected:
    // The text every registry file in these tests starts with.
    static constexpr char kHead[] =
        "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV]\n";
    // The two values, as start-up writes them when they are missing.
    static constexpr char kInstalled[] =
        "\"AdminDefaultPasswordHash\"=\"eb0894f5732ef385addab3deb2e9c8b3\"\n"
        "\"GuestDefaultPasswordHash\"=\"c36b356b55f94f49a2c02af1630ba754\"\n";

    std::filesystem::path registryFile() const { return home_.root() / "registry.reg"; }

    // Puts the registry file in place (none: no file), starts up and logs in to a configuration without
    // accounts, which resets both to their default passwords.
    LoginOutcome startAndLogIn(const std::optional<std::string>& registry, const wchar_t* loginId,
                               const wchar_t* password)
    {
        // remove_all rather than remove, because one test turns the registry path into a
        // directory.
        std::filesystem::remove_all(registryFile());
        if (registry)
            writeBytes(registryFile(), *registry);
        return startAndLogIn(loginId, password);
    }
    LoginOutcome startAndLogIn(const wchar_t* loginId, const wchar_t* password)
    {
        // Clearing the log first makes loggedLines count only what this start-up and login wrote.
        KLV::LogDAO::getInstance()->clear();
        KLV::DefaultPasswords::install();
        // The configuration has no USER sections, so both accounts fall back to their default
        // passwords.
        writeConfiguration("site.ini", "[FOUNDAMENTAL]\nViewerLayout=4\n");
        app_.setCurrentUser(nullptr);
        return KLV::runLogin({loginId, password, L"site.ini", L""}, {});
    }

    // The lines logged since start-up holding every one of the texts.
    int loggedLines(std::initializer_list<std::wstring> texts) const
    {
        KLV::LogDAO* store = KLV::LogDAO::getInstance();
        // The store is locked while its lines are walked.
        std::lock_guard lock(*store);
        // Counts lines containing every given text. For example, {"error: ", "cannot be read"}
        // counts only lines holding both.
        return static_cast<int>(
            std::count_if(store->lines().begin(), store->lines().end(), [&](const auto& line) {
                return std::all_of(texts.begin(), texts.end(),
                                   [&](const std::wstring& text) { return line.find(text) != line.npos; });
            }));
    }
};

TEST_F(DefaultPasswordTest, StartUpInstallsMissingDefaultsAndAPresentValueWins)
{
    // Loading a configuration writes the language value when it is missing.
    const std::string withoutValues = std::string(kHead) + "\"Language\"=dword:00000409\n";
    // Both values set to hashes of other passwords. Start-up must keep them and login must use
    // them.
    const std::string changed =
        withoutValues + "\"AdminDefaultPasswordHash\"=\"" + toUtf8(KLV::passwordHash(L"n3w admin")) + "\"\n" +
        "\"GuestDefaultPasswordHash\"=\"" + toUtf8(KLV::passwordHash(L"n3w guest")) + "\"\n";
    const struct {
        const char* name;
        std::optional<std::string> before;
        std::string after;
    } registries[] = {
        {"no registry file", std::nullopt, kHead + std::string(kInstalled) + "\"Language\"=dword:00000000\n"},
        {"file without the values", withoutValues, withoutValues + kInstalled},
        {"changed values", changed, changed},
    };
    const struct {
        const wchar_t* loginId;
        const wchar_t* password;
        bool withInstalledDefaults;
        bool withChangedValues;
    } attempts[] = {
        {L"admin", L"quenk", true, false},     {L"guest", L"tawny", true, false},
        {L"admin", L"n3w admin", false, true}, {L"guest", L"n3w guest", false, true},
        {L"admin", L"wrong", false, false},    {L"guest", L"quenk", false, false},
    };
    for (const auto& registry : registries) {
        // The installed defaults are in force whenever start-up had to write them.
        const bool installed = !registry.before || registry.before == withoutValues;
        for (const auto& attempt : attempts) {
            SCOPED_TRACE(testing::Message() << registry.name << ", " << toUtf8(attempt.loginId) << " with "
                                            << toUtf8(attempt.password));
            const bool accepted = installed ? attempt.withInstalledDefaults : attempt.withChangedValues;
            EXPECT_EQ(startAndLogIn(registry.before, attempt.loginId, attempt.password),
                      accepted ? LoginOutcome::LoggedIn : LoginOutcome::WrongCredentials);
            // The file matches the expected text after every round, so repeated start-ups never
            // add a value twice.
            EXPECT_EQ(readBytes(registryFile()), registry.after);
            // One warning per account per start-up when its default was installed, and none when
            // the registry held its own value.
            EXPECT_EQ(
                loggedLines({L"warn: the default password of admin is in use", L"AdminDefaultPasswordHash"}),
                installed ? 1 : 0);
            EXPECT_EQ(
                loggedLines({L"warn: the default password of guest is in use", L"GuestDefaultPasswordHash"}),
                installed ? 1 : 0);
        }
    }
}

// A value that is there but cannot be used is kept, and the login's failure is logged with the registry file
// and the value.
TEST_F(DefaultPasswordTest, AnUnusableValueIsKeptAndLoggedWithItsFile)
{
    // Language and a valid guest value are present, so only the admin value varies from row to
    // row.
    const std::string head = kHead + std::string("\"Language\"=dword:00000000\n") +
                             "\"GuestDefaultPasswordHash\"=\"c36b356b55f94f49a2c02af1630ba754\"\n";
    const struct {
        const char* name;
        std::string registry;
        std::wstring logged;
    } rows[] = {
        {"truncated file", head + "\"AdminDefaultPasswordHash\"=\"eb475fef0f17", L"cannot be read"},
        {"random bytes", head + "\"AdminDefaultPasswordHash\"=\x9c\xff\x01\x7f\xe2\x82\n", L"cannot be read"},
        {"plain password", head + "\"AdminDefaultPasswordHash\"=\"quenk\"\n", L"holds no password hash"},
        {"upper-case digest", head + "\"AdminDefaultPasswordHash\"=\"EBFECF4851955616157CD729C251DE33\"\n",
         L"holds no password hash"},
        {"empty value", head + "\"AdminDefaultPasswordHash\"=\"\"\n", L"holds no password hash"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The admin is refused even with the default password, and the file is left unchanged. One
        // error line names the key, the reason and the registry file, and no default-password
        // warning appears. The guest still logs in.
        EXPECT_EQ(startAndLogIn(row.registry, L"admin", L"quenk"), LoginOutcome::WrongCredentials);
        EXPECT_EQ(readBytes(registryFile()), row.registry);
        EXPECT_EQ(
            loggedLines({L"error: ", L"AdminDefaultPasswordHash", row.logged, registryFile().wstring()}), 1);
        EXPECT_EQ(loggedLines({L"default password of admin is in use"}), 0);
        EXPECT_EQ(startAndLogIn(row.registry, L"guest", L"tawny"), LoginOutcome::LoggedIn);
    }

    std::filesystem::remove(registryFile());
    // A directory in place of the file makes it unreadable. The admin is refused, one error is
    // logged, and the directory is left as it was.
    std::filesystem::create_directory(registryFile());
    EXPECT_EQ(startAndLogIn(L"admin", L"quenk"), LoginOutcome::WrongCredentials);
    EXPECT_EQ(
        loggedLines({L"error: ", L"cannot be read", L"AdminDefaultPasswordHash", registryFile().wstring()}),
        1);
    EXPECT_TRUE(std::filesystem::is_directory(registryFile()));
}

} // namespace
