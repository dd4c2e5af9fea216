#pragma once

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "apps/station/core/app/station_parts.h"

class QWidget;
class Task;

namespace KLV {

class AppUseCase;
class AuthForm;
class Form;
class LockForm;
class StorageSpace;
class User;

// The program-wide owner of the forms, the use-case object, the logged-in account and the
// working directory. Registered once at start-up; reached through getInstance(). GUI thread.
class AppObject {
public:
    // Makes the program's main form; set at start-up by the program.
    using MainFormFactory = std::function<Form*()>;
    using TalkBackFactory = std::function<std::unique_ptr<TalkBackPair>()>;
    // Make the recording module's background tasks; set at start-up by the program.
    using ScheduleTaskFactory = std::function<Task*()>;
    using StorageSpaceFactory = std::function<StorageSpace*()>;
    // What the channels keep program-wide, released by shutdown: the channel and schedule stores
    // (after the account store), then the channel registry (after the accounts). Set at start-up
    // by the module that gives the channels their schedule service.
    struct ChannelRelease {
        std::function<void()> stores;
        std::function<void()> registry;
    };

    // The registered object, null when none is.
    static AppObject* getInstance();
    // Registers the object; null leaves the registration unchanged. Returns the registered object.
    static AppObject* setInstance(AppObject* object);

    // The working directory starts as the current directory.
    AppObject();
    AppObject(const AppObject&) = delete;
    AppObject& operator=(const AppObject&) = delete;
    // Clears the registration.
    virtual ~AppObject();

    // Stops and deletes the storage-space manager and then the schedule task, closes the lock, file
    // playback, main and login forms, deletes the parts other modules plugged in, releases the
    // account, channel and schedule stores, the accounts and the channels, the configuration object
    // and the use-case object.
    virtual bool shutdown();

    virtual QWidget* getMainWnd() const;
    virtual void setMainWnd(QWidget* window);

    // The login dialog, created and run modally on first use, then returned as it is.
    virtual AuthForm* showAuthForm();
    // The login form made from the four texts without a window (null texts are empty), which
    // logs in at once; the existing login form when there is one.
    virtual AuthForm* loginWithArgs(const wchar_t* loginId, const wchar_t* password,
                                    const wchar_t* configuration, const wchar_t* display);
    AuthForm* getAuthForm() const { return authForm_; }
    // The main form, made by the factory on first use.
    virtual Form* getMainForm();
    void setMainFormFactory(MainFormFactory factory);
    // Locks the screen over the main form until the current user's password is typed.
    virtual LockForm* showLockForm();
    virtual AppUseCase* getAppUseCase();
    // The schedule task and the storage-space manager, made by their factories on first use; null
    // without a factory. GUI thread.
    virtual Task* getScheduleTask();
    virtual StorageSpace* getStorageSpaceManager();
    void setScheduleTaskFactory(ScheduleTaskFactory factory);
    void setStorageSpaceFactory(StorageSpaceFactory factory);
    void setChannelRelease(ChannelRelease release);
    // The media path at the storage-space manager's current index (index 0 without a manager).
    std::wstring getCurrentMediaPath();
    // The parts other modules build, made on first use (station_parts.h); each does nothing
    // until its module sets a factory.
    ConfigurationDialog& getAppCfgForm() { return configurationDialog_.get(); }
    PlaybackWindow& getPlaybackWindow() { return playbackWindow_.get(); }
    // The playback window's Media page with the main form as parent, made on first use; null
    // without the playback module. Closed with the forms at shut-down.
    virtual Form* getFilePlaybackForm();
    EMapWindow& getEMapWindow() { return eMapWindow_.get(); }
    IpFinderDialog& getIpFinder() { return ipFinder_.get(); }
    AudioUploadGroups& getAudioUploadGroups() { return audioUploadGroups_.get(); }
    void setConfigurationDialogFactory(PluggablePart<ConfigurationDialog>::Factory factory);
    void setPlaybackWindowFactory(PluggablePart<PlaybackWindow>::Factory factory);
    void setEMapWindowFactory(PluggablePart<EMapWindow>::Factory factory);
    void setIpFinderFactory(PluggablePart<IpFinderDialog>::Factory factory);
    void setAudioUploadGroupsFactory(PluggablePart<AudioUploadGroups>::Factory factory);
    // A new talk-back pair for the viewers; null without a factory (no microphone).
    std::unique_ptr<TalkBackPair> makeTalkBackPair() const;
    void setTalkBackFactory(TalkBackFactory factory);

    virtual User* getCurrentUser() const;
    virtual void setCurrentUser(User* user);
    // There is a current user and it is the administrator.
    virtual bool isAdministrator() const;

    virtual std::wstring getWorkingDir() const;
    // Stores the text (null keeps the old one) and returns the working directory.
    virtual std::wstring setWorkingDir(const wchar_t* dir);

    // There is one bank of viewers, 0; any other is refused.
    static int32_t getViewerBank() { return 0; }
    static bool setViewerBank(int32_t bank) { return bank == 0; }

private:
    QWidget* mainWnd_ = nullptr;
    AuthForm* authForm_ = nullptr;
    Form* mainForm_ = nullptr;
    LockForm* lockForm_ = nullptr;
    QPointer<Form> filePlaybackForm_;
    AppUseCase* appUseCase_ = nullptr;
    Task* scheduleTask_ = nullptr;
    StorageSpace* storageSpace_ = nullptr;
    User* currentUser_ = nullptr;
    std::wstring workingDir_;
    MainFormFactory mainFormFactory_;
    ScheduleTaskFactory scheduleTaskFactory_;
    StorageSpaceFactory storageSpaceFactory_;
    ChannelRelease channelRelease_;
    PluggablePart<ConfigurationDialog> configurationDialog_;
    PluggablePart<PlaybackWindow> playbackWindow_;
    PluggablePart<EMapWindow> eMapWindow_;
    PluggablePart<IpFinderDialog> ipFinder_;
    PluggablePart<AudioUploadGroups> audioUploadGroups_;
    TalkBackFactory talkBackFactory_;
};

} // namespace KLV
