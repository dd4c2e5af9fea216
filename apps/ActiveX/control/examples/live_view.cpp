// Shows one camera's live video in a window: live_view rtsp://host[:port]/path [user password]
#include "apps/ActiveX/control/streaming/control_host.h"
#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/ui/video_widget.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>

namespace {

std::wstring wide(const char* text)
{
    const std::string narrow(text);
    return std::wstring(narrow.begin(), narrow.end());
}

// The window side of the client: a window that exists, its one-second health check.
class WindowHost final : public ControlHost {
public:
    explicit WindowHost(MediaClient& client) : client_(client)
    {
        QObject::connect(&healthTimer_, &QTimer::timeout, [this] { client_.onTimer(); });
    }
    bool hasWindow() const override { return true; }
    int32_t statusWord() const override { return client_.isPlaying() ? 3 : 1; }
    void setStatusPair(int32_t newStatus, int32_t) override { std::printf("status %d\n", newStatus); }
    void setTimer(int32_t, int32_t periodMs) override
    {
        QMetaObject::invokeMethod(&healthTimer_, [this, periodMs] { healthTimer_.start(periodMs); });
    }
    void killTimer(int32_t) override
    {
        QMetaObject::invokeMethod(&healthTimer_, [this] { healthTimer_.stop(); });
    }
    void repaint() override {}
    void fireReconnect(int32_t, bool) override { std::printf("reconnecting\n"); }
    void fireMediaInfo(const std::wstring&) override {}

private:
    MediaClient& client_;
    QTimer healthTimer_;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s rtsp://host[:port]/path [user password]\n", argv[0]);
        return 2;
    }
    platform::ui::VideoWidget widget;
    widget.resize(640, 480);
    widget.setWindowTitle(argv[1]);
    widget.show();

    MediaClient* client = MediaClient::create(0);
    if (client == nullptr)
        return 1;
    WindowHost host(*client);
    client->attachHost(&host);
    client->attachViewer(widget.port());
    client->setUrl(wide(argv[1]).c_str());
    if (argc >= 4) {
        client->setUserName(wide(argv[2]).c_str());
        client->setPassword(wide(argv[3]).c_str());
    }
    client->start();
    const int result = app.exec();
    client->attachHost(nullptr);
    client->shutdown();
    return result;
}
