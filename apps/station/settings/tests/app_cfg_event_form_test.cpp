// The Event page through the configuration dialog, over a real configuration file.
#include "apps/station/settings/app_cfg_event_form.h"

#include "apps/station/settings/tests/configuration_dialog_fixture.h"

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/forms/tabs.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/channel_viewer.h"
#include "apps/station/res/languages/languages.h"
#include "apps/station/settings/app_cfg_form.h"
#include "apps/station/settings/station_settings.h"
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTabBar>

#include <optional>

namespace {

using KLV::AppCfgEventForm;
using KLV::AppCfgForm;

// Fixture for the Event page tests. Members initialize in declaration order, so `viewers` is built
// before `openAt` runs in the `form` initializer, and every test starts with the dialog already
// open at the Event tab.
class AppCfgEventFormTest : public ConfigurationDialogTest {
protected:
    // The page is looked up through its static instance on each call rather than kept, so it is
    // always the instance the open dialog holds.
    AppCfgEventForm* page() const { return AppCfgEventForm::instance(); }

    NoViewers viewers;
    AppCfgForm* form = openAt(AppCfgForm::Event);
};

TEST_F(AppCfgEventFormTest, NamesAndDurationsAreValidatedBeforeAnythingIsStored)
{
    const std::wstring tooLong = L"Length of event name should be less than 16 characters";
    struct Case {
        const wchar_t* name;
        const wchar_t* duration;
        std::optional<std::wstring> message; // none: accepted
    };
    const Case cases[] = {
        {L"sixteen chars 16", L"10", tooLong},
        {L"前门前门前门前门前门前门前门前门", L"10", tooLong},
        {L"前门前门前门前门前门前门前门", L"10", tooLong}, // 15 characters, 45 bytes
        {L"door|1", L"10", L"'|' is not allowed in event name"},
        {L"door", L"-1", L"Event recording duration should be zero or positive"},
        {L"door", L"x", L"Enter a whole number."},
        {L"fifteen chars 1", L"0", std::nullopt},
        {L"前门前门前门前门前门", L"600", std::nullopt}, // 30 bytes
    };
    // Precondition: the first event record of channel 1 starts at 10. The accepted cases use 0 and
    // 600, so a stored duration that equals the typed one shows that it was written.
    ASSERT_EQ(KLV::getChannel(1)->getEventRecord(0)->BestEffortDuration, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        page()->setItemText(AppCfgEventForm::NameEdit, c.name);
        page()->setItemText(AppCfgEventForm::DurationEdit, c.duration);
        // The whole file is snapshotted before each save, so a refused case can be checked to have
        // left every byte as it was.
        const std::string before = readBytes(file());
        // Cleared per case, so the count of boxes belongs to this save alone.
        boxes.clear();
        form->save();
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], *c.message);
            EXPECT_EQ(readBytes(file()), before);
        } else {
            EXPECT_TRUE(boxes.empty());
            const KLV::Channel* channel = KLV::getChannel(1);
            // The page's single name and duration reach every event record of the channel, not
            // only the first.
            for (auto record = channel->eventRecordsBegin(); record != channel->eventRecordsEnd(); ++record) {
                EXPECT_STREQ(record->Name, toUtf8(c.name).c_str());
                EXPECT_EQ(record->BestEffortDuration, std::stoi(c.duration));
            }
            // The file keeps the name between '|' separators, the same character the page refuses
            // in names.
            EXPECT_NE(readBytes(file()).find("|" + toUtf8(c.name) + "|"), std::string::npos)
                << readBytes(file());
        }
    }
}

TEST_F(AppCfgEventFormTest, AreaChoicesMapToTheDefinitionsAndAnUnknownStateIsKept)
{
    KLV::Channel* channel = KLV::getChannel(1);
    // Finds a definition by source and area and returns a copy. If none matches, it records a
    // failure and returns a default record, so the test goes on and reports every mismatch.
    const auto definitionOf = [channel](int32_t source, int32_t area) -> EventRecord {
        for (auto record = channel->eventRecordsBegin(); record != channel->eventRecordsEnd(); ++record)
            if (record->SWInputSource == source && record->SWInputChannel == area)
                return *record;
        ADD_FAILURE() << "no definition " << source << "/" << area;
        return {};
    };
    // A definition is planted enabled with status 'x', a status that no choice in the area boxes
    // stands for.
    EventRecord odd = definitionOf(3, 1);
    odd.Enabled = 1;
    odd.SWInputStatus = 'x';
    channel->setEventRecord(&odd);
    page()->showChannel(channel);
    // With no matching choice, the box shows nothing (index -1). The stored status is not
    // rewritten to some choice.
    EXPECT_EQ(page()->item<QComboBox>(AppCfgEventForm::MotionBoxes[1])->currentIndex(), -1)
        << "no choice shown";

    // Index 2 ("start") becomes status '1' and index 3 ("start/stop") becomes '2'. Index 0 ("N/A")
    // leaves its definition disabled.
    page()->item<QComboBox>(AppCfgEventForm::MotionBoxes[0])->setCurrentIndex(2); // start
    page()->item<QComboBox>(AppCfgEventForm::BlindBoxes[2])->setCurrentIndex(3);  // start/stop
    page()->item<QComboBox>(AppCfgEventForm::MotionBoxes[2])->setCurrentIndex(0); // N/A
    ASSERT_TRUE(form->apply());
    struct Expected {
        int32_t source, area, enabled, status;
    };
    // The last entry is the planted definition, whose box was never touched: apply keeps it
    // enabled with its unknown status 'x'.
    for (const Expected e :
         {Expected{3, 0, 1, '1'}, Expected{5, 2, 1, '2'}, Expected{3, 2, 0, 'x'}, Expected{3, 1, 1, 'x'}}) {
        const EventRecord record = definitionOf(e.source, e.area);
        EXPECT_EQ(record.Enabled, e.enabled) << e.source << "/" << e.area;
        EXPECT_EQ(record.SWInputStatus, e.status) << e.source << "/" << e.area;
    }
    // Apply only marks the channel as modified. Writing it out is left to Save.
    EXPECT_TRUE(channel->isModified()) << "Save writes the channel";
}

} // namespace
