/*
 * Keeps the two accounts of a configuration: a process-wide cache of User objects keyed by index,
 * the password hash, and the single UserDAO that reads and writes each account's USER<index>
 * section. getUser creates an account on first use. User::load goes through the DAO, then forces
 * the login id back to the fixed one for the index, and the default hash with it when it had to.
 * loadAllUsers and saveAllUsers handle account 1 before account 2 and stop at the first failure.
 */
#include "apps/station/core/accounts/user.h"

#include <map>
#include <memory>

#include "apps/station/core/accounts/default_passwords.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/files/text_encoding.h"
#include "shared/text_helpers.h"

namespace KLV {

namespace {

constexpr wchar_t kLoginIdKey[] = L"LoginID";
constexpr wchar_t kPasswordKey[] = L"Password";
// Passed to readString as the longest value to read for a key.
constexpr size_t kMaxValueLength = 255;

std::wstring sectionOf(const User& user)
{
    // For example, index 2 gives USER2.
    return L"USER" + std::to_wstring(user.getIndex());
}

std::map<int32_t, std::unique_ptr<User, void (*)(User*)>>& userCache()
{
    // A function-local static, built on the first call. Its deleter calls release(), which deletes
    // the account.
    static std::map<int32_t, std::unique_ptr<User, void (*)(User*)>> cache;
    return cache;
}

UserDAO* daoInstance = nullptr;

} // namespace

std::wstring passwordHash(const wchar_t* password)
{
    // A null password hashes like the empty one. The text is turned into UTF-16LE bytes before
    // hashing.
    const std::string bytes = toUtf16le(password ? password : L"");
    std::unique_ptr<wchar_t[]> hex{
        md5Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())};
    // If md5Hex returns null the result is empty, and matches() refuses any login against an empty
    // stored hash.
    return hex ? std::wstring(hex.get()) : std::wstring();
}

User* User::create(int32_t index, const wchar_t* loginId, const wchar_t* password)
{
    // The caller owns the account and frees it with release().
    User* user = new User(index);
    user->setLoginId(loginId ? loginId : L"");
    user->setPassword(password ? password : L"");
    return user;
}

const wchar_t* User::fixedLoginId(int32_t index)
{
    // Every index other than 1 gets "guest".
    return index == AdministratorIndex ? L"admin" : L"guest";
}

bool User::release()
{
    delete this;
    return true;
}

int32_t User::getRole() const
{
    return index_ == AdministratorIndex ? AdministratorRole : GuestRole;
}

std::wstring User::setLoginId(const wchar_t* loginId)
{
    if (loginId)
        loginId_ = loginId;
    return loginId_;
}

std::wstring User::setPassword(const wchar_t* password)
{
    if (password)
        passwordHash_ = passwordHash(password);
    return passwordHash_;
}

std::wstring User::setPasswordHash(const wchar_t* hash)
{
    if (hash)
        passwordHash_ = hash;
    return passwordHash_;
}

bool User::matches(const wchar_t* loginId, const wchar_t* password) const
{
    // The id comparison is case-sensitive, so "Admin" fails against "admin". An account with an
    // empty hash never matches.
    if (!loginId || loginId_ != loginId || passwordHash_.empty())
        return false;
    return passwordHash(password) == passwordHash_;
}

bool User::load(const wchar_t* file)
{
    if (!UserDAO::getInstance()->load(this, file))
        return false;
    // Runs after the read, so a stored "Admin" or a missing id becomes the fixed id. The stored
    // hash is then replaced by the default one.
    if (loginId_ != fixedLoginId(index_)) {
        loginId_ = fixedLoginId(index_);
        passwordHash_ = DefaultPasswords::hash(index_);
    }
    return true;
}

bool User::save(const wchar_t* file)
{
    return UserDAO::getInstance()->save(this, file);
}

UserDAO* UserDAO::getInstance()
{
    if (!daoInstance)
        daoInstance = new UserDAO;
    return daoInstance;
}

bool UserDAO::releaseInstance()
{
    delete daoInstance;
    daoInstance = nullptr;
    return true;
}

bool UserDAO::load(User* user, const wchar_t* file)
{
    if (!user)
        return false;
    const std::wstring path = AppConfig::getInstance()->getConfigFilePath(file);
    if (path.empty())
        return false;
    // Existence is checked before atPath because a missing file gets created. In that case the
    // account keeps what it had.
    const bool existed = fileExists(path.c_str());
    const auto configuration = ConfigurationFile::atPath(path);
    if (!configuration)
        return false;
    if (existed) {
        const std::wstring section = sectionOf(*user);
        user->setLoginId(
            configuration->readString(section.c_str(), kLoginIdKey, L"", kMaxValueLength).c_str());
        user->setPasswordHash(
            configuration->readString(section.c_str(), kPasswordKey, L"", kMaxValueLength).c_str());
    }
    return true;
}

bool UserDAO::save(User* user, const wchar_t* file)
{
    if (!user)
        return false;
    const auto configuration = ConfigurationFile::open(file);
    if (!configuration)
        return false;
    const std::wstring section = sectionOf(*user);
    // The password hash is written as stored, never a plain password. The first failed write stops
    // the save, so the login id can end up written without the hash.
    return configuration->writeString(section.c_str(), kLoginIdKey, user->getLoginId()) &&
           configuration->writeString(section.c_str(), kPasswordKey, user->getPasswordHash());
}

User* getUser(int32_t index)
{
    auto& cache = userCache();
    auto found = cache.find(index);
    // Created on a miss with an empty login id and the hash of the empty password.
    if (found == cache.end()) {
        auto releaser = [](User* user) { user->release(); };
        found = cache
                    .emplace(index,
                             std::unique_ptr<User, void (*)(User*)>(User::create(index, L"", L""), releaser))
                    .first;
    }
    // The pointer stays valid until freeAllUsers clears the cache.
    return found->second.get();
}

bool loadAllUsers(const wchar_t* file)
{
    // Account 2 is loaded only if account 1 loaded.
    return getUser(User::AdministratorIndex)->load(file) && getUser(User::GuestIndex)->load(file);
}

bool saveAllUsers(const wchar_t* file)
{
    return getUser(User::AdministratorIndex)->save(file) && getUser(User::GuestIndex)->save(file);
}

void freeAllUsers()
{
    // Clearing the map releases every account, and any pointer returned by getUser is then
    // dangling.
    userCache().clear();
}

} // namespace KLV
