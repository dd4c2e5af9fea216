// The Fundamental page through the configuration dialog, over a real configuration file.
#include "apps/station/settings/app_cfg_found_form.h"

#include "apps/station/settings/tests/configuration_dialog_fixture.h"

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/live_view_settings.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/forms/tabs.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/res/languages/languages.h"
#include "apps/station/settings/app_cfg_form.h"
#include "apps/station/settings/station_settings.h"
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QProgressBar>
#include <QTabBar>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <optional>
#include <set>

namespace {

using KLV::AppCfgForm;
using KLV::AppCfgFoundForm;

// Fixture for the Fundamental page. `openPage` can be called again after `app.shutdown()`, so each
// case loads the file afresh and updates `form`.
class AppCfgFoundFormTest : public ConfigurationDialogTest {
protected:
    // Loads the configuration file as it is and opens the dialog at the Fundamental tab.
    AppCfgFoundForm* openPage()
    {
        form = openAt(AppCfgForm::Fundamental);
        return AppCfgFoundForm::instance();
    }
    // After changing the index, the unit handler is called directly, so the test does not depend
    // on the box's signal to switch units.
    void setUnit(int32_t unit)
    {
        auto* box = page()->item<QComboBox>(AppCfgFoundForm::ReserveUnitBox);
        box->setCurrentIndex(unit);
        page()->onReserveUnitSelected();
    }
    AppCfgFoundForm* page() const { return AppCfgFoundForm::instance(); }

    // Stays null until `openPage` is first called.
    AppCfgForm* form = nullptr;
};

TEST_F(AppCfgFoundFormTest, TheReserveIsValidatedAndOnlyAcceptedValuesReachTheFile)
{
    struct Case {
        int32_t unit; // 0 MB, 1 %
        const wchar_t* typed;
        std::optional<std::wstring> message; // none: accepted
        const char* stored = nullptr;        // the keys an accepted value leaves in the file
    };
    // MB must be at least 100. Percentage must be within 1 to 90, both ends included.
    const std::wstring mb = L"Reserved space in MB should be at least 100";
    const std::wstring percent = L"Reserved space in percentage should be in the range from 1 to 90";
    // Each accepted value zeroes the other unit's key. For example, 100 MB is stored as
    // ReservedSpace=100 with ReservedSpacePercentage=0.
    const Case cases[] = {
        {0, L"99", mb},
        {0, L"-5", mb},
        {0, L"abc", L"Enter a whole number."},
        {1, L"0", percent},
        {1, L"91", percent},
        {1, L"-5", percent},
        {0, L"100", std::nullopt, "ReservedSpace=100\nReservedSpacePercentage=0\n"},
        {1, L"1", std::nullopt, "ReservedSpace=0\nReservedSpacePercentage=1\n"},
        {1, L"90", std::nullopt, "ReservedSpace=0\nReservedSpacePercentage=90\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.typed)));
        // Each case rewrites the file with a 500 MB reserve and reopens, so it starts from a known
        // state.
        writeBytes(file(), "[FOUNDAMENTAL]\nReservedSpace=500\nReservedSpacePercentage=0\n");
        openPage();
        setUnit(c.unit);
        page()->setItemText(c.unit == 0 ? AppCfgFoundForm::ReserveMB : AppCfgFoundForm::ReservePercent,
                            c.typed);
        const std::string before = readBytes(file());
        boxes.clear();
        const bool saved = form->save();
        if (c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], *c.message);
            EXPECT_EQ(readBytes(file()), before) << "nothing stored";
        } else {
            EXPECT_TRUE(saved);
            EXPECT_TRUE(boxes.empty());
            EXPECT_NE(readBytes(file()).find(c.stored), std::string::npos) << readBytes(file());
        }
        // Shutdown ends the case before the next one rewrites the file and reopens the page.
        app.shutdown();
    }
}

TEST_F(AppCfgFoundFormTest, AUnitSwitchCarriesTheNumberOverAndBothStoredShowsMegabytes)
{
    // Both keys are nonzero, and the page shows MB. Switching to % carries 100 over into the
    // percent edit and swaps which edit is visible. Apply then refuses, since 100 is over 90.
    writeBytes(file(), "[FOUNDAMENTAL]\nReservedSpace=100\nReservedSpacePercentage=10\n");
    openPage();
    EXPECT_EQ(page()->item<QComboBox>(AppCfgFoundForm::ReserveUnitBox)->currentText(), QString("MB"));
    EXPECT_EQ(page()->itemText(AppCfgFoundForm::ReserveMB), L"100");
    setUnit(1);
    EXPECT_EQ(page()->itemText(AppCfgFoundForm::ReservePercent), L"100");
    EXPECT_TRUE(page()->item(AppCfgFoundForm::ReservePercent)->isVisibleTo(page()));
    EXPECT_FALSE(page()->item(AppCfgFoundForm::ReserveMB)->isVisibleTo(page()));
    EXPECT_FALSE(form->apply()) << "100 % is refused";
}

TEST_F(AppCfgFoundFormTest, AStoredLanguageTheBoxCannotShowStaysUntilTheBoxIsChanged)
{
    openPage();
    // The stored value is one the box cannot show: the box falls back to index 0, yet apply keeps
    // the stored value and shows no warning.
    KLV::AppConfig::getInstance()->writeLanguage(950);
    page()->showSettings();
    EXPECT_EQ(page()->item<QComboBox>(AppCfgFoundForm::LanguageBox)->currentIndex(), 0);
    ASSERT_TRUE(form->apply());
    EXPECT_EQ(KLV::AppConfig::getInstance()->readLanguage(), 950);
    EXPECT_TRUE(boxes.empty()) << "no language warning";

    // Only a real change of the box writes a new language, and it shows one box.
    page()->item<QComboBox>(AppCfgFoundForm::LanguageBox)->setCurrentIndex(2);
    ASSERT_TRUE(form->apply());
    EXPECT_EQ(KLV::AppConfig::getInstance()->readLanguage(), 936);
    EXPECT_EQ(boxes.size(), 1u) << "the new language waits for the next start";
}

TEST_F(AppCfgFoundFormTest, TheDisksOfTheMediaPathsAreMeasured)
{
    struct Case {
        uint64_t freeMB;
        const wchar_t* label;
    };
    // Values are passed in bytes. Up to 1024 MB the text uses MB, and above that GB, both with two
    // decimals. For example, 1025 MB gives 1025/1024 ≈ 1.00 GB, while 1024 MB stays "1024.00 MB".
    for (const Case c : {Case{2049, L"/srv Free 2.00 GB"}, Case{1024, L"/srv Free 1024.00 MB"},
                         Case{1025, L"/srv Free 1.00 GB"}, Case{0, L"/srv Free 0.00 MB"}})
        EXPECT_EQ(AppCfgFoundForm::freeSpaceText(L"/srv", c.freeMB * 1024 * 1024), c.label);

    openPage();
    auto* bar = page()->item<QProgressBar>(AppCfgFoundForm::DiskBars[0]);
    // The path does not exist. Its nearest existing parent is measured instead, which gives an
    // absolute label and a non-negative bar.
    page()->showFreeSpace((home.root() / "not" / "made" / "yet").wstring(), 0);
    const std::wstring label = page()->itemText(AppCfgFoundForm::DiskLabels[0]);
    EXPECT_TRUE(label.starts_with(L"/")) << "a missing folder is measured on its nearest existing parent";
    EXPECT_NE(label.find(L" Free "), std::wstring::npos);
    EXPECT_GE(bar->value(), 0);
    // An empty path clears the label and sets the bar to 0.
    page()->showFreeSpace(L"", 0);
    EXPECT_EQ(page()->itemText(AppCfgFoundForm::DiskLabels[0]), L"");
    EXPECT_EQ(bar->value(), 0);
}

// Browse: the edit first shows the full path of what was typed, the chooser starts there, and a
// chosen folder whose path is too long to keep is refused.
TEST_F(AppCfgFoundFormTest, BrowseShowsTheFullPathAndRefusesAFolderTooLongToKeep)
{
    // Two 150-character components under the temporary root give a chosen path too long to keep.
    const std::filesystem::path deep = home.root() / std::string(150, 'a') / std::string(150, 'b');
    std::filesystem::create_directories(deep);
    std::filesystem::create_directories(home.root() / "media");
    openPage();
    const int32_t edit = AppCfgFoundForm::PathEdits[0];
    // The click blocks in the file dialog's modal loop. The zero-delay timer runs once that loop
    // has started, records where the chooser opened, then accepts `folder` or, when it is empty,
    // rejects. A failing ASSERT inside only leaves the lambda.
    auto browse = [&](const std::filesystem::path& folder, QString* startedAt) {
        QTimer::singleShot(0, [folder, startedAt] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            *startedAt = dialog->directory().absolutePath();
            if (folder.empty()) {
                QMetaObject::invokeMethod(dialog, "reject");
                return;
            }
            dialog->selectFile(QString::fromStdString(folder.string()));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        page()->item<QAbstractButton>(AppCfgFoundForm::BrowseButtons[0])->click();
    };

    // A relative path is typed in. Even a cancelled browse rewrites the edit with the absolute
    // path and opens the chooser there.
    const std::filesystem::path typed = std::filesystem::relative(home.root() / "media");
    page()->setItemText(edit, typed.wstring());
    QString startedAt;
    browse({}, &startedAt);
    EXPECT_EQ(page()->itemText(edit), (home.root() / "media").wstring());
    EXPECT_EQ(startedAt.toStdString(), (home.root() / "media").string());

    browse(deep, &startedAt);
    // The over-long choice is refused, and the edit keeps its previous path.
    EXPECT_EQ(page()->itemText(edit), (home.root() / "media").wstring()) << "too long: not taken";

    browse(home.root(), &startedAt);
    EXPECT_EQ(page()->itemText(edit), home.root().wstring());
}

// Records which live settings reach the viewers.
class RecordedLiveView : public KLV::LiveViewSettings {
public:
    // Registers itself as the live-view sink on construction and unregisters on destruction. Every
    // setter records one name and reports success. `calls` is a set, so repeats collapse and order
    // is ignored.
    RecordedLiveView() { KLV::setLiveViewSettings(this); }
    ~RecordedLiveView() override { KLV::setLiveViewSettings(nullptr); }
    bool setViewerFreeSpaceLimit(int32_t, int32_t) override { return record("free space limit"); }
    bool setViewerFreeSpaceRecycle(int32_t, bool) override { return record("overwrite"); }
    bool setChannelFolders(int32_t, const std::wstring&, const std::wstring&) override
    {
        return record("folders");
    }
    void setJoystick(bool enabled, int32_t port) override
    {
        // The keyboard entry records both arguments, so "keyboard 1 4" means enabled on port 4.
        record("keyboard " + std::to_string(enabled) + " " + std::to_string(port));
    }
    bool setViewerKeyFramesOnly(int32_t, bool) override { return record("key frames"); }
    bool setViewerRenderFPSFactor(int32_t, int32_t) override { return record("render rate"); }
    int32_t currentViewerNumber() override { return 1; }
    bool record(const std::string& call)
    {
        calls.insert(call);
        return true;
    }
    std::set<std::string> calls;
};

TEST_F(AppCfgFoundFormTest, OnlyChangedSettingsAreAppliedLive)
{
    struct Case {
        const char* name;
        std::function<void(AppCfgFoundForm&)> edit;
        std::set<std::string> applied;
    };
    // Builds an edit that selects `index` in the combo box `box`.
    const auto select = [](int32_t box, int32_t index) {
        return [box, index](AppCfgFoundForm& page) { page.item<QComboBox>(box)->setCurrentIndex(index); };
    };
    const Case cases[] = {
        {"nothing", [](AppCfgFoundForm&) {}, {}},
        {"the layout alone waits for the next start", select(AppCfgFoundForm::LayoutBox, 3), {}},
        {"the keyboard port", select(AppCfgFoundForm::KeyboardPortBox, 4), {"keyboard 1 4"}},
        {"the render rate alone", select(AppCfgFoundForm::RenderRateBox, 2), {"render rate"}},
        {"key frames only",
         [](AppCfgFoundForm& page) { page.item<QAbstractButton>(AppCfgFoundForm::KeyFramesCheck)->toggle(); },
         {"key frames"}},
        {"overwriting",
         [](AppCfgFoundForm& page) { page.item<QAbstractButton>(AppCfgFoundForm::OverwriteCheck)->toggle(); },
         {"overwrite"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file(), "[FOUNDAMENTAL]\nReservedSpace=500\n");
        openPage();
        // Created after `openPage`, so anything sent while the dialog opens is not recorded. Only
        // what the edit and apply send is compared.
        RecordedLiveView liveView;
        c.edit(*page());
        ASSERT_TRUE(form->apply());
        EXPECT_EQ(liveView.calls, c.applied);
        // Shutdown runs while `liveView` is still registered. Its destructor unregisters it at the
        // end of the iteration.
        app.shutdown();
    }
}

} // namespace
