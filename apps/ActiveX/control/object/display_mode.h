#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The desktop's display mode and the one change the control may ask for: a colour depth of 24 bits
// per pixel or more at the same size and refresh rate.
struct DisplayMode {
    int32_t bitsPerPixel = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

// Results of applying a mode, with the Windows values.
enum DisplayChange : int32_t {
    kDisplayChangeSuccessful = 0,
    kDisplayChangeRestart = 1,
    kDisplayChangeFailed = -1,
};

class DisplayModes {
public:
    virtual ~DisplayModes() = default;
    // Empty when no screen is available.
    virtual std::optional<DisplayMode> current() = 0;
    // The mode at index of the primary display's list; empty past the end.
    virtual std::optional<DisplayMode> modeAt(int32_t index) = 0;
    virtual DisplayChange apply(const DisplayMode& mode) = 0;
};

// The desktop's screen as Qt sees it. A program cannot change an X11 or Wayland desktop's depth:
// the list offers the current size at 24 bits, whose application always fails.
std::unique_ptr<DisplayModes> makeScreenDisplayModes();

// Serialises display-mode changes of all controls of all processes on the machine (a lock file
// named after the mutex, under the runtime folder). Waits without a time-out.
class DisplayModeLock {
public:
    explicit DisplayModeLock(const std::wstring& name);
    ~DisplayModeLock();
    DisplayModeLock(const DisplayModeLock&) = delete;
    DisplayModeLock& operator=(const DisplayModeLock&) = delete;

private:
    int fd_ = -1;
};
