#pragma once

#include "apps/station/settings/configuration_page.h"

#include <array>
#include <string>

namespace KLV {

class Channel;

// The Event page of the configuration dialog: which camera events start an event recording of the
// chosen channel (device boot, the alarm input and its pins, motion and camera blinding in three
// areas), under one name and for one duration.
class AppCfgEventForm : public ConfigurationPage<AppCfgEventForm> {
public:
    static constexpr int32_t DialogId = 3601;
    static constexpr int32_t NameEdit = 2682;
    static constexpr int32_t DurationEdit = 2687;
    static constexpr int32_t BootCheck = 2683;
    static constexpr int32_t AlarmCheck = 2684;
    static constexpr std::array<int32_t, 4> PinChecks{2666, 2667, 2668, 2669};
    static constexpr std::array<int32_t, 3> MotionBoxes{2670, 2671, 2672};
    static constexpr std::array<int32_t, 3> BlindBoxes{2676, 2677, 2678};
    // The longest name a definition holds, in bytes of UTF-8.
    static constexpr size_t MaxNameBytes = 31;

    // Reads the controls; false, after telling the operator, for a name or duration refused.
    virtual bool validate();
    virtual bool showChannel(Channel* channel);
    // Rewrites the channel's eight definitions from the page and pushes them to its viewer.
    virtual bool applyChannel();
    void enable(bool enabled) override;

protected:
    void onInitDialog() override;

private:
    friend class ConfigurationPage<AppCfgEventForm>;
    explicit AppCfgEventForm(QWidget* parent);
    bool exchange(bool fromControls);
    bool refuse(int stringId, int32_t control);

    Channel* channel_ = nullptr;
    std::wstring name_;
    int32_t duration_ = 10;
    int32_t boot_ = 0;
    int32_t alarm_ = 0;
    std::array<int32_t, 4> pins_{};
    std::array<int32_t, 3> motion_{};
    std::array<int32_t, 3> blind_{};
};

} // namespace KLV
