#include "apps/station/core/app/app_object.h"

#include "apps/station/core/accounts/lock_screen.h"
#include "apps/station/core/accounts/login_dialog.h"
#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/emap_template.h"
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
    if (eMapFrame_) {
        eMapFrame_->saveModified();
        delete eMapFrame_;
        eMapFrame_ = nullptr;
    }
    if (eMapTemplate_) {
        eMapTemplate_->recentFiles().save(EMapTemplate::RecentFilesKey);
        eMapTemplate_.reset();
    }
    closeForm(lockForm_);
    if (mainWnd_ == mainForm_)
        mainWnd_ = nullptr;
    closeForm(mainForm_);
    closeForm(authForm_);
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

AppUseCase* AppObject::getAppUseCase()
{
    if (!appUseCase_)
        appUseCase_ = AppUseCase::getInstance();
    return appUseCase_;
}

EMapWindow* AppObject::showEMap()
{
    if (getInstance() == nullptr || !eMapTemplate_)
        return nullptr;
    if (!eMapFrame_)
        eMapFrame_ = eMapTemplate_->createFrame();
    return eMapFrame_;
}

EMapTemplate* AppObject::getEMapTemplate() const
{
    return eMapTemplate_.get();
}

void AppObject::setEMapTemplate(EMapTemplate* eMapTemplate)
{
    eMapTemplate_.reset(eMapTemplate);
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
