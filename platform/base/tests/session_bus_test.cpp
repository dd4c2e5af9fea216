// Session changes and the keep-awake inhibitors against a private D-Bus daemon, on which the test
// plays logind and the desktop's screen saver.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/keep_awake.h"
#include "platform/base/session_watch.h"
#include "tools/testsupport/child_process.h"
#include "tools/testsupport/event_loop.h"

namespace {

const QString SessionPath = QStringLiteral("/org/freedesktop/login1/session/_31");

// logind's manager and session, and the screen saver, as far as the station uses them. Runs on
// a thread of its own so that the blocking calls of the code under test get their answers.
class FakeDesktop : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        QList<QVariant> reply;
        if (member == QLatin1String("GetSessionByPID")) {
            reply << QVariant::fromValue(QDBusObjectPath(SessionPath));
        } else if (member == QLatin1String("Get")) {
            const QString property = message.arguments().value(1).toString();
            reply << QVariant::fromValue(QDBusVariant(property == QLatin1String("Active")));
        } else if (member == QLatin1String("Inhibit") &&
                   message.interface().contains(QLatin1String("login1"))) {
            int pipeEnds[2];
            if (::pipe(pipeEnds) != 0)
                return false;
            std::lock_guard lock(mutex);
            inhibitRequest = message.arguments().value(0).toString() + QLatin1Char(' ') +
                             message.arguments().value(3).toString();
            inhibitorReadEnd = pipeEnds[0];
            reply << QVariant::fromValue(QDBusUnixFileDescriptor(pipeEnds[1]));
            ::close(pipeEnds[1]);
        } else if (member == QLatin1String("Inhibit")) {
            reply << QVariant::fromValue(uint(77));
        } else if (member == QLatin1String("UnInhibit")) {
            std::lock_guard lock(mutex);
            uninhibitedCookie = message.arguments().value(0).toUInt();
        } else {
            return false;
        }
        connection.send(message.createReply(reply));
        return true;
    }

    std::mutex mutex;
    QString inhibitRequest;
    int inhibitorReadEnd = -1;
    uint uninhibitedCookie = 0;
};

class SessionBusTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        daemon = new testsupport::ChildProcess({"dbus-daemon", "--session", "--print-address=1", "--nofork"},
                                               {.pipeOutput = true});
        const std::optional<std::string> address = daemon->readLine(std::chrono::seconds(10));
        ASSERT_TRUE(address && !address->empty());
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address->c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);

        // The desktop's connection and objects live on the service thread, which answers them.
        serviceThread = new QThread;
        serviceThread->start();
        desktop = new FakeDesktop;
        desktop->moveToThread(serviceThread);
        bool registered = false;
        QMetaObject::invokeMethod(
            desktop,
            [&] {
                QDBusConnection service =
                    QDBusConnection::connectToBus(QString::fromStdString(*address), "fake-desktop");
                registered =
                    service.isConnected() &&
                    service.registerVirtualObject("/org/freedesktop/login1", desktop,
                                                  QDBusConnection::VirtualObjectRegisterOption::SubPath) &&
                    service.registerVirtualObject("/org/freedesktop/ScreenSaver", desktop) &&
                    service.registerService("org.freedesktop.login1") &&
                    service.registerService("org.freedesktop.ScreenSaver");
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(registered);
    }
    static void TearDownTestSuite()
    {
        QMetaObject::invokeMethod(
            desktop, [] { QDBusConnection::disconnectFromBus("fake-desktop"); },
            Qt::BlockingQueuedConnection);
        serviceThread->quit();
        serviceThread->wait();
        delete desktop;
        delete serviceThread;
        delete daemon;
    }

    static void emitFromSession(const QString& interface, const QString& name,
                                const QList<QVariant>& arguments)
    {
        QDBusMessage signal = QDBusMessage::createSignal(SessionPath, interface, name);
        signal.setArguments(arguments);
        QDBusConnection("fake-desktop").send(signal);
    }
    // Runs the event loop until count changes were seen.
    void waitFor(size_t count)
    {
        testsupport::processEventsUntil([&] { return changes.size() >= count; });
    }

    static inline testsupport::ChildProcess* daemon = nullptr;
    static inline QThread* serviceThread = nullptr;
    static inline FakeDesktop* desktop = nullptr;
    std::vector<platform::SessionChange> changes;
};

TEST_F(SessionBusTest, ReportsLockUnlockAndActivityOfTheOwnSession)
{
    using platform::SessionChange;
    auto watch = platform::SessionWatch::start([this](SessionChange change) { changes.push_back(change); });
    ASSERT_TRUE(watch->isListening());

    const QString session = QStringLiteral("org.freedesktop.login1.Session");
    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    // Each signal in turn; Active first unchanged, then off, then on again through an invalidated
    // property.
    emitFromSession(session, QStringLiteral("Lock"), {});
    waitFor(1);
    emitFromSession(session, QStringLiteral("Unlock"), {});
    waitFor(2);
    emitFromSession(properties, QStringLiteral("PropertiesChanged"),
                    {session, QVariantMap{{QStringLiteral("Active"), true}}, QStringList()});
    emitFromSession(properties, QStringLiteral("PropertiesChanged"),
                    {session, QVariantMap{{QStringLiteral("Active"), false}}, QStringList()});
    waitFor(3);
    emitFromSession(properties, QStringLiteral("PropertiesChanged"),
                    {session, QVariantMap(), QStringList{QStringLiteral("Active")}});
    waitFor(4);
    EXPECT_EQ(changes,
              (std::vector<SessionChange>{SessionChange::SessionLock, SessionChange::SessionUnlock,
                                          SessionChange::ConsoleDisconnect, SessionChange::ConsoleConnect}));

    watch.reset();
    emitFromSession(session, QStringLiteral("Lock"), {});
    testsupport::processEventsFor(std::chrono::milliseconds(200));
    EXPECT_EQ(changes.size(), 4u);
}

TEST_F(SessionBusTest, KeepAwakeHoldsBothInhibitionsUntilReleased)
{
    auto awake = platform::KeepAwake::acquire("Zorvel", "live camera view");
    ASSERT_TRUE(awake->holdsSleepInhibitor());
    ASSERT_TRUE(awake->holdsScreenSaverInhibition());
    int readEnd = -1;
    {
        std::lock_guard lock(desktop->mutex);
        EXPECT_EQ(desktop->inhibitRequest, QStringLiteral("idle:sleep block"));
        readEnd = desktop->inhibitorReadEnd;
    }
    pollfd held{readEnd, POLLIN, 0};
    EXPECT_EQ(::poll(&held, 1, 0), 0) << "the inhibitor is held";

    awake.reset();
    pollfd released{readEnd, POLLIN, 0};
    EXPECT_EQ(::poll(&released, 1, 2000), 1) << "the inhibitor's descriptor was closed";
    ::close(readEnd);
    std::lock_guard lock(desktop->mutex);
    EXPECT_EQ(desktop->uninhibitedCookie, 77u);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
