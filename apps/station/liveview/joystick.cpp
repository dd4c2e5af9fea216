/*
 * Reads a serial keyboard on a background thread and passes its decoded commands to the main
 * window's viewers. createJoystick makes the one CJoystick, opens the port for the chosen setting
 * and starts the reader, or shows an error box if the port cannot open. The reader loop waits on
 * the port no longer than the decoder's next pending move. It feeds whatever arrives to the
 * PelcoDecoder, then lets it send any due move through the JoystickTarget. Reader state sits in a
 * shared_ptr that the thread also owns, so stop can give up waiting on the thread without freeing
 * what the thread still uses.
 */
#include "apps/station/liveview/joystick.h"

#include <atomic>
#include <cstdio>

#include "apps/station/core/app/string_ids.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/viewer.h"
#include "platform/base/clock.h"
#include "platform/net/serial_port.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

namespace KLV {

namespace {

constexpr int32_t PortCannotOpenString = 11;

CJoystick* theJoystick = nullptr;

// The main window's viewers and its pending keyboard viewer.
class MainFormJoystickTarget : public JoystickTarget {
public:
    explicit MainFormJoystickTarget(MainForm* mainForm) : mainForm_(mainForm) {}
    void sendRequest(int32_t number, const std::wstring& uri) override
    {
        // A request for a number with no viewer is dropped.
        if (Viewer* viewer = mainForm_->getViewer(number))
            viewer->RequestService(uri.c_str(), L"");
    }
    void addressViewer(int32_t number) override { mainForm_->setPendingKeyboardViewer(number); }

private:
    MainForm* mainForm_;
};

void debug(const char* text)
{
    std::fputs(text, stderr);
}

} // namespace

JoystickPort joystickPortOf(int32_t choice)
{
    static constexpr int32_t speeds[] = {2400, 4800, 9600};
    // Choices 1 to 18 cover six ports with three speeds each: choice 7 gives port 3 at 2400, and
    // choice 18 gives port 6 at 9600. Any other choice uses port 1.
    const int32_t port = choice >= 1 && choice <= 18 ? (choice - 1) / 3 + 1 : 1;
    // The double modulo keeps the index in 0 to 2 for zero or negative choices; choice 0 gives
    // index 2 and 9600. The int64 cast keeps choice - 1 from overflowing.
    return {port, speeds[((int64_t(choice) - 1) % 3 + 3) % 3]};
}

struct CJoystick::Reader {
    // decoder is built from target, which is declared earlier and so is already set.
    explicit Reader(std::unique_ptr<JoystickTarget> target)
        : target(std::move(target)), decoder(*this->target)
    {
    }
    std::unique_ptr<JoystickTarget> target;
    PelcoDecoder decoder;
    platform::net::SerialPort port;
    std::atomic<bool> stop{false};
};

CJoystick::CJoystick(std::unique_ptr<JoystickTarget> target)
    : reader_(std::make_shared<Reader>(std::move(target)))
{
}

CJoystick::~CJoystick()
{
    stop();
}

bool CJoystick::OpenRS232(int32_t choice)
{
    if (reader_ == nullptr)
        return false;
    const JoystickPort port = joystickPortOf(choice);
    if (!reader_->port.open(platform::net::serialDevicePath(port.comPort))) {
        debug("[CJoystick::OpenRS232()] CreateFile() Error.\n");
        return false;
    }
    // A failed configure is only logged; the port stays open and the call still reports success.
    if (!reader_->port.configure(port.baud))
        debug("[CJoystick::OpenRS232()] SetCommState() Error.\n");
    return true;
}

bool CJoystick::startReader()
{
    if (reader_ == nullptr || !reader_->port.isOpen())
        return false;
    // The lambda copies the shared pointer, so the reader state outlives this object while the
    // thread still runs.
    return thread_.start("ptz keyboard", [reader = reader_] { readerThread(reader); });
}

void CJoystick::readerThread(const std::shared_ptr<Reader>& reader)
{
    uint8_t buffer[ReadBufferSize];
    while (!reader->stop) {
        const int64_t due = reader->decoder.msUntilPendingMove(platform::tickMs());
        // The wait is at most ReadWaitMs, or shorter when a move falls due sooner. A move due in
        // 40 ms caps the wait at 40 ms if ReadWaitMs is larger.
        const int waitMs = due < 0 ? ReadWaitMs : int(std::min<int64_t>(due, ReadWaitMs));
        size_t count = 0;
        switch (reader->port.read(buffer, sizeof buffer, waitMs, count)) {
        case platform::net::SerialRead::Data:
            reader->decoder.feed(buffer, count, platform::tickMs());
            break;
        case platform::net::SerialRead::Failed:
            debug("[CJoystick::ReadRS232()] ReadFile() Error.\n");
            // A port that keeps failing (a device gone) must not make the reader spin.
            reader->port.waitForInterrupt(waitMs);
            break;
        case platform::net::SerialRead::TimedOut:
        case platform::net::SerialRead::Interrupted:
            break;
        }
        // This runs after every wake-up, whether data came, the wait timed out, or the read
        // failed.
        reader->decoder.sendPendingMove(platform::tickMs());
    }
}

void CJoystick::stop()
{
    if (reader_ == nullptr)
        return;
    // The flag is set before the interrupt so the woken reader sees it and leaves the loop.
    reader_->stop = true;
    reader_->port.interrupt();
    if (thread_.started())
        thread_.joinFor(StopWaitMs);
    // An abandoned reader keeps its own reference; the port closes with the last one.
    reader_.reset();
}

CJoystick* createJoystick(MainForm* mainForm, int32_t choice)
{
    // Later calls return the existing joystick and ignore their form and choice.
    if (theJoystick != nullptr)
        return theJoystick;
    theJoystick = new CJoystick(std::make_unique<MainFormJoystickTarget>(mainForm));
    // The object is kept even when the port fails to open, so later calls return it without trying
    // again.
    if (theJoystick->OpenRS232(choice)) {
        theJoystick->startReader();
    } else {
        const std::wstring caption = platform::ui::loadString(StringId::Error);
        platform::ui::messageBox(mainForm, platform::ui::loadString(PortCannotOpenString), caption.c_str(),
                                 platform::ui::MbOk | platform::ui::MbIconError);
    }
    return theJoystick;
}

void destroyJoystick()
{
    delete theJoystick;
    theJoystick = nullptr;
}

} // namespace KLV
