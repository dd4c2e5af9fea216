// Serial ports over real pseudo-terminals: the device of COMn, the line settings as the terminal
// reports them back, exclusive opening, and reads that end on data, time-out or interrupt.
#include "platform/net/serial_port.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/base/registry.h"
#include "platform/base/tests/temp_folder.h"

namespace {

using platform::net::SerialPort;
using platform::net::SerialRead;

// A pseudo-terminal pair: the test writes on the master side, the port opens the slave's path.
struct PtyPair {
    PtyPair()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            slavePath = name;
    }
    ~PtyPair()
    {
        ::close(master);
        ::close(slave);
    }
    int master = -1;
    int slave = -1;
    std::string slavePath;
};

TEST(SerialPortTest, ComPortsAreTheRegisteredDevicesElseTheSerialTerminals)
{
    TempFolder folder;
    ::setenv("KLV_REGISTRY", folder.path("registry.reg").c_str(), 1);
    ASSERT_TRUE(platform::registry::setString(L"HKEY_LOCAL_MACHINE\\SOFTWARE\\KLV\\SerialPorts", L"COM2",
                                              L"/dev/pts/keyboard"));
    EXPECT_EQ(platform::net::serialDevicePath(2), "/dev/pts/keyboard");
    EXPECT_EQ(platform::net::serialDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(platform::net::serialDevicePath(6), "/dev/ttyS5");
    ::unsetenv("KLV_REGISTRY");
}

TEST(SerialPortTest, TheLineIsRaw8N1WithoutFlowControlAtTheSpeedAsked)
{
    PtyPair pty;
    ASSERT_FALSE(pty.slavePath.empty());
    for (const auto& [baud, speed] : {std::pair{2400, B2400}, {4800, B4800}, {9600, B9600}}) {
        SerialPort port;
        ASSERT_TRUE(port.open(pty.slavePath));
        ASSERT_TRUE(port.configure(baud));
        termios line{};
        ASSERT_EQ(::tcgetattr(pty.slave, &line), 0);
        EXPECT_EQ(::cfgetispeed(&line), speed);
        EXPECT_EQ(::cfgetospeed(&line), speed);
        EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | INPCK | ISTRIP | ICRNL), 0u);
        EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);
    }
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath));
    EXPECT_FALSE(port.configure(1200)) << "not a keyboard speed";
}

TEST(SerialPortTest, OnlyAnExistingTerminalThatNoOneHoldsOpens)
{
    PtyPair pty;
    SerialPort first;
    ASSERT_TRUE(first.open(pty.slavePath));
    SerialPort second;
    EXPECT_FALSE(second.open(pty.slavePath)) << "held by the first";
    first.close();
    EXPECT_TRUE(second.open(pty.slavePath));

    TempFolder folder;
    writeFile(folder.path("plain"), "not a terminal");
    SerialPort other;
    EXPECT_FALSE(other.open(folder.path("plain")));
    EXPECT_FALSE(other.open(folder.path("missing")));
    EXPECT_FALSE(access(folder.path("missing").c_str(), F_OK) == 0) << "nothing is created";
}

TEST(SerialPortTest, AReadEndsOnDataOnItsTimeOutOrAtOnceOnAnInterrupt)
{
    PtyPair pty;
    SerialPort port;
    ASSERT_TRUE(port.open(pty.slavePath));
    ASSERT_TRUE(port.configure(9600));
    uint8_t buffer[16];
    size_t count = 0;
    EXPECT_EQ(port.read(buffer, sizeof buffer, 20, count), SerialRead::TimedOut);

    const uint8_t frame[] = {0xff, 0x03, 0x00, 0x08, 0x00, 0x20, 0x2b};
    ASSERT_EQ(::write(pty.master, frame, sizeof frame), ssize_t(sizeof frame));
    ASSERT_EQ(port.read(buffer, sizeof buffer, 5000, count), SerialRead::Data);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + count),
              std::vector<uint8_t>(frame, frame + sizeof frame));

    // A read waiting a minute returns as soon as another thread interrupts it.
    auto waiting = std::async(std::launch::async, [&] {
        size_t got = 0;
        return port.read(buffer, sizeof buffer, 60000, got);
    });
    port.interrupt();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), SerialRead::Interrupted);

    port.interrupt();
    EXPECT_TRUE(port.waitForInterrupt(5000));
    EXPECT_FALSE(port.waitForInterrupt(10));
}

} // namespace
