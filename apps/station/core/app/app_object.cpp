#include "apps/station/core/app/app_object.h"

#include "apps/station/core/accounts/lock_screen.h"
#include "apps/station/core/accounts/login_dialog.h"
#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/playback_windows.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/files/path_helpers.h"

namespace KLV {

namespace {

AppObject* registered = nullptr;

template <class F> void closeForm(F*& form)
{
    if (form)
        form->close();
    form = nullptr;
}

} // namespace

AppObject* AppObject::getInstance()
{
    return registered;
}

AppObject* AppObject::setInstance(AppObject* object)
{
    if (object)
        registered = object;
    return registered;
}

AppObject::AppObject() : workingDir_(getCurrentDir()) {}

AppObject::~AppObject()
{
    if (registered == this)
        registered = nullptr;
}

bool AppObject::shutdown()
{
    closeForm(lockForm_);
    if (filePlaybackForm_)
        filePlaybackForm_->close();
    if (mainWnd_ == mainForm_)
        mainWnd_ = nullptr;
    closeForm(mainForm_);
    closeForm(authForm_);
    if (playbackWindows_)
        playbackWindows_->releasePlaybackWindow();
    UserDAO::releaseInstance();
    freeAllUsers();
    currentUser_ = nullptr;
    if (AppConfig* config = AppConfig::getInstance()) {
        config->release();
        AppConfig::setInstance(nullptr);
    }
    if (appUseCase_)
        appUseCase_->release();
    appUseCase_ = nullptr;
    return true;
}

QWidget* AppObject::getMainWnd() const
{
    return mainWnd_;
}

void AppObject::setMainWnd(QWidget* window)
{
    mainWnd_ = window;
}

AuthForm* AppObject::showAuthForm()
{
    authForm_ = AuthForm::showModal();
    return authForm_;
}

AuthForm* AppObject::loginWithArgs(const wchar_t* loginId, const wchar_t* password,
                                   const wchar_t* configuration, const wchar_t* display)
{
    authForm_ = AuthForm::createWithArgs(loginId, password, configuration, display);
    authForm_->login();
    return authForm_;
}

Form* AppObject::getMainForm()
{
    if (!mainForm_ && mainFormFactory_)
        mainForm_ = mainFormFactory_();
    return mainForm_;
}

void AppObject::setMainFormFactory(MainFormFactory factory)
{
    mainFormFactory_ = std::move(factory);
}

LockForm* AppObject::showLockForm()
{
    lockForm_ = LockForm::show(mainForm_);
    return lockForm_;
}

Form* AppObject::getFilePlaybackForm()
{
    if (!filePlaybackForm_ && playbackWindows_)
        filePlaybackForm_ = playbackWindows_->getFilePlaybackForm(mainForm_);
    return filePlaybackForm_;
}

QWidget* AppObject::getPlaybackWindow()
{
    return playbackWindows_ ? playbackWindows_->getPlaybackWindow() : nullptr;
}

void AppObject::openPlaybackWindow()
{
    if (playbackWindows_)
        playbackWindows_->openPlaybackWindow();
}

AppUseCase* AppObject::getAppUseCase()
{
    if (!appUseCase_)
        appUseCase_ = AppUseCase::getInstance();
    return appUseCase_;
}

User* AppObject::getCurrentUser() const
{
    return currentUser_;
}

void AppObject::setCurrentUser(User* user)
{
    currentUser_ = user;
}

bool AppObject::isAdministrator() const
{
    return currentUser_ && currentUser_->getRole() == User::AdministratorRole;
}

std::wstring AppObject::getWorkingDir() const
{
    return workingDir_;
}

std::wstring AppObject::setWorkingDir(const wchar_t* dir)
{
    if (dir)
        workingDir_ = dir;
    return workingDir_;
}

} // namespace KLV
