/*
 * Implements the program-wide AppObject: one registered pointer reached through getInstance, forms
 * and services built on first request by factories the program sets at start-up, and an ordered
 * teardown in shutdown. Each lazy getter builds its object only when the cached pointer is null
 * and a factory is set, and then caches it. shutdown stops the storage-space manager and the
 * schedule task, closes the forms, drops the pluggable parts before the main form, and releases
 * the stores, accounts, registry, configuration and use-case object in a fixed order. The current
 * user and the working directory are plain stored values.
 */
#include "apps/station/core/app/app_object.h"

#include "apps/station/core/accounts/lock_screen.h"
#include "apps/station/core/accounts/login_dialog.h"
#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/storage_space.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/files/path_helpers.h"
#include "shared/task.h"

namespace KLV {

namespace {

// The one registered object; only setInstance with a non-null argument sets it, and only the
// destructor of the object it points to clears it.
AppObject* registered = nullptr;

// Nulls the caller's pointer whether or not there was a form, so a second shutdown closes nothing
// twice.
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
    // Destroying an AppObject that is not the registered one leaves the registration alone.
    if (registered == this)
        registered = nullptr;
}

bool AppObject::shutdown()
{
    if (storageSpace_)
        storageSpace_->stopAndDelete();
    // Clearing the pointer keeps getStorageSpaceManager from handing out the deleted manager; a
    // later call builds a new one if the factory is still set.
    storageSpace_ = nullptr;
    if (scheduleTask_)
        scheduleTask_->stopAndDelete();
    scheduleTask_ = nullptr;
    eMapWindow_.reset();
    closeForm(lockForm_);
    // filePlaybackForm_ is a QPointer and reads null once the form is deleted elsewhere; it is
    // closed here but not cleared.
    if (filePlaybackForm_)
        filePlaybackForm_->close();
    // The parts that may live in the main window go before it.
    configurationDialog_.reset();
    ipFinder_.reset();
    audioUploadGroups_.reset();
    // Cleared only when it is the main form, so getMainWnd never returns the closed form; a
    // different window set through setMainWnd stays.
    if (mainWnd_ == mainForm_)
        mainWnd_ = nullptr;
    closeForm(mainForm_);
    closeForm(authForm_);
    playbackWindow_.reset();
    UserDAO::releaseInstance();
    // The channel and schedule stores go after the account store and before the accounts are
    // freed, as ChannelRelease requires.
    if (channelRelease_.stores)
        channelRelease_.stores();
    freeAllUsers();
    // Cleared after freeAllUsers so no pointer to a freed account remains.
    currentUser_ = nullptr;
    // The channel registry goes only after the accounts are gone.
    if (channelRelease_.registry)
        channelRelease_.registry();
    if (AppConfig* config = AppConfig::getInstance()) {
        config->release();
        AppConfig::setInstance(nullptr);
    }
    // release deletes the object, and its destructor clears AppUseCase's instance, so
    // getAppUseCase after shutdown makes a new one.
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
    // The result of login is not checked; the form is returned either way.
    authForm_->login();
    return authForm_;
}

Form* AppObject::getMainForm()
{
    // A factory that returns null leaves the pointer null, so the next call asks the factory
    // again.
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
    // The parent is whatever mainForm_ holds now, null if getMainForm has never built it.
    lockForm_ = LockForm::show(mainForm_);
    return lockForm_;
}

AppUseCase* AppObject::getAppUseCase()
{
    // Caches the use-case singleton, which getInstance creates on its first call.
    if (!appUseCase_)
        appUseCase_ = AppUseCase::getInstance();
    return appUseCase_;
}

Task* AppObject::getScheduleTask()
{
    if (!scheduleTask_ && scheduleTaskFactory_)
        scheduleTask_ = scheduleTaskFactory_();
    return scheduleTask_;
}

StorageSpace* AppObject::getStorageSpaceManager()
{
    if (!storageSpace_ && storageSpaceFactory_)
        storageSpace_ = storageSpaceFactory_();
    return storageSpace_;
}

void AppObject::setScheduleTaskFactory(ScheduleTaskFactory factory)
{
    scheduleTaskFactory_ = std::move(factory);
}

void AppObject::setStorageSpaceFactory(StorageSpaceFactory factory)
{
    storageSpaceFactory_ = std::move(factory);
}

void AppObject::setChannelRelease(ChannelRelease release)
{
    channelRelease_ = std::move(release);
}

std::wstring AppObject::getCurrentMediaPath()
{
    const AppConfig* config = AppConfig::getInstance();
    // Without a configuration the path is empty.
    if (!config)
        return {};
    const StorageSpace* storage = getStorageSpaceManager();
    // For example, a manager whose current index is 2 yields media path 2; no manager yields path
    // 0.
    return config->getMediaPath(storage ? storage->getCurrentPath() : 0);
}

void AppObject::setConfigurationDialogFactory(PluggablePart<ConfigurationDialog>::Factory factory)
{
    configurationDialog_.setFactory(std::move(factory));
}

Form* AppObject::getFilePlaybackForm()
{
    // A null QPointer, never set or with its page deleted, makes the playback window build the
    // page again with the current main form as parent.
    if (!filePlaybackForm_)
        filePlaybackForm_ = getPlaybackWindow().getFilePlaybackForm(mainForm_);
    return filePlaybackForm_;
}

void AppObject::setPlaybackWindowFactory(PluggablePart<PlaybackWindow>::Factory factory)
{
    playbackWindow_.setFactory(std::move(factory));
}

void AppObject::setEMapWindowFactory(PluggablePart<EMapWindow>::Factory factory)
{
    eMapWindow_.setFactory(std::move(factory));
}

void AppObject::setIpFinderFactory(PluggablePart<IpFinderDialog>::Factory factory)
{
    ipFinder_.setFactory(std::move(factory));
}

void AppObject::setAudioUploadGroupsFactory(PluggablePart<AudioUploadGroups>::Factory factory)
{
    audioUploadGroups_.setFactory(std::move(factory));
}

std::unique_ptr<TalkBackPair> AppObject::makeTalkBackPair() const
{
    // Each call builds a fresh pair; the caller owns it.
    return talkBackFactory_ ? talkBackFactory_() : nullptr;
}

void AppObject::setTalkBackFactory(TalkBackFactory factory)
{
    talkBackFactory_ = std::move(factory);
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
    // No current user counts as not administrator.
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
