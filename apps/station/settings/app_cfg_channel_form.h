#pragma once

#include "apps/station/settings/configuration_page.h"

#include <string>

namespace KLV {

class Channel;
class Viewer;

// The Channel page of the configuration dialog: the chosen channel's camera address, ports,
// stream path, login, transport, jitter buffer, zoom limit, talk-back codec and recording file
// length. Apply stores them and pushes the channel to its viewer, restarting the stream only when a
// connection setting changed. Connect, Disconnect and Talk test the camera.
class AppCfgChannelForm : public ConfigurationPage<AppCfgChannelForm> {
public:
    static constexpr int32_t DialogId = 2400;
    static constexpr int32_t IpEdit = 2402;
    static constexpr int32_t RtspPortEdit = 2404;
    static constexpr int32_t HttpPortEdit = 2406;
    static constexpr int32_t LoginEdit = 2408;
    static constexpr int32_t PasswordEdit = 2410;
    static constexpr int32_t MediaPathEdit = 2412;
    static constexpr int32_t BatchDurationEdit = 2414;
    static constexpr int32_t SnapshotPathEdit = 2416;
    static constexpr int32_t StreamPathEdit = 2418;
    static constexpr int32_t FormatBox = 2422;
    static constexpr int32_t DisconnectButton = 2424;
    static constexpr int32_t MediaTypeBox = 2425;
    static constexpr int32_t ConnectButton = 2426;
    static constexpr int32_t ZoomBox = 2429;
    static constexpr int32_t CodecBox = 2430;
    static constexpr int32_t TalkButton = 2431;
    static constexpr int32_t JitterBox = 2432;
    static constexpr uint32_t MaxBatchSeconds = 600;

    // Loads the page from channel; false for null or a channel without a viewer.
    virtual bool showChannel(Channel* channel);
    // True when the channel and its viewer were updated.
    virtual bool applyChannel();
    void onDisconnect();
    void onConnect();
    void onTalk();
    void enable(bool enabled) override;

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    friend class ConfigurationPage<AppCfgChannelForm>;
    explicit AppCfgChannelForm(QWidget* parent);
    bool exchange(bool fromControls);
    // The stream path and the IP as the operator meant them (see takeStreamPath and takeHost); false,
    // with a message, when no camera path can be made of them or no camera can be at the IP.
    bool takeCameraAddress();
    // Tells the operator why the field's text was refused and puts the cursor there; false.
    bool refuse(int stringId, int32_t field);
    Viewer* viewer() const;
    void showTalkState(const Viewer& viewer);

    Channel* channel_ = nullptr;
    std::wstring ip_;
    int32_t httpPort_ = 80;
    int32_t rtspPort_ = 554;
    std::wstring streamPath_;
    std::wstring login_;
    std::wstring password_;
    std::wstring mediaType_ = L"udp";
    uint32_t batchSeconds_ = 0;
};

} // namespace KLV
