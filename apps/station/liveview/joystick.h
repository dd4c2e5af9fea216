#pragma once

#include <cstdint>
#include <memory>

#include "apps/station/liveview/pelco_decoder.h"
#include "platform/base/thread.h"

namespace KLV {

class MainForm;

// The serial port and speed of a JoystickPort choice (1 to 18): COM1 for 1..3, COM2 for 4..6 ...
// COM6 for 16..18 (any other choice COM1), at 2400, 4800 or 9600 baud by (choice - 1) mod 3.
struct JoystickPort {
    int32_t comPort;
    int32_t baud;
};
JoystickPort joystickPortOf(int32_t choice);

// A PTZ keyboard on a serial port: its reader thread waits for bytes, decodes the frames and
// sends the requests to the viewers' cameras. The keyboard never writes to the port.
class CJoystick {
public:
    static constexpr int32_t ReadBufferSize = 1024;
    // The longest the reader waits at once; a stop wakes it at once.
    static constexpr int ReadWaitMs = 500;
    static constexpr int64_t StopWaitMs = 5000;

    explicit CJoystick(std::unique_ptr<JoystickTarget> target);
    ~CJoystick();
    CJoystick(const CJoystick&) = delete;
    CJoystick& operator=(const CJoystick&) = delete;

    // Opens and sets up the port of the choice; false when it cannot be opened.
    bool OpenRS232(int32_t choice);
    bool startReader();
    bool isReading() const { return thread_.started() && !thread_.finished(); }
    // Stops the reader (waiting up to 5 s; one that is stuck is abandoned) and closes the port.
    void stop();

private:
    struct Reader;
    static void readerThread(const std::shared_ptr<Reader>& reader);

    std::shared_ptr<Reader> reader_;
    platform::Thread thread_;
};

// The process's keyboard: the existing one, else a new one on the port of choice whose reader runs
// when the port opened. When it did not, the operator is told (owned by the main window) and the
// keyboard stays without a reader until destroyJoystick().
CJoystick* createJoystick(MainForm* mainForm, int32_t choice);
void destroyJoystick();

} // namespace KLV
