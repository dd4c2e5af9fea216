#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Serial ports (COM1, COM2, ...) as terminal devices.
namespace platform::net {

// The device of port COMn: the string value "COMn" under HKEY_LOCAL_MACHINE\SOFTWARE\KLV\SerialPorts
// when the registry holds one, else /dev/ttyS(n-1).
std::string serialDevicePath(int portNumber);

enum class SerialRead { Data, TimedOut, Interrupted, Failed };

// One open serial port for reading, closed at destruction. A thread may wait in read() while
// another calls interrupt().
class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens an existing terminal device for reading and writing, exclusively (no other program
    // holding it, and no later opener), without making it the controlling terminal. False when
    // it does not exist, is no terminal or is held.
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Raw 8 data bits, no parity, one stop bit, no flow control at baud (2400, 4800, 9600,
    // 19200, 38400, 57600 or 115200); reads return what has arrived. False when the line cannot
    // be set.
    bool configure(int baud);

    // Waits up to timeoutMs for bytes and reads what has arrived (at most size): Data with count
    // set, TimedOut, Interrupted (by interrupt()) or Failed.
    SerialRead read(uint8_t* buffer, size_t size, int timeoutMs, size_t& count);
    // Makes a waiting read() return Interrupted at once, and the next one if none waits. Any thread.
    void interrupt();
    // Waits up to timeoutMs for interrupt() only: true when interrupted.
    bool waitForInterrupt(int timeoutMs);

private:
    int fd_ = -1;
    int wakeFd_ = -1;
};

} // namespace platform::net
