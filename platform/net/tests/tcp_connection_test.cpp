#include "platform/net/tcp_connection.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using platform::net::TcpConnection;

// A listening socket on 127.0.0.1 that the test accepts from by hand.
class Listener {
public:
    explicit Listener(int backlog = 8)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd_, backlog);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~Listener()
    {
        for (int fd : accepted_)
            close(fd);
        close(fd_);
    }
    int port() const { return port_; }
    // A connection taken from the queue; a tiny receive buffer makes a peer that stops reading
    // fill up quickly.
    int accept()
    {
        const int fd = ::accept(fd_, nullptr, nullptr);
        accepted_.push_back(fd);
        return fd;
    }
    void setSmallReceiveBuffer()
    {
        const int size = 1024;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> accepted_;
};

std::string receiveExactly(int fd, size_t bytes)
{
    std::string received(bytes, '\0');
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = recv(fd, received.data() + got, bytes - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    received.resize(got);
    return received;
}

TEST(TcpConnectionTest, SendsWholeWritesToAPeerByAddressOrName)
{
    Listener listener;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        std::string error;
        auto connection = TcpConnection::connect(host, listener.port(), error);
        ASSERT_NE(connection, nullptr) << error;
        const int peer = listener.accept();
        const std::string first = "POST /audio HTTP/1.1\r\n\r\n";
        const std::string second(5000, 'x');
        EXPECT_TRUE(connection->send(first.data(), first.size(), 10, error)) << error;
        EXPECT_TRUE(connection->send(second.data(), second.size(), 10, error)) << error;
        EXPECT_EQ(receiveExactly(peer, first.size() + second.size()), first + second);
    }
}

TEST(TcpConnectionTest, ReportsWhyAConnectionCannotBeMade)
{
    std::string error;
    int closedPort = 0;
    {
        Listener gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(TcpConnection::connect("127.0.0.1", closedPort, error), nullptr);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;

    error.clear();
    EXPECT_EQ(TcpConnection::connect("no-such-host.invalid", 80, error), nullptr);
    EXPECT_NE(error.find("no-such-host.invalid"), std::string::npos) << error;

    error.clear();
    EXPECT_EQ(TcpConnection::connect("127.0.0.1", 0, error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST(TcpConnectionTest, GivesUpOnAPeerThatNeverAnswersTheConnect)
{
    // A full accept queue drops further connection requests unanswered.
    Listener listener(0);
    std::string error;
    std::vector<std::unique_ptr<TcpConnection>> queued;
    for (int attempt = 0; attempt < 8 && error.empty(); ++attempt) {
        auto connection = TcpConnection::connect("127.0.0.1", listener.port(), error, 300);
        if (connection)
            queued.push_back(std::move(connection));
    }
    EXPECT_NE(error.find("within 300 ms"), std::string::npos) << error;
}

TEST(TcpConnectionTest, APeerThatStopsReadingOrClosesFailsTheWriteWithoutEndingTheProcess)
{
    Listener listener;
    listener.setSmallReceiveBuffer();
    std::string error;
    auto connection = TcpConnection::connect("127.0.0.1", listener.port(), error);
    ASSERT_NE(connection, nullptr) << error;
    listener.accept(); // and never read
    const std::string packet(176, 'p');
    int sent = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (connection->send(packet.data(), packet.size(), 10, error) &&
           std::chrono::steady_clock::now() < giveUp)
        ++sent;
    EXPECT_GT(sent, 0);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(connection->send(packet.data(), packet.size(), 10, error)) << "still full";

    auto second = TcpConnection::connect("127.0.0.1", listener.port(), error);
    ASSERT_NE(second, nullptr) << error;
    close(listener.accept());
    error.clear();
    bool failed = false;
    for (int i = 0; i < 100 && !failed; ++i)
        failed = !second->send(packet.data(), packet.size(), 10, error);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(error.empty());
}

} // namespace
