/*
 * Drives a login through name checks, configuration load, credential check and display selection,
 * in that order, stopping at the first failing step. Each failure after the name checks goes
 * through one helper. It clears the current user and deletes a configuration file that did not
 * exist before the attempt. Other configurations are removed last, only for the administrator, and
 * only after every other step succeeded.
 */
#include "apps/station/core/accounts/login_use_case.h"

#include <cstdio>
#include <filesystem>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/string_ids.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/config/user_data_folder.h"
#include "apps/station/core/files/text_encoding.h"
#include "shared/text_helpers.h"

namespace KLV {

namespace {

constexpr wchar_t kEventDatabaseName[] = L"PlaybackDB.QDB";

const wchar_t* orNull(const std::wstring& text)
{
    // Empty fields reach the configuration and use-case calls as null, which the request treats as
    // the current configuration or the primary display.
    return text.empty() ? nullptr : text.c_str();
}

void removeFile(const std::wstring& path)
{
    // The error_code overload is used, so a missing or locked file raises no exception and is
    // simply left.
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove(toUtf8(path), ignored);
}

// Whether the file system takes the name: a file of that name in the tmp folder can be opened
// for appending. A file that was there already is left as it was.
bool fileSystemAcceptsName(const std::wstring& name)
{
    const std::wstring path = AppConfig::getInstance()->getTmpPath(name.c_str());
    if (path.empty())
        return false;
    // Checked before opening because "ab" creates the file; only a file this probe created is
    // removed afterwards.
    const bool existed = fileExists(path.c_str());
    std::FILE* file = std::fopen(toUtf8(path).c_str(), "ab");
    if (!file)
        return false;
    std::fclose(file);
    if (!existed)
        removeFile(path);
    return true;
}

// Deletes a configuration file, its event database and its var sub-folder when that is empty.
void removeConfiguration(const std::wstring& name)
{
    // Names that are not plain file names, and the current configuration, are never deleted.
    if (!isPlainFileName(name.c_str()) || name == currentConfigName())
        return;
    AppConfig* config = AppConfig::getInstance();
    removeFile(config->getConfigFilePath(name.c_str()));
    removeFile(config->getVarSubPath(name.c_str(), kEventDatabaseName));
    const std::wstring folder = config->getVarSubPath(name.c_str(), nullptr);
    std::error_code ignored;
    // The folder goes only when empty, so other files in it survive; on a missing folder is_empty
    // reports through ignored and nothing is removed.
    if (std::filesystem::is_empty(toUtf8(folder), ignored))
        std::filesystem::remove(toUtf8(folder), ignored);
}

} // namespace

int loginFailureStringId(LoginOutcome outcome)
{
    switch (outcome) {
    case LoginOutcome::LoggedIn:
        return 0;
    case LoginOutcome::NameNotAccepted:
        return StringId::NameNotAccepted;
    case LoginOutcome::LoadFailed:
        return StringId::LoadConfigurationFailed;
    case LoginOutcome::WrongCredentials:
        return StringId::WrongLogin;
    case LoginOutcome::NotAllowedToCreate:
        return StringId::OnlyAdministratorCreates;
    case LoginOutcome::NoDisplay:
        return StringId::NoMatchingDisplay;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

LoginOutcome runLogin(const LoginRequest& request, const std::vector<std::wstring>& removals)
{
    AppConfig* config = AppConfig::getInstance();
    AppObject* app = AppObject::getInstance();
    AppUseCase* useCase = app ? app->getAppUseCase() : AppUseCase::getInstance();
    const wchar_t* configuration = orNull(request.configuration);
    // Checked before setConfigName, so a name that is not a plain file name never changes the
    // configured name.
    if (configuration && !isPlainFileName(configuration))
        return LoginOutcome::NameNotAccepted;

    const std::wstring configPath = config->getConfigFilePath(configuration);
    // Taken before the load, so fail can tell whether the load created the file.
    const bool existed = fileExists(configPath.c_str());
    if (configuration &&
        (!config->setConfigName(configuration) || !fileSystemAcceptsName(request.configuration)))
        return LoginOutcome::NameNotAccepted;

    // Captures existed and configPath by reference; because both were computed before the load, a
    // file the load created is deleted on every later failure.
    auto fail = [&](LoginOutcome outcome) {
        if (app)
            app->setCurrentUser(nullptr);
        if (!existed)
            removeFile(configPath);
        return outcome;
    };
    if (!useCase->loadConfiguration(configuration))
        return fail(LoginOutcome::LoadFailed);
    if (!useCase->login(request.loginId.c_str(), request.password.c_str()))
        return fail(LoginOutcome::WrongCredentials);
    const bool administrator = app && app->isAdministrator();
    // A new configuration is kept only for the administrator: a guest who names an unknown file
    // gets NotAllowedToCreate and the file the load wrote is deleted.
    if (!existed && !administrator)
        return fail(LoginOutcome::NotAllowedToCreate);
    if (!useCase->selectDisplay(orNull(request.display)))
        return fail(LoginOutcome::NoDisplay);
    // Removals run only after display selection succeeded, so a failed login deletes nothing on
    // the list.
    if (administrator) {
        for (const std::wstring& name : removals)
            removeConfiguration(name);
    }
    return LoginOutcome::LoggedIn;
}

} // namespace KLV
