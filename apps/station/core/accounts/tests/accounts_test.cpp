/*
 * Checks the account layer in three ways: the password hash against fixed digests, how one account
 * loads from a configuration file in each state the file can be in, and whether accounts written
 * by saveAllUsers load back and pass or fail a login. Every case runs in the AccountFixture
 * environment, writing files under its etc folder and reading them back.
 */
#include "apps/station/core/accounts/tests/account_fixture.h"
#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/files/text_encoding.h"

namespace {

using KLV::User;

TEST(PasswordHashTest, IsTheLowercaseMd5OfTheUtf16leBytes)
{
    EXPECT_EQ(KLV::passwordHash(L"quenk"), L"eb0894f5732ef385addab3deb2e9c8b3");
    // An empty password still has a hash, so a freshly created account differs from one whose
    // stored hash is empty, which matches() always refuses.
    EXPECT_EQ(KLV::passwordHash(L""), L"d47674ac2c7e54972b55dccb0338e717");
    // An accented letter and a character beyond U+FFFF exercise the UTF-16LE conversion, not just
    // ASCII text.
    EXPECT_EQ(KLV::passwordHash(L"pässwörd\U0001F600"), L"428ddb58f43f25867b206c97648115d4");
}

class AccountsTest : public AccountFixture {};

// One load scenario: the configuration text written first, the account index loaded, and the login
// id and hash expected afterwards.
struct AccountCase {
    const char* name;
    std::string file; // empty: no configuration file
    int32_t index;
    std::wstring loginId;
    std::wstring hash;
};

TEST_F(AccountsTest, LoadKeepsTheStoredAccountOrResetsItToItsFixedIdAndDefaultPassword)
{
    // With no file or no USER section, the new account's empty login id is not its fixed one, so
    // load resets it to the fixed id and default hash. A stored admin entry is kept as it is. A
    // login id that differs only in case, or one that was changed, is reset.
    const AccountCase cases[] = {
        {"no file", "", 1, L"admin", kQuenkHash},
        {"no sections", "[FOUNDAMENTAL]\nViewerLayout=36\n", 2, L"guest", kTawnyHash},
        {"stored", "[USER1]\nLoginID=admin\nPassword=0123456789abcdef0123456789abcdef\n", 1, L"admin",
         L"0123456789abcdef0123456789abcdef"},
        {"login id in other case", "[USER1]\nLoginID=Admin\nPassword=0123456789abcdef0123456789abcdef\n", 1,
         L"admin", kQuenkHash},
        {"login id changed", "[USER2]\nLoginID=visitor\nPassword=0123456789abcdef0123456789abcdef\n", 2,
         L"guest", kTawnyHash},
    };
    for (const AccountCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first keeps each case independent, because load creates a missing file
        // and a later "no file" case would otherwise find it.
        std::filesystem::remove(etc("case.ini"));
        if (!c.file.empty())
            writeConfiguration("case.ini", c.file);
        // The deleter calls release(), which deletes the account.
        std::unique_ptr<User, void (*)(User*)> user{User::create(c.index, L"", L""),
                                                    [](User* u) { u->release(); }};
        ASSERT_TRUE(user->load(L"case.ini"));
        EXPECT_EQ(user->getLoginId(), c.loginId);
        EXPECT_EQ(user->getPasswordHash(), c.hash);
        // Even the "no file" case ends with the file present, because load creates a missing one.
        EXPECT_TRUE(std::filesystem::exists(etc("case.ini")));
    }
}

TEST_F(AccountsTest, SavedAccountsLoadBackAndCheckTheirPasswords)
{
    // Sets both accounts on the cached instances, which are the ones saveAllUsers writes.
    KLV::getUser(1)->setLoginId(L"admin");
    KLV::getUser(1)->setPassword(L"n3w secret");
    KLV::getUser(2)->setLoginId(L"guest");
    KLV::getUser(2)->setPassword(L"tawny");
    ASSERT_TRUE(KLV::saveAllUsers(L"site.ini"));
    const std::string text = readBytes(etc("site.ini"));
    EXPECT_NE(text.find("[USER1]"), std::string::npos);
    EXPECT_EQ(text.find("n3w secret"), std::string::npos) << "only the hash is stored";
    // Each USER section holds the hash, converted to UTF-8, under the Password key.
    EXPECT_NE(text.find("Password=" + toUtf8(KLV::passwordHash(L"n3w secret"))), std::string::npos);

    // Emptying the cache makes loadAllUsers build new accounts, so the logins below can pass only
    // with values read back from site.ini.
    KLV::freeAllUsers();
    ASSERT_TRUE(KLV::loadAllUsers(L"site.ini"));
    KLV::AppUseCase* useCase = app_.getAppUseCase();
    struct {
        const wchar_t* loginId;
        const wchar_t* password;
        bool accepted;
        int32_t role;
    } const attempts[] = {
        {L"admin", L"n3w secret", true, 1},  {L"admin", L"quenk", false, 0},
        {L"ADMIN", L"n3w secret", false, 0}, {L"guest", L"tawny", true, 2},
        {L"guest", L"Tawny", false, 0},      {L"", L"", false, 0},
    };
    for (const auto& attempt : attempts) {
        // Clearing the current user before each attempt stops one accepted login from carrying
        // over into the next.
        app_.setCurrentUser(nullptr);
        // "ADMIN" fails because login ids are compared case-sensitively, "Tawny" fails because its
        // hash differs, and the empty id and password fail too.
        EXPECT_EQ(useCase->login(attempt.loginId, attempt.password), attempt.accepted) << attempt.loginId;
        if (attempt.accepted && app_.getCurrentUser()) {
            // The role comes from the account index: 1 for the admin account and 2 for the guest.
            EXPECT_EQ(app_.getCurrentUser()->getRole(), attempt.role);
        }
    }
}

} // namespace
