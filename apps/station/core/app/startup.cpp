/*
 * Drives the program's life from run: the locale and language resources, the default passwords,
 * the working folder, the use case's start-up checks, a login from the arguments or the dialog,
 * and the main window's session. shutdown follows in every case. requestExit ends this from the
 * GUI thread by arming a repeating timer. Each tick closes message boxes, a modal login form, the
 * lock and a modal main form, until run returns and shutdown stops the timer.
 */
#include "apps/station/core/app/startup.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <clocale>

#include "apps/station/core/accounts/default_passwords.h"
#include "apps/station/core/accounts/lock_screen.h"
#include "apps/station/core/accounts/login_dialog.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/command_line.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/language_choice.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/core/logging/logging.h"
#include "platform/base/files.h"
#include "platform/ui/resources.h"

namespace {
// The interval of the retry timer. Each tick closes whatever window has opened since the last one.
constexpr int kExitRetryMs = 200;
}

BrenlowZorvelApp::BrenlowZorvelApp(const platform::ui::LanguageResources& builtin)
    : builtinModule_(builtin.tables, builtin.productVersion)
{
}

BrenlowZorvelApp::~BrenlowZorvelApp()
{
    // The timer's lambda captures this, so the timer is deleted here and cannot fire on a
    // destroyed object.
    delete exitTimer_;
    // The resource module may point into builtinModule_ or the language library, both of which die
    // with this object.
    platform::ui::setResourceModule(nullptr);
}

int BrenlowZorvelApp::run(const std::vector<std::wstring>& arguments)
{
    std::setlocale(LC_ALL, "");
    loadLanguage();
    KLV::DefaultPasswords::install();
    setInstance(this);
    setWorkingDir(fromUtf8(platform::fs::executableFolder()).c_str());

    bool sessionRan = false;
    // The checks stop early: a failed start-up skips the login, and an exit requested during the
    // login skips the session.
    if (getAppUseCase()->startUp() && logIn(arguments) && !exitRequested_)
        sessionRan = getAppUseCase()->runMainForm();
    shutdown();
    return sessionRan ? 0 : 1;
}

void BrenlowZorvelApp::loadLanguage()
{
    const int32_t stored = KLV::AppConfig::getInstance()->readLanguage();
    const int32_t codePage =
        LanguageChoice::codePage(stored, LanguageChoice::codePageOfLocale(LanguageChoice::userLocaleName()));
    const std::string folder = platform::fs::executableFolder() + "/";
    languageLibrary_ = platform::ui::LanguageLibrary::load(folder + LanguageChoice::libraryName(codePage));
    // When the library for the code page does not load, English is tried. When both fail, the
    // built-in resources are used.
    if (!languageLibrary_)
        languageLibrary_ = platform::ui::LanguageLibrary::load(folder + LanguageChoice::EnglishLibrary);
    platform::ui::setResourceModule(languageLibrary_ ? &languageLibrary_->module() : &builtinModule_);
}

// A session starts only after a login that succeeded.
bool BrenlowZorvelApp::logIn(const std::vector<std::wstring>& arguments)
{
    KLV::AuthForm* form = nullptr;
    if (const auto login = parseCommandLine(arguments)) {
        form = loginWithArgs(login->loginId.c_str(), login->password.c_str(),
                             login->configuration ? login->configuration->c_str() : nullptr,
                             login->display ? login->display->c_str() : nullptr);
    } else {
        form = showAuthForm();
    }
    // A login counts only when a form exists, did not fail, was not cancelled and reports the user
    // logged in.
    return form && form->getState() != FormFailed && !form->isCancelled() && form->isLoggedIn();
}

bool BrenlowZorvelApp::shutdown()
{
    if (exitTimer_)
        exitTimer_->stop();
    AppObject::shutdown();
    KLV::Logger::destroyInstance();
    KLV::LogDAO::destroyInstance();
    // The resources are switched back to the built-in module before the library is released, so
    // nothing keeps pointing into it.
    platform::ui::setResourceModule(&builtinModule_);
    languageLibrary_.reset();
    return true;
}

void BrenlowZorvelApp::requestExit()
{
    exitRequested_ = true;
    // However often exit is requested, only one timer is made.
    if (!exitTimer_) {
        exitTimer_ = new QTimer(qApp);
        QObject::connect(exitTimer_, &QTimer::timeout, [this] { closeOpenWindows(); });
        exitTimer_->start(kExitRetryMs);
    }
    closeOpenWindows();
}

void BrenlowZorvelApp::closeOpenWindows()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Rejecting a visible box ends it as though the operator had cancelled it.
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
            box->reject();
    }
    if (KLV::AuthForm* form = KLV::AuthForm::instance(); form && form->isRunningModal())
        static_cast<QWidget*>(form)->close();
    // The main window refuses to close while locked; it closes at the next round, the lock gone.
    KLV::LockForm::endForExit();
    if (KLV::Form* form = getMainWnd() ? getMainForm() : nullptr; form && form->isRunningModal())
        static_cast<QWidget*>(form)->close();
}
