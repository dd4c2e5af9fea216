#include "platform/net/serial_port.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/base/registry.h"
#include "platform/base/utf8.h"

namespace platform::net {

namespace {

speed_t speedOf(int baud)
{
    switch (baud) {
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B0;
    }
}

int pollUntil(pollfd* entries, nfds_t count, int timeoutMs)
{
    int ready;
    do
        ready = ::poll(entries, count, timeoutMs < 0 ? 0 : timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready;
}

bool takeInterrupt(int wakeFd)
{
    uint64_t count = 0;
    return ::read(wakeFd, &count, sizeof count) == sizeof count;
}

} // namespace

std::string serialDevicePath(int portNumber)
{
    const std::wstring name = L"COM" + std::to_wstring(portNumber);
    if (const auto configured = registry::getString(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV\\SerialPorts", name);
        configured && !configured->empty())
        return utf8::fromWide(*configured);
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

SerialPort::SerialPort() : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SerialPort::~SerialPort()
{
    close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

bool SerialPort::open(const std::string& path)
{
    close();
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SerialPort::close()
{
    if (fd_ >= 0) {
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }
    fd_ = -1;
}

bool SerialPort::configure(int baud)
{
    termios line{};
    const speed_t speed = speedOf(baud);
    if (fd_ < 0 || speed == B0 || ::tcgetattr(fd_, &line) != 0)
        return false;
    ::cfmakeraw(&line);
    line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    line.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    line.c_cc[VMIN] = 0;
    line.c_cc[VTIME] = 0;
    return ::cfsetispeed(&line, speed) == 0 && ::cfsetospeed(&line, speed) == 0 &&
           ::tcsetattr(fd_, TCSANOW, &line) == 0;
}

SerialRead SerialPort::read(uint8_t* buffer, size_t size, int timeoutMs, size_t& count)
{
    count = 0;
    pollfd entries[2] = {{wakeFd_, POLLIN, 0}, {fd_, POLLIN, 0}};
    const int ready = pollUntil(entries, 2, timeoutMs);
    if (ready < 0)
        return SerialRead::Failed;
    if (entries[0].revents & POLLIN) {
        takeInterrupt(wakeFd_);
        return SerialRead::Interrupted;
    }
    if (ready == 0)
        return SerialRead::TimedOut;
    const ssize_t got = ::read(fd_, buffer, size);
    if (got > 0) {
        count = size_t(got);
        return SerialRead::Data;
    }
    if (got < 0 && errno == EAGAIN)
        return SerialRead::TimedOut;
    return SerialRead::Failed;
}

void SerialPort::interrupt()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

bool SerialPort::waitForInterrupt(int timeoutMs)
{
    pollfd entry{wakeFd_, POLLIN, 0};
    if (pollUntil(&entry, 1, timeoutMs) <= 0)
        return false;
    takeInterrupt(wakeFd_);
    return true;
}

} // namespace platform::net
