#pragma once

#include <optional>
#include <string>
#include <vector>

// The program's command line (arguments after the program's own name):
//   none            the login dialog
//   1               login id (empty password)
//   2               login id, password
//   3               configuration, display, login id (empty password)
//   4               configuration, display, login id, password
//   5 or more       the login dialog
// With one or two arguments the current configuration and the primary display are used.
struct LoginArguments {
    std::wstring loginId;
    std::wstring password;
    std::optional<std::wstring> configuration;
    std::optional<std::wstring> display;
};

// Empty when the login dialog is to be shown.
std::optional<LoginArguments> parseCommandLine(const std::vector<std::wstring>& arguments);

// The line the program is restarted with, in the four-argument form:
// "<configuration>" "<display>" <login id> <password>. Empty when it would exceed 259 characters.
inline constexpr size_t MaxRestartCommandLineLength = 259;
std::wstring restartCommandLine(const std::wstring& configuration, const std::wstring& display,
                                const std::wstring& loginId, const std::wstring& password);
