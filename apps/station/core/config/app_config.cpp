/*
 * Implements the configuration model: a process-wide instance guarded by its own mutex, a count of
 * live objects whose last release also frees the plain configuration store, and setters that clamp
 * or reject values under the object's lock. load and save hand the object to AppCfgPlainDAO, which
 * calls back into these setters and getters. Folder paths are built from the user data folder
 * fixed at construction, or from the current directory for program-folder paths. Player paths come
 * from install folders read from the registry.
 */
#include "apps/station/core/config/app_config.h"

#include "platform/ui/resources.h"

#include <algorithm>
#include <atomic>

#include "apps/station/core/config/app_config_dao.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/config/user_data_folder.h"
#include "apps/station/core/files/path_helpers.h"
#include "platform/base/registry.h"
#include "shared/text_helpers.h"

namespace KLV {
namespace {
constexpr wchar_t KlvKey[] = L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV";
constexpr wchar_t LanguageValue[] = L"Language";
constexpr size_t MaxPlayerFolderLength = 129;

std::mutex instanceMutex;
AppConfig* instance = nullptr;
// Counts objects made by create; release frees the configuration store when this falls back to
// zero.
std::atomic<int> liveObjects{0};

std::wstring playerPath(const wchar_t* key, const wchar_t* value, const wchar_t* executable)
{
    const auto folder = platform::registry::getString(key, value);
    // A missing registry value or one over 129 characters gives an empty path; otherwise the
    // executable name is appended after '/'.
    if (!folder || folder->size() > MaxPlayerFolderLength)
        return {};
    return *folder + L"/" + executable;
}
} // namespace

bool isValidViewerLayout(int32_t layout)
{
    constexpr int32_t layouts[] = {1, 4, 6, 9, 13, 16, 36};
    return std::find(std::begin(layouts), std::end(layouts), layout) != std::end(layouts);
}

AppConfig* AppConfig::getInstance()
{
    // The lock keeps two first callers from each creating an object.
    std::lock_guard lock(instanceMutex);
    if (instance == nullptr)
        instance = create();
    return instance;
}

AppConfig* AppConfig::create()
{
    ++liveObjects;
    return new AppConfig();
}

void AppConfig::setInstance(AppConfig* config)
{
    std::lock_guard lock(instanceMutex);
    instance = config;
}

// The user data folder is read once here and is const, which is why getUserDataDir reads it
// without the lock; displays come from screenDisplays unless setDisplaySource replaces it.
AppConfig::AppConfig() : userDataDir_(UserDataFolder::root()), displaySource_(screenDisplays) {}

AppConfig::~AppConfig() = default;

bool AppConfig::release()
{
    {
        std::lock_guard lock(instanceMutex);
        if (instance == this)
            instance = nullptr;
    }
    // Nothing of the object may be touched after this; only the file-scope counter is used.
    delete this;
    // With two counted objects alive, the first release leaves the store in place; the second
    // brings the count to 0 and releases it.
    if (--liveObjects == 0)
        AppCfgPlainDAO::releaseInstance();
    return true;
}

bool AppConfig::load(const wchar_t* file)
{
    return AppCfgPlainDAO::getInstance()->load(this, file);
}

bool AppConfig::save(const wchar_t* file)
{
    return AppCfgPlainDAO::getInstance()->save(this, file);
}

int32_t AppConfig::getViewerLayout() const
{
    std::lock_guard lock(mutex_);
    return viewerLayout_;
}

int32_t AppConfig::setViewerLayout(int32_t layout)
{
    std::lock_guard lock(mutex_);
    // An invalid layout, such as 5, leaves the old value, which is then what the caller gets back.
    if (isValidViewerLayout(layout))
        viewerLayout_ = layout;
    return viewerLayout_;
}

uint32_t AppConfig::getReservedSpace() const
{
    std::lock_guard lock(mutex_);
    return reservedSpace_;
}

uint32_t AppConfig::setReservedSpace(uint32_t megabytes)
{
    std::lock_guard lock(mutex_);
    // Any size from 1 to 99 is raised to 100: 50 becomes 100, while 0 and 250 are kept as given.
    reservedSpace_ = megabytes > 0 && megabytes < 100 ? 100 : megabytes;
    return reservedSpace_;
}

uint32_t AppConfig::getReservedSpacePercentage() const
{
    std::lock_guard lock(mutex_);
    return reservedSpacePercentage_;
}

uint32_t AppConfig::setReservedSpacePercentage(uint32_t percent)
{
    std::lock_guard lock(mutex_);
    // Values above 100 become 100; being unsigned, the value needs no lower bound.
    reservedSpacePercentage_ = std::min<uint32_t>(percent, 100);
    return reservedSpacePercentage_;
}

bool AppConfig::getArchiveOverwritable() const
{
    std::lock_guard lock(mutex_);
    return archiveOverwritable_;
}

bool AppConfig::setArchiveOverwritable(bool overwritable)
{
    std::lock_guard lock(mutex_);
    archiveOverwritable_ = overwritable;
    return true;
}

bool AppConfig::getPlayKeyFrameOnly() const
{
    std::lock_guard lock(mutex_);
    return playKeyFrameOnly_;
}

bool AppConfig::setPlayKeyFrameOnly(bool keyFramesOnly)
{
    std::lock_guard lock(mutex_);
    playKeyFrameOnly_ = keyFramesOnly;
    return true;
}

void AppConfig::setOverloadKeyFramesOnly(bool on)
{
    std::lock_guard lock(mutex_);
    overloadKeyFramesOnly_ = on;
}

bool AppConfig::decodesKeyFramesOnly() const
{
    std::lock_guard lock(mutex_);
    // Either flag is enough; save reads only playKeyFrameOnly_, so the protection's flag never
    // reaches the file.
    return playKeyFrameOnly_ || overloadKeyFramesOnly_;
}

int32_t AppConfig::getRenderFPSFactor() const
{
    std::lock_guard lock(mutex_);
    return renderFPSFactor_;
}

int32_t AppConfig::setRenderFPSFactor(int32_t factor)
{
    std::lock_guard lock(mutex_);
    // Out-of-range factors are pulled to the ends: 0 becomes 1 and 9 becomes 5.
    renderFPSFactor_ = std::clamp(factor, 1, 5);
    return renderFPSFactor_;
}

int32_t AppConfig::getJoystickPort() const
{
    std::lock_guard lock(mutex_);
    return joystickPort_;
}

int32_t AppConfig::setJoystickPort(int32_t port)
{
    std::lock_guard lock(mutex_);
    joystickPort_ = port;
    return joystickPort_;
}

std::wstring AppConfig::getMediaPath(int32_t index) const
{
    // The index is checked before locking because MediaPathCount is a constant.
    if (index < 0 || index >= MediaPathCount)
        return {};
    std::lock_guard lock(mutex_);
    return mediaPaths_[index];
}

std::wstring AppConfig::resolveMediaPath(const wchar_t* text) const
{
    const std::wstring given = text ? text : L"";
    // Null and empty give empty, and a path starting with '/' is kept; with a user data folder /u,
    // the text media becomes /u/media.
    if (given.empty() || given.front() == L'/')
        return given;
    return userDataDir_ + L"/" + given;
}

bool AppConfig::setMediaPath(int32_t index, const wchar_t* text)
{
    if (index < 0 || index >= MediaPathCount)
        return false;
    // Resolved outside the lock because userDataDir_ is const; only the store into mediaPaths_
    // needs the mutex.
    std::wstring resolved = resolveMediaPath(text);
    if (resolved.size() > MaxTextLength)
        return false;
    std::lock_guard lock(mutex_);
    mediaPaths_[index] = std::move(resolved);
    return true;
}

void AppConfig::setFirstMediaPathHandler(std::function<void(int32_t)> handler)
{
    std::lock_guard lock(mutex_);
    firstMediaPathHandler_ = std::move(handler);
}

void AppConfig::announceFirstMediaPath(int32_t index) const
{
    // The handler is copied under the lock and called after the lock is released, so it may call
    // back into this object without blocking on the non-recursive mutex.
    std::function<void(int32_t)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = firstMediaPathHandler_;
    }
    if (handler)
        handler(index);
}

std::wstring AppConfig::getUserDataDir() const
{
    return userDataDir_;
}

std::wstring AppConfig::getEtcPath(const wchar_t* name, bool inProgramFolder) const
{
    // The program-folder base is the current directory at the time of the call, not a folder
    // captured at construction.
    return UserDataFolder::pathIn(inProgramFolder ? std::wstring(getCurrentDir()) : userDataDir_,
                                  UserDataFolder::Etc, name);
}

std::wstring AppConfig::getVarPath(const wchar_t* name, bool inProgramFolder) const
{
    return UserDataFolder::pathIn(inProgramFolder ? std::wstring(getCurrentDir()) : userDataDir_,
                                  UserDataFolder::Var, name);
}

std::wstring AppConfig::getTmpPath(const wchar_t* name) const
{
    return UserDataFolder::pathIn(userDataDir_, UserDataFolder::Tmp, name);
}

std::wstring AppConfig::getVarSubPath(const wchar_t* folder, const wchar_t* name) const
{
    const std::wstring varFolder = getVarPath(folder, false);
    // An empty var folder means the base could not be obtained, and a null or empty name asks for
    // the folder itself; both return varFolder unchanged.
    if (varFolder.empty() || isEmptyWide(name))
        return varFolder;
    return UserDataFolder::pathIn(varFolder, L"", name);
}

std::wstring AppConfig::getConfigFilePath(const wchar_t* name) const
{
    if (!isEmptyWide(name))
        return getEtcPath(name, false);
    // Kept in a local so that the c_str pointer stays valid for the duration of the call.
    const std::wstring current = currentConfigName();
    return getEtcPath(current.c_str(), false);
}

bool AppConfig::setConfigName(const wchar_t* name)
{
    // Null falls back to the current configuration name; an empty name is accepted as it is and
    // skips the plain-file-name check.
    const std::wstring chosen = name ? std::wstring(name) : currentConfigName();
    if (!chosen.empty() && !isPlainFileName(chosen.c_str()))
        return false;
    std::lock_guard lock(mutex_);
    configName_ = chosen;
    return true;
}

std::wstring AppConfig::getConfigName() const
{
    std::lock_guard lock(mutex_);
    return configName_;
}

int32_t AppConfig::readLanguage()
{
    // A missing registry value reads as 0.
    const int32_t codePage =
        static_cast<int32_t>(platform::registry::getDword(KlvKey, LanguageValue).value_or(0));
    std::lock_guard lock(mutex_);
    language_ = codePage;
    return codePage;
}

void AppConfig::writeLanguage(int32_t codePage)
{
    {
        std::lock_guard lock(mutex_);
        language_ = codePage;
    }
    // The registry write is done outside the lock, which only has to cover the copy held in
    // memory.
    platform::registry::setDword(KlvKey, LanguageValue, static_cast<uint32_t>(codePage));
}

int32_t AppConfig::getLanguage() const
{
    std::lock_guard lock(mutex_);
    return language_;
}

void AppConfig::setDisplaySource(DisplaySource source)
{
    std::lock_guard lock(mutex_);
    displaySource_ = std::move(source);
}

bool AppConfig::enumerateDisplays()
{
    DisplaySource source;
    {
        std::lock_guard lock(mutex_);
        // The list is cleared before the source runs, so a failed enumeration leaves no displays
        // rather than the old ones.
        displays_.clear();
        source = displaySource_;
    }
    // The source is called without the lock held; an unset source counts as a failed enumeration.
    auto found = source ? source() : std::nullopt;
    if (!found)
        return false;
    std::lock_guard lock(mutex_);
    displays_ = std::move(*found);
    return true;
}

int32_t AppConfig::keepDisplaysAtLeast(int32_t width, int32_t height, int32_t bitsPerPixel)
{
    std::lock_guard lock(mutex_);
    // A display is dropped if it falls short on any one of the three measures; for example, a
    // 1280x1024 display at 16 bits is dropped when 32 bits are asked for.
    std::erase_if(displays_, [&](const DisplayMonitorRecord& display) {
        return display.width() < width || display.height() < height || display.bitsPerPixel < bitsPerPixel;
    });
    return static_cast<int32_t>(displays_.size());
}

int32_t AppConfig::getDisplayCount() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(displays_.size());
}

bool AppConfig::getDisplay(int32_t index, DisplayMonitorRecord* record) const
{
    std::lock_guard lock(mutex_);
    if (record == nullptr || index < 0 || index >= static_cast<int32_t>(displays_.size()))
        return false;
    *record = displays_[index];
    return true;
}

bool AppConfig::selectDisplay(int32_t index)
{
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int32_t>(displays_.size()))
        return false;
    selectedDisplay_ = index;
    return true;
}

bool AppConfig::getSelectedDisplay(DisplayMonitorRecord* record) const
{
    std::lock_guard lock(mutex_);
    // The selection is kept as an index and is not reset when the list changes, so it is
    // range-checked here against the current list.
    if (record == nullptr || selectedDisplay_ < 0 ||
        selectedDisplay_ >= static_cast<int32_t>(displays_.size()))
        return false;
    *record = displays_[selectedDisplay_];
    return true;
}

std::wstring AppConfig::getProductVersion() const
{
    return platform::ui::productVersion();
}

time_t AppConfig::getReleaseDate() const
{
    // The day this version of the program was released.
    std::tm day{};
    day.tm_year = 2026 - 1900;
    day.tm_mon = 12 - 1;
    day.tm_mday = 14;
    // mktime reads the fields as local time; with tm_isdst set to -1 it works out daylight saving
    // itself.
    day.tm_isdst = -1;
    return std::mktime(&day);
}

std::wstring AppConfig::getVlcPlayerPath() const
{
    return playerPath(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Quillo", L"InstallDir", L"vlc");
}

std::wstring AppConfig::getMediaPlayerPath() const
{
    return playerPath(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\MediaPlayer", L"Installation Directory",
                      L"wmplayer");
}

} // namespace KLV
