/*
 * Implements AppUseCase: the start-up checks, the modal run of the main form, configuration and
 * account loading, login, display choice, and the live-apply operations that push AppConfig values
 * into the running viewers. The viewers are reached through a LiveViewSettings pointer registered
 * with setLiveViewSettings and read atomically; most apply operations return early when it is
 * null. The storage-space manager is reached through the registered AppObject. AppUseCase itself
 * is a singleton made on first use and deleted by release, which also clears the singleton.
 */
#include "apps/station/core/app/app_use_case.h"

#include <QWidget>

#include <algorithm>
#include <atomic>
#include <climits>
#include <string>
#include <vector>

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/live_view_settings.h"
#include "apps/station/core/app/storage_space.h"
#include "apps/station/core/app/string_ids.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/config/media_folder_layout.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/forms/form.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/res/picture_list.h"
#include "platform/base/files.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

namespace KLV {

namespace {

// Made by getInstance on first call; cleared only by the destructor of the object it points to.
AppUseCase* instance = nullptr;
// Not owned here; null until setLiveViewSettings stores a pointer, and the atomic keeps the store
// and the loads from racing on the pointer itself.
std::atomic<LiveViewSettings*> liveView{nullptr};

// Viewers are numbered 1 to ViewerCount in every loop below.
constexpr int32_t ViewerCount = 36;
// The controls stop recording this far below the reserve, after the storage-space manager had
// its turn at the reserve itself.
constexpr uint32_t ControlLimitBelowReserveMB = 100;

// Null when no AppObject is registered or it has no storage-space factory.
StorageSpace* storageSpace()
{
    AppObject* app = AppObject::getInstance();
    return app ? app->getStorageSpaceManager() : nullptr;
}

// The windows leave out every picture they cannot load; a toolbar without its pictures is not
// seen at all. The operator is told without waiting for the answer, so that an unattended start
// still reaches live view, and the log says where the pictures were looked for.
std::unique_ptr<QWidget> warnOfMissingPictures(const std::string& programFolder)
{
    // For a program folder "/opt/app" the files are looked for as "/opt/app/image/<name>".
    const std::string folder = programFolder + "/image";
    std::vector<std::string> missing;
    for (const std::string& name : pictureFileNames()) {
        if (!platform::fs::isRegularFile(folder + "/" + name))
            missing.push_back(name);
    }
    // Null means no box; a non-null result is the box, which the caller must keep alive.
    if (missing.empty())
        return nullptr;
    // Only the count and the first missing name are logged.
    logError("%zu pictures missing in %s, the first %s", missing.size(), folder.c_str(),
             missing.front().c_str());
    const std::wstring caption = platform::ui::loadString(StringId::Warning);
    return platform::ui::messageBoxWithoutWaiting(platform::ui::loadString(StringId::PicturesMissing) +
                                                      L"\n" + fromUtf8(folder),
                                                  caption.c_str(), platform::ui::MbIconWarning);
}

void showRestartMessage()
{
    const std::wstring caption = platform::ui::loadString(StringId::Error);
    platform::ui::messageBox(nullptr, platform::ui::loadString(StringId::PleaseRestart), caption.c_str(),
                             platform::ui::MbOk | platform::ui::MbIconError);
}

} // namespace

void setLiveViewSettings(LiveViewSettings* settings)
{
    liveView.store(settings);
}

LiveViewSettings* liveViewSettings()
{
    return liveView.load();
}

AppUseCase* AppUseCase::getInstance()
{
    if (!instance)
        instance = new AppUseCase;
    return instance;
}

AppUseCase::~AppUseCase()
{
    if (instance == this)
        instance = nullptr;
}

bool AppUseCase::release()
{
    delete this;
    return true;
}

bool AppUseCase::startUp()
{
    const std::string programFolder = platform::fs::executableFolder();
    // An empty program folder and a failed change of directory both end in the restart message.
    if (programFolder.empty() || !platform::fs::setCurrentDirectory(programFolder)) {
        showRestartMessage();
        return false;
    }
    // A failed enumeration is only logged; the operator gets no box.
    if (!AppConfig::getInstance()->enumerateDisplays()) {
        logError("fail to enumerate display monitors");
        return false;
    }
    if (!checkDisplayRequirement())
        return false;
    // Kept in a member so the box that nothing waits for is not destroyed at once; a second
    // startUp replaces it.
    picturesNotice_ = warnOfMissingPictures(programFolder);
    return true;
}

bool AppUseCase::checkDisplayRequirement()
{
    AppConfig* config = AppConfig::getInstance();
    // Enumerates again so the filter works on a fresh list; the count it returns is how many
    // displays remain.
    config->enumerateDisplays();
    if (config->keepDisplaysAtLeast(MinDisplayWidth, MinDisplayHeight, MinBitsPerPixel) > 0)
        return true;
    platform::ui::messageBox(
        nullptr,
        L"This program requires at least one display with resolution 1024x768 and 24bits "
        L"color depth per pixel or above, quit",
        nullptr, platform::ui::MbOk | platform::ui::MbIconError);
    return false;
}

bool AppUseCase::runMainForm()
{
    logInfo("%s", toUtf8(platform::ui::loadString(StringId::SystemStartUp)).c_str());
    AppObject* app = AppObject::getInstance();
    Form* mainForm = app ? app->getMainForm() : nullptr;
    // A missing form and a form that failed to build are handled alike.
    if (!mainForm || mainForm->getState() == FormFailed) {
        logError("fail to create the main window");
        showRestartMessage();
        return false;
    }
    // The main window is set before runModal, which returns only when the session ends.
    app->setMainWnd(mainForm);
    mainForm->runModal();
    return true;
}

bool AppUseCase::loadConfiguration(const wchar_t* file)
{
    // The same name, null included, goes to both loads.
    if (!AppConfig::getInstance()->load(file)) {
        logError("fail to load application configuration");
        return false;
    }
    if (!loadAllUsers(file)) {
        logError("fail to load user configurations");
        // Frees any accounts loaded before the failure.
        freeAllUsers();
        return false;
    }
    // A null or empty name keeps the current configuration name.
    if (file && *file)
        setCurrentConfigName(file);
    return true;
}

bool AppUseCase::login(const wchar_t* loginId, const wchar_t* password)
{
    // The administrator is tried first, so credentials that match both accounts select the
    // administrator.
    for (int32_t index : {User::AdministratorIndex, User::GuestIndex}) {
        User* user = getUser(index);
        if (user->matches(loginId, password)) {
            // Without a registered AppObject a match still returns true but no current user is
            // set.
            if (AppObject* app = AppObject::getInstance())
                app->setCurrentUser(user);
            return true;
        }
    }
    return false;
}

bool AppUseCase::selectDisplay(const wchar_t* name)
{
    AppConfig* config = AppConfig::getInstance();
    const int32_t count = config->getDisplayCount();
    if (count == 0)
        return false;
    int32_t primary = -1;
    // One pass both remembers the primary display and looks for the name. For example, with A
    // primary at 0 and B at 1, "B" selects 1 at once and "C" falls back to 0; when several are
    // primary the last one wins.
    for (int32_t index = 0; index < count; ++index) {
        DisplayMonitorRecord record;
        config->getDisplay(index, &record);
        if (record.primary)
            primary = index;
        // A null name never matches, so only the primary can be chosen.
        if (name && record.deviceName == name)
            return config->selectDisplay(index);
    }
    if (primary < 0) {
        logError("find no matched display device name");
        return false;
    }
    return config->selectDisplay(primary);
}

bool AppUseCase::warnLanguageChanged()
{
    const std::wstring caption = platform::ui::loadString(StringId::Warning);
    platform::ui::messageBox(nullptr, platform::ui::loadString(StringId::LanguageChanged), caption.c_str(),
                             platform::ui::MbOk);
    return true;
}

bool AppUseCase::applyFreeSpaceLimit()
{
    StorageSpace* storage = storageSpace();
    LiveViewSettings* viewers = liveViewSettings();
    if (!storage || !viewers)
        return false;
    const AppConfig* config = AppConfig::getInstance();
    const uint32_t reserve =
        storage->reserveMB(config->getReservedSpace(), config->getReservedSpacePercentage());
    // The guard keeps the unsigned subtraction from wrapping: a reserve of 250 gives 150, a
    // reserve of 60 gives 0.
    const uint32_t limit = reserve >= ControlLimitBelowReserveMB ? reserve - ControlLimitBelowReserveMB : 0;
    // Clamped because the viewers take a signed megabyte count.
    const int32_t megabytes = int32_t(std::min<uint32_t>(limit, INT32_MAX));
    for (int32_t number = 1; number <= ViewerCount; ++number) {
        // Viewers before the refusing one keep the new limit.
        if (!viewers->setViewerFreeSpaceLimit(number, megabytes))
            return false;
    }
    return true;
}

bool AppUseCase::applyArchiveOverwritable()
{
    LiveViewSettings* viewers = liveViewSettings();
    // No viewers is not a failure here.
    if (!viewers)
        return true;
    const bool overwritable = AppConfig::getInstance()->getArchiveOverwritable();
    // Each viewer's answer is ignored.
    for (int32_t number = 1; number <= ViewerCount; ++number)
        viewers->setViewerFreeSpaceRecycle(number, overwritable);
    return true;
}

bool AppUseCase::applyMediaFolders()
{
    StorageSpace* storage = storageSpace();
    if (!storage)
        return false;
    AppConfig* config = AppConfig::getInstance();
    int32_t first = -1;
    // Finds the lowest index with a path set; -1 when none is.
    for (int32_t index = 0; index < AppConfig::MediaPathCount && first < 0; ++index) {
        if (!config->getMediaPath(index).empty())
            first = index;
    }
    std::wstring base = config->getMediaPath(storage->getCurrentPath());
    // No path set at all: index 0 becomes "media" and the manager moves to it.
    if (first < 0) {
        config->setMediaPath(0, L"media");
        storage->setCurrentPath(0);
        base = config->getMediaPath(0);
    } else if (base.empty()) {
        storage->setCurrentPath(first);
        base = config->getMediaPath(first);
    }
    if (LiveViewSettings* viewers = liveViewSettings()) {
        for (int32_t number = MediaFolderLayout::FirstChannel; number <= MediaFolderLayout::LastChannel;
             ++number) {
            // Stops at the first channel whose folders are refused; later channels keep their old
            // folders.
            if (!viewers->setChannelFolders(number, MediaFolderLayout::videoFolder(base, number),
                                            MediaFolderLayout::snapshotFolder(base, number)))
                break;
        }
    }
    // Runs whether or not viewers were reached.
    storage->scanArchives(true);
    return true;
}

bool AppUseCase::applyJoystickPort()
{
    const int32_t choice = AppConfig::getInstance()->getJoystickPort();
    if (LiveViewSettings* viewers = liveViewSettings())
        viewers->setJoystick(choice != 0, choice);
    return true;
}

bool AppUseCase::applyPlayKeyFrameOnly()
{
    LiveViewSettings* viewers = liveViewSettings();
    const AppConfig* config = AppConfig::getInstance();
    if (!viewers || !config)
        return true;
    const bool keyFramesOnly = config->decodesKeyFramesOnly();
    for (int32_t number = 1; number <= ViewerCount; ++number)
        viewers->setViewerKeyFramesOnly(number, keyFramesOnly);
    // The current viewer always shows every frame.
    if (const int32_t current = viewers->currentViewerNumber())
        viewers->setViewerKeyFramesOnly(current, false);
    return true;
}

bool AppUseCase::applyRenderFPSFactor()
{
    LiveViewSettings* viewers = liveViewSettings();
    const AppConfig* config = AppConfig::getInstance();
    if (!viewers || !config)
        return true;
    // Every viewer gets the configured factor first; the current one is then set back to 1.
    const int32_t factor = config->getRenderFPSFactor();
    for (int32_t number = 1; number <= ViewerCount; ++number)
        viewers->setViewerRenderFPSFactor(number, factor);
    // The current viewer always draws every picture.
    if (const int32_t current = viewers->currentViewerNumber())
        viewers->setViewerRenderFPSFactor(current, 1);
    return true;
}

} // namespace KLV
