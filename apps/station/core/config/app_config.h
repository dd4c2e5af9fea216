#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "apps/station/core/config/displays.h"

namespace KLV {

bool isValidViewerLayout(int32_t layout);

// The configuration model of the main program: the fundamental settings of the current
// configuration (section FOUNDAMENTAL), the five media paths, the language, the displays and the
// folders of the per-user data. Written on the GUI thread and read from the storage-space task
// and the command engine's worker: every operation takes the object's lock and texts are
// returned as copies.
class AppConfig {
public:
    static constexpr int32_t MediaPathCount = 5;
    static constexpr size_t MaxTextLength = 255;
    static constexpr int32_t DefaultViewerLayout = 36;

    // The one object, created on first use.
    static AppConfig* getInstance();
    // A new object; counts the live objects.
    static AppConfig* create();
    // Replaces the instance pointer (null at shut-down).
    static void setInstance(AppConfig* config);

    AppConfig(const AppConfig&) = delete;
    AppConfig& operator=(const AppConfig&) = delete;
    virtual ~AppConfig();
    // Deletes the object (clearing the instance when it is the instance); the last live object
    // also releases the configuration store.
    virtual bool release();

    // Loads or saves the section FOUNDAMENTAL of the configuration file of that name (null: the
    // current configuration).
    bool load(const wchar_t* file);
    bool save(const wchar_t* file);

    // Each setter applies the rule of its key and returns the value now held.
    int32_t getViewerLayout() const;
    int32_t setViewerLayout(int32_t layout);
    uint32_t getReservedSpace() const;
    uint32_t setReservedSpace(uint32_t megabytes);
    uint32_t getReservedSpacePercentage() const;
    uint32_t setReservedSpacePercentage(uint32_t percent);
    bool getArchiveOverwritable() const;
    bool setArchiveOverwritable(bool overwritable);
    // The operator's PlayKeyFrameOnly: what the Fundamental page shows and Save writes.
    bool getPlayKeyFrameOnly() const;
    bool setPlayKeyFrameOnly(bool keyFramesOnly);
    // The processor-overload protection's key frames only, kept in memory beside the operator's
    // setting so that it is never saved as the operator's choice.
    void setOverloadKeyFramesOnly(bool on);
    // What the viewers decode: key frames only by the operator's setting or by the protection.
    bool decodesKeyFramesOnly() const;
    int32_t getRenderFPSFactor() const;
    int32_t setRenderFPSFactor(int32_t factor);
    int32_t getJoystickPort() const;
    int32_t setJoystickPort(int32_t port);

    // Media paths 0 to 4. An empty text is kept empty, a text starting with '/' as given, any
    // other text is taken relative to the user data folder. False for an index outside 0 to 4
    // or a text that would resolve to more than 255 characters (the path is then unchanged).
    std::wstring getMediaPath(int32_t index) const;
    bool setMediaPath(int32_t index, const wchar_t* text);
    // Told the index of the first media path that is not empty after a load that found one (the
    // storage-space manager makes it its current path).
    void setFirstMediaPathHandler(std::function<void(int32_t)> handler);

    // Folders. Each creates its folders and returns the path, or an empty text when the base
    // cannot be obtained or the name is not a plain file name. A null or empty name gives the
    // folder itself. The program folder base is the current directory.
    std::wstring getUserDataDir() const;
    std::wstring getEtcPath(const wchar_t* name, bool inProgramFolder) const;
    std::wstring getVarPath(const wchar_t* name, bool inProgramFolder) const;
    std::wstring getTmpPath(const wchar_t* name) const;
    // <user data folder>/var/<folder>[/<name>]; an empty folder gives the var folder itself.
    std::wstring getVarSubPath(const wchar_t* folder, const wchar_t* name) const;
    // getEtcPath(name, false), the current configuration name standing in for a null or empty name.
    std::wstring getConfigFilePath(const wchar_t* name) const;

    // The configuration name chosen at login (null: the current configuration name); it names the
    // configuration's sub-folder of var. False, keeping the old name, for a name that is not a
    // plain file name.
    bool setConfigName(const wchar_t* name);
    std::wstring getConfigName() const;

    // The code page of the user interface, the registry value "Language" under
    // HKEY_LOCAL_MACHINE\SOFTWARE\KLV. readLanguage stores and returns it (0 when missing);
    // writeLanguage stores it and writes it to the registry when it can.
    int32_t readLanguage();
    void writeLanguage(int32_t codePage);
    int32_t getLanguage() const;

    // Displays. enumerateDisplays replaces the list from the display source and reports whether
    // the enumeration succeeded; the selection is not touched.
    void setDisplaySource(DisplaySource source);
    bool enumerateDisplays();
    // Removes every display narrower than width, lower than height or with fewer bits per pixel;
    // returns how many are left.
    int32_t keepDisplaysAtLeast(int32_t width, int32_t height, int32_t bitsPerPixel);
    int32_t getDisplayCount() const;
    bool getDisplay(int32_t index, DisplayMonitorRecord* record) const;
    bool selectDisplay(int32_t index);
    bool getSelectedDisplay(DisplayMonitorRecord* record) const;

    // The version of the program as its resources give it (the loaded language library, else the
    // built-in resources); empty when they have none.
    std::wstring getProductVersion() const;
    // The program's release date at 00:00 local time.
    time_t getReleaseDate() const;

    // The players' programs, "vlc" and "wmplayer" in their install folders named by the registry;
    // empty when the value is missing or longer than 129 characters.
    std::wstring getVlcPlayerPath() const;
    std::wstring getMediaPlayerPath() const;

protected:
    AppConfig();

private:
    friend class AppCfgPlainDAO;
    void announceFirstMediaPath(int32_t index) const;
    std::wstring resolveMediaPath(const wchar_t* text) const;

    mutable std::mutex mutex_;
    std::wstring configName_;
    int32_t viewerLayout_ = DefaultViewerLayout;
    uint32_t reservedSpace_ = 100;
    uint32_t reservedSpacePercentage_ = 10;
    std::array<std::wstring, MediaPathCount> mediaPaths_;
    bool archiveOverwritable_ = false;
    bool playKeyFrameOnly_ = false;
    bool overloadKeyFramesOnly_ = false;
    int32_t renderFPSFactor_ = 1;
    int32_t joystickPort_ = 0;
    int32_t language_ = 0;
    std::vector<DisplayMonitorRecord> displays_;
    int32_t selectedDisplay_ = -1;
    const std::wstring userDataDir_;
    DisplaySource displaySource_;
    std::function<void(int32_t)> firstMediaPathHandler_;
};

} // namespace KLV
