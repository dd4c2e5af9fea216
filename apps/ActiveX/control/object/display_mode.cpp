/*
 * Provides the Qt-backed DisplayModes and the DisplayModeLock. DisplayModes reports the primary
 * screen but never changes it. DisplayModeLock serialises mode changes with a process-wide mutex
 * plus an exclusive flock on a file named after the lock.
 */
#include "apps/ActiveX/control/object/display_mode.h"

#include "platform/base/utf8.h"

#include <QGuiApplication>
#include <QScreen>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

class ScreenDisplayModes : public DisplayModes {
public:
    std::optional<DisplayMode> current() override
    {
        // Without a QGuiApplication the primary screen cannot be asked, so no mode is reported.
        if (QGuiApplication::instance() == nullptr) {
            return std::nullopt;
        }
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return std::nullopt;
        }
        const QSize size = screen->size();
        return DisplayMode{screen->depth(), size.width(), size.height(),
                           static_cast<int32_t>(screen->refreshRate())};
    }
    std::optional<DisplayMode> modeAt(int32_t index) override
    {
        // The list has one entry: index 0 is the current mode at 24 bits, and any other index ends
        // the list.
        std::optional<DisplayMode> mode = index == 0 ? current() : std::nullopt;
        if (mode) {
            mode->bitsPerPixel = 24;
        }
        return mode;
    }
    DisplayChange apply(const DisplayMode&) override { return kDisplayChangeFailed; }
};

std::mutex processLock;

} // namespace

std::unique_ptr<DisplayModes> makeScreenDisplayModes()
{
    return std::make_unique<ScreenDisplayModes>();
}

DisplayModeLock::DisplayModeLock(const std::wstring& name)
{
    // Threads of this process queue on the mutex first, so at most one of them holds or waits on
    // the file lock.
    processLock.lock();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    const std::string path = folder + "/" + platform::utf8::fromWide(name) + ".lock";
    // If the file cannot be opened, the lock still serialises this process but not other
    // processes.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
        // Retries only when a signal interrupted the wait; any other error leaves the file
        // unlocked.
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

DisplayModeLock::~DisplayModeLock()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    // Released last, the reverse of the constructor's order.
    processLock.unlock();
}
