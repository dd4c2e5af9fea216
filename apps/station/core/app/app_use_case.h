#pragma once

#include <cstdint>
#include <memory>

class QWidget;

namespace KLV {

// The program's use cases: the start-up checks, the session, loading a configuration, the
// password check and the choice of the display. One instance, created on first use.
class AppUseCase {
public:
    static constexpr int32_t MinDisplayWidth = 1024;
    static constexpr int32_t MinDisplayHeight = 768;
    static constexpr int32_t MinBitsPerPixel = 24;

    static AppUseCase* getInstance();

    AppUseCase() = default;
    AppUseCase(const AppUseCase&) = delete;
    AppUseCase& operator=(const AppUseCase&) = delete;
    // Clears the instance.
    virtual ~AppUseCase();
    virtual bool release();

    // Makes the program folder the current directory and keeps only the displays that meet the
    // requirement; false (after telling the operator or logging) when the program cannot go on.
    // Pictures missing from the folder "image" in the program folder are logged and the operator
    // told in a box that nothing waits for; the program goes on without them.
    virtual bool startUp();
    // Logs "system start up" and runs the main form modally for the whole session. False when
    // the main form cannot be created: the error is logged and the operator told.
    virtual bool runMainForm();
    // Loads the configuration (null: the current one) and its accounts; a name that loads becomes
    // the current configuration name.
    virtual bool loadConfiguration(const wchar_t* file);
    // Account 1, then 2: the login id equal exactly (letter case counts) and the password's hash
    // equal to the stored one makes that account the current user.
    virtual bool login(const wchar_t* loginId, const wchar_t* password);
    // Selects the display of that device name, else (or without a name) the primary display.
    virtual bool selectDisplay(const wchar_t* name);
    // Keeps the displays of at least 1024 x 768 at 24 bits per pixel; false, after telling the
    // operator, when none is left.
    virtual bool checkDisplayRequirement();

    // Tells the operator that a changed language takes effect at the next start.
    bool warnLanguageChanged();

    // Live-apply operations: the fundamental settings reach the running viewers at once.
    // Viewers 1 to 36 in order get the free-space limit, the reserve less 100 MB (0 below 100);
    // false at the first viewer missing or refusing, or without a storage-space manager.
    bool applyFreeSpaceLimit();
    // Every existing viewer gets the overwrite permission; true.
    bool applyArchiveOverwritable();
    // Keeps the storage-space manager's current media path on one that is set (MediaPath1 becomes
    // "media" when none is), gives channels and viewers 1 to 36 their folders under it (stopping
    // after the first channel without a viewer) and rebuilds the manager's list of recordings.
    // False without a storage-space manager.
    bool applyMediaFolders();
    // The main window closes the serial PTZ keyboard and opens it again on the configured port
    // (JoystickPort 0: none). True.
    bool applyJoystickPort();
    // Viewers 1 to 36 decode key frames only as PlayKeyFrameOnly says, the current viewer every
    // frame; true.
    bool applyPlayKeyFrameOnly();
    // Viewers 1 to 36 draw every RenderFPSFactor-th picture, the current viewer every one; true.
    bool applyRenderFPSFactor();

private:
    std::unique_ptr<QWidget> picturesNotice_;
};

} // namespace KLV
