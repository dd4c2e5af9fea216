/*
 * Turns the program's arguments into login data according to how many there are, and builds the
 * four-argument line the program restarts with, refusing a line that is too long.
 */
#include "apps/station/core/app/command_line.h"

std::optional<LoginArguments> parseCommandLine(const std::vector<std::wstring>& arguments)
{
    LoginArguments login;
    // Only the count decides the form. For example, three arguments give configuration, display
    // and login id with an empty password, while zero or five and more give nothing, so the login
    // dialog is shown.
    switch (arguments.size()) {
    case 1:
    case 2:
        login.loginId = arguments[0];
        login.password = arguments.size() == 2 ? arguments[1] : L"";
        return login;
    case 3:
    case 4:
        login.configuration = arguments[0];
        login.display = arguments[1];
        login.loginId = arguments[2];
        login.password = arguments.size() == 4 ? arguments[3] : L"";
        return login;
    default:
        return std::nullopt;
    }
}

std::wstring restartCommandLine(const std::wstring& configuration, const std::wstring& display,
                                const std::wstring& loginId, const std::wstring& password)
{
    std::wstring line = L"\"" + configuration + L"\" \"" + display + L"\" " + loginId + L" " + password;
    // A line that is too long yields an empty string, never a shortened one.
    return line.size() <= MaxRestartCommandLineLength ? line : std::wstring();
}
