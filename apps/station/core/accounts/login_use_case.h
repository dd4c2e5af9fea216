#pragma once

#include <string>
#include <vector>

namespace KLV {

// What the operator gave to log in: login id, password, configuration name (empty: the current
// configuration) and display device name (empty: the primary display).
struct LoginRequest {
    std::wstring loginId;
    std::wstring password;
    std::wstring configuration;
    std::wstring display;
};

enum class LoginOutcome {
    LoggedIn,
    NameNotAccepted,    // the configuration name is no plain file name, or the file system refuses it
    LoadFailed,         // the configuration or its accounts did not load
    WrongCredentials,   // no account has that login id and password
    NotAllowedToCreate, // only the administrator may create a configuration
    NoDisplay,          // no display of that name and no primary display
};

// The id of the message string that names the cause of a failed login; 0 for LoggedIn.
int loginFailureStringId(LoginOutcome outcome);

// The login proper. Loads the chosen configuration and its accounts, checks the password, selects
// the display and, when the administrator logged in, deletes the configurations of the removal
// list with their event databases. A configuration that did not exist before and was created by
// the load is deleted again when the login fails or the user may not create it. A failed login
// leaves no current user.
LoginOutcome runLogin(const LoginRequest& request, const std::vector<std::wstring>& removals);

} // namespace KLV
