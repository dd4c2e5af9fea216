#pragma once

#include <cstdint>
#include <string>

namespace KLV {

// One of the two accounts of a configuration: 1 the administrator ("admin"), 2 the guest
// ("guest"). The password is kept only as its hash: 32 lowercase hexadecimal digits of the MD5
// of the password's UTF-16LE bytes without terminator. Accounts live in sections USER1 and USER2
// of the configuration file (keys LoginID and Password).
class User {
public:
    static constexpr int32_t AdministratorIndex = 1;
    static constexpr int32_t GuestIndex = 2;
    static constexpr int32_t AdministratorRole = 1;
    static constexpr int32_t GuestRole = 2;

    // A new account whose password (null: empty) is hashed on the way in.
    static User* create(int32_t index, const wchar_t* loginId, const wchar_t* password);
    // The login id an account must have: "admin" for 1, "guest" for any other index.
    static const wchar_t* fixedLoginId(int32_t index);

    virtual ~User() = default;
    virtual bool release();

    int32_t getIndex() const { return index_; }
    // 1 for the administrator, 2 otherwise.
    int32_t getRole() const;
    std::wstring getLoginId() const { return loginId_; }
    // A null text changes nothing; returns the login id now held.
    std::wstring setLoginId(const wchar_t* loginId);
    std::wstring getPasswordHash() const { return passwordHash_; }
    // Stores the hash of the plain password (null changes nothing); returns the hash now held.
    std::wstring setPassword(const wchar_t* password);
    // Stores the hash as given (null changes nothing); returns the hash now held.
    std::wstring setPasswordHash(const wchar_t* hash);
    // The login id is exactly loginId (letter case counts) and the password's hash is the stored one.
    bool matches(const wchar_t* loginId, const wchar_t* password) const;

    // Reads the account from the configuration file (null: the current one). An account whose
    // login id is not its fixed one is reset in memory to the fixed login id and the default
    // password (DefaultPasswords).
    bool load(const wchar_t* file);
    bool save(const wchar_t* file);

private:
    explicit User(int32_t index) : index_(index) {}

    const int32_t index_;
    std::wstring loginId_;
    std::wstring passwordHash_;
};

// The hash of a password: lowercase MD5 hexadecimal digits of its UTF-16LE bytes.
std::wstring passwordHash(const wchar_t* password);

// Reads and writes an account's section USER<index> of a configuration file.
class UserDAO {
public:
    static UserDAO* getInstance();
    // Deletes the one store.
    static bool releaseInstance();

    virtual ~UserDAO() = default;
    // When the file exists, stores its LoginID and Password in the account; a missing file is
    // created empty and leaves the account as it was. False for a null account or when the
    // file's path cannot be built.
    virtual bool load(User* user, const wchar_t* file);
    // Writes LoginID and the password hash; false for a null account or no path.
    virtual bool save(User* user, const wchar_t* file);
};

// The accounts of the running program, created on first use with an empty login id and the hash
// of the empty password. GUI thread only.
User* getUser(int32_t index);
// Loads account 1, then account 2; false at the first failure.
bool loadAllUsers(const wchar_t* file);
bool saveAllUsers(const wchar_t* file);
// Releases every cached account.
void freeAllUsers();

} // namespace KLV
