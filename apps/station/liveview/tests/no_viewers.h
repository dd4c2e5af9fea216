#pragma once

#include "apps/station/liveview/channel_viewer.h"

// A main window without viewers, installed while it lives: channels store what they are given and
// schedules register with the task, nothing reaches a control.
class NoViewers : public KLV::ChannelViewers {
public:
    NoViewers() { KLV::setChannelViewers(this); }
    ~NoViewers() override { KLV::setChannelViewers(nullptr); }
    KLV::ChannelViewer* viewerOfChannel(int32_t) override { return nullptr; }
};
