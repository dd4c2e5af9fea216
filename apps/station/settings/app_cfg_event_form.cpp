/*
 * Edits which camera events start an event recording for the selected channel. showChannel reads
 * the channel's stored event definitions into members by source: boot, alarm with four pins, or
 * motion and blind detection in three areas each. exchange then moves those members to or from the
 * controls. applyChannel first runs validate, then rewrites every definition with the page's
 * shared name and duration and the source-specific state. The area boxes use four choices that map
 * onto a definition's enabled flag and status character.
 */
#include "apps/station/settings/app_cfg_event_form.h"

#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/settings/settings_ids.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"

#include <cstring>

namespace KLV {

namespace {

// Values of a definition's source field; the switch statements handle only these four, and
// definitions from any other source keep their state apart from the name and duration.
constexpr int32_t kSourceAlarm = 0;
constexpr int32_t kSourceBoot = 1;
constexpr int32_t kSourceMotion = 3;
constexpr int32_t kSourceBlind = 5;
// A definition's enabled flag and status character map onto these four box positions.
constexpr int32_t kAreaChoices = 4; // "N/A", "stop", "start", "start/stop"

// The area box index of a definition: 0 when disabled, else its status '0' to '2' as 1 to 3; -1 (no
// choice) for an enabled definition whose status is none of these.
int32_t areaChoiceOf(const EventRecord& record)
{
    if (record.Enabled == 0)
        return 0;
    // Status characters are digits, so '1' (49) minus 47 gives choice 2, "start".
    const int32_t choice = record.SWInputStatus - 47;
    return choice >= 1 && choice < kAreaChoices ? choice : -1;
}

// Applies an area box index; without a valid choice the definition keeps its state.
void setAreaChoice(EventRecord& record, int32_t choice)
{
    if (choice < 0 || choice >= kAreaChoices)
        return;
    // Choice 0 disables the definition and marks its status 'x'; choice 3 stores 50, the character
    // '2', which reverses areaChoiceOf.
    record.Enabled = choice == 0 ? 0 : 1;
    record.SWInputStatus = choice == 0 ? 'x' : choice + 47;
}

} // namespace

AppCfgEventForm::AppCfgEventForm(QWidget* parent) : ConfigurationPage(DialogId, parent) {}

void AppCfgEventForm::onInitDialog()
{
    const std::pair<int32_t, int> texts[] = {
        {2654, SettingsString::EventName},
        {2661, SettingsString::TriggerSources},
        {BootCheck, SettingsString::OnBoot},
        {AlarmCheck, SettingsString::AlarmInput},
        {2666, SettingsString::Pin1},
        {2667, SettingsString::Pin1 + 1},
        {2668, SettingsString::Pin1 + 2},
        {2669, SettingsString::Pin1 + 3},
        {2688, SettingsString::MotionDetection},
        {2673, SettingsString::MotionArea1},
        {2674, SettingsString::MotionArea1 + 1},
        {2675, SettingsString::MotionArea1 + 2},
        {2689, SettingsString::BlindDetection},
        {2679, SettingsString::BlindArea1},
        {2680, SettingsString::BlindArea1 + 1},
        {2681, SettingsString::BlindArea1 + 2},
        {2662, SettingsString::RecordingDuration},
        {2738, SettingsString::EventNote},
    };
    for (const auto& [id, stringId] : texts)
        setItemText(id, loadString(stringId));
    exchange(false);
}

bool AppCfgEventForm::exchange(bool fromControls)
{
    using platform::ui::DataExchange;
    DataExchange exchange(*this, fromControls ? DataExchange::Direction::FromControls
                                              : DataExchange::Direction::ToControls);
    exchange.text(NameEdit, name_);
    exchange.number(DurationEdit, duration_);
    exchange.check(BootCheck, boot_);
    exchange.check(AlarmCheck, alarm_);
    // Motion and blind share one loop because both have three area boxes.
    for (size_t pin = 0; pin < PinChecks.size(); ++pin)
        exchange.check(PinChecks[pin], pins_[pin]);
    for (size_t area = 0; area < MotionBoxes.size(); ++area) {
        exchange.selection(MotionBoxes[area], motion_[area]);
        exchange.selection(BlindBoxes[area], blind_[area]);
    }
    return exchange.finish();
}

bool AppCfgEventForm::refuse(int stringId, int32_t control)
{
    platform::ui::messageBox(this, loadString(stringId), nullptr,
                             platform::ui::MbOk | platform::ui::MbIconError);
    if (QWidget* edit = item(control))
        edit->setFocus();
    return false;
}

bool AppCfgEventForm::validate()
{
    if (!exchange(true))
        return false;
    // The definition holds at most 31 bytes: a longer name would be cut, possibly inside a character.
    if (name_.size() >= 16 || toUtf8(name_).size() > MaxNameBytes)
        return refuse(SettingsString::EventNameTooLong, NameEdit);
    // The bar separates the fields of a stored definition.
    if (name_.find(L'|') != std::wstring::npos)
        return refuse(SettingsString::EventNameWithBar, NameEdit);
    // Messages are shown in the order of these checks, so only the first problem is reported.
    if (duration_ < 0)
        return refuse(SettingsString::NegativeDuration, DurationEdit);
    return true;
}

bool AppCfgEventForm::showChannel(Channel* channel)
{
    if (!channel)
        return false;
    channel_ = channel;
    for (auto record = channel->eventRecordsBegin(); record != channel->eventRecordsEnd(); ++record) {
        // The stored name may fill its whole field without a terminator, so strnlen limits the
        // read to the field size.
        name_ = fromUtf8(std::string(record->Name, strnlen(record->Name, sizeof record->Name)));
        // Every definition carries a name and a duration, and the last one read is what the page
        // shows.
        duration_ = record->BestEffortDuration;
        const int32_t area = record->SWInputChannel;
        switch (record->SWInputSource) {
        case kSourceAlarm:
            alarm_ = record->Enabled != 0 ? 1 : 0;
            pins_ = {record->HWInputsP1 == '1', record->HWInputsP2 == '1', record->HWInputsP3 == '1',
                     record->HWInputsP4 == '1'};
            break;
        case kSourceBoot:
            boot_ = record->Enabled != 0 ? 1 : 0;
            break;
        case kSourceMotion:
            // An area number outside 0 to 2 is ignored, so the boxes keep their earlier choice.
            if (area >= 0 && area < 3)
                motion_[area] = areaChoiceOf(*record);
            break;
        case kSourceBlind:
            if (area >= 0 && area < 3)
                blind_[area] = areaChoiceOf(*record);
            break;
        default:
            break;
        }
    }
    return exchange(false);
}

bool AppCfgEventForm::applyChannel()
{
    if (!channel_ || !validate())
        return false;
    const std::string name = toUtf8(name_);
    for (auto stored = channel_->eventRecordsBegin(); stored != channel_->eventRecordsEnd(); ++stored) {
        // Each definition is changed as a copy and handed back through setEventRecord.
        EventRecord record = *stored;
        // Clearing the field first removes what was left of a longer earlier name.
        std::memset(record.Name, 0, sizeof record.Name);
        std::memcpy(record.Name, name.data(), std::min(name.size(), MaxNameBytes));
        // All definitions get the same name and duration, whatever their source.
        record.BestEffortDuration = duration_;
        const int32_t area = record.SWInputChannel;
        switch (record.SWInputSource) {
        case kSourceBoot:
            record.Enabled = boot_;
            break;
        case kSourceAlarm:
            record.Enabled = alarm_;
            // A checked pin is stored as '1' and an unchecked one as 'x'; showChannel treats
            // anything other than '1' as unchecked.
            record.HWInputsP1 = pins_[0] ? '1' : 'x';
            record.HWInputsP2 = pins_[1] ? '1' : 'x';
            record.HWInputsP3 = pins_[2] ? '1' : 'x';
            record.HWInputsP4 = pins_[3] ? '1' : 'x';
            break;
        case kSourceMotion:
            if (area >= 0 && area < 3)
                setAreaChoice(record, motion_[area]);
            break;
        case kSourceBlind:
            if (area >= 0 && area < 3)
                setAreaChoice(record, blind_[area]);
            break;
        default:
            break;
        }
        channel_->setEventRecord(&record);
    }
    return true;
}

void AppCfgEventForm::enable(bool enabled)
{
    // The id arrays are appended so that every pin, motion and blind control follows its enabled
    // state.
    std::vector<int32_t> ids{NameEdit, DurationEdit, BootCheck, AlarmCheck};
    ids.insert(ids.end(), PinChecks.begin(), PinChecks.end());
    ids.insert(ids.end(), MotionBoxes.begin(), MotionBoxes.end());
    ids.insert(ids.end(), BlindBoxes.begin(), BlindBoxes.end());
    for (int32_t id : ids)
        if (QWidget* control = item(id))
            control->setEnabled(enabled);
}

} // namespace KLV
