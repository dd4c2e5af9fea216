// The configuration dialog on the offscreen platform, over a real configuration file.
#include "apps/station/settings/app_cfg_form.h"

#include "apps/station/settings/tests/configuration_dialog_fixture.h"

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/tests/temp_home.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/forms/tabs.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/res/languages/languages.h"
#include "apps/station/settings/app_cfg_about_form.h"
#include "apps/station/settings/app_cfg_audio_upload_form.h"
#include "apps/station/settings/app_cfg_channel_form.h"
#include "apps/station/settings/app_cfg_log_form.h"
#include "apps/station/settings/app_cfg_user_form.h"
#include "apps/station/settings/audio_upload_group_table.h"
#include "apps/station/settings/station_settings.h"
#include "platform/ui/dialog_template.h"
#include "platform/ui/message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using KLV::AppCfgAudioUploadForm;
using KLV::AppCfgForm;
using KLV::AppCfgLogForm;
using platform::ui::MessageBoxRequest;

// Fixture for dialog-wide tests. `groups()` reaches the audio upload page's group table through
// its static accessor.
class AppCfgFormTest : public ConfigurationDialogTest {
protected:
    KLV::AudioUploadGroupTable& groups() { return *AppCfgAudioUploadForm::groupTable(); }
    // Delivers a key press with no modifiers straight to `target` through `sendEvent`,
    // synchronously and without depending on focus.
    static void press(QWidget* target, int key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
};

TEST_F(AppCfgFormTest, SaveWritesTheGroupsInOneRewriteAndAFailedWriteKeepsTheFile)
{
    // The file starts with one section only, so anything after it in the saved text was added by
    // the save.
    writeBytes(file(), "[FOUNDAMENTAL]\nViewerLayout=16\n");
    AppCfgForm* form = open(1);
    form->showLogPage();
    // Groups are added as "b" and then "A". The expected file lists "A" first, as BROADCAST00, so
    // sections are numbered with two digits from 00 in the table's sorted order: 'A' sorts before
    // 'b'. Each membership text holds 36 flags, one per channel.
    groups().setGroup(L"b", std::wstring(36, L'0'));
    groups().setGroup(L"A", std::wstring(36, L'1'));
    EXPECT_TRUE(form->save());
    const std::string saved = readBytes(file());
    // The existing section is kept byte for byte. Each new section follows a blank line.
    EXPECT_EQ(saved, "[FOUNDAMENTAL]\nViewerLayout=16\n\n[BROADCAST00]\nGroupName=A\nGroupCHs=" +
                         std::string(36, '1') +
                         "\n\n[BROADCAST01]\nGroupName=b\nGroupCHs=" + std::string(36, '0') + "\n")
        << "a failing apply writes only the groups";

    // A folder the station cannot write into; where modes do not bind (root), a group name the
    // file cannot hold fails the write instead.
    groups().setGroup(L"c", std::wstring(36, L'0'));
    const std::filesystem::path etc = file().parent_path();
    // Mode 0500 takes write permission off the folder for its owner. `access` then tells whether
    // that actually blocks writing, rather than the test guessing from the user id.
    ASSERT_EQ(::chmod(etc.c_str(), 0500), 0);
    const bool writable = ::access(etc.c_str(), W_OK) == 0;
    if (writable) {
        ::chmod(etc.c_str(), 0700);
        // When the mode does not bind, a name containing a newline is used to make the write fail
        // instead.
        groups().setGroup(L"bad\nname", std::wstring(36, L'0'));
    }
    // The save fails as a whole: group "c" added before it must not reach the file either.
    EXPECT_FALSE(form->save());
    ::chmod(etc.c_str(), 0700);
    EXPECT_EQ(readBytes(file()), saved);
    ASSERT_EQ(boxes.size(), 1u);
    // Exactly one box appears, and it carries the path of the file that could not be written.
    EXPECT_NE(boxes[0].find(file().wstring()), std::wstring::npos) << "the box names the file";
}

TEST_F(AppCfgFormTest, AGuestSeesTheLogAndEditsTheGroupsWithoutSavingAnything)
{
    // Two lines are logged so that the order can be checked: the newest must appear at row 0.
    logInfo("first line");
    logInfo("newest line");
    struct Case {
        int32_t account;
        bool editable;
    };
    // Account 1 can edit and account 2 cannot. Only Clear and Save depend on the account. Apply is
    // hidden on the Log page for both accounts.
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.account);
        AppCfgForm* form = open(c.account);
        form->showLogPage();
        EXPECT_TRUE(form->isVisible());
        AppCfgLogForm* log = AppCfgLogForm::getInstance(nullptr);
        auto* lines = log->item<QListWidget>(AppCfgLogForm::LogList);
        ASSERT_GE(lines->count(), 2);
        EXPECT_TRUE(lines->item(0)->text().endsWith("newest line")) << "newest first";
        EXPECT_EQ(log->item(AppCfgLogForm::ClearButton)->isVisibleTo(log), c.editable);
        EXPECT_FALSE(form->item(AppCfgForm::ApplyButton)->isVisibleTo(form));

        choose(form, AppCfgForm::AudioUpload);
        AppCfgAudioUploadForm* page = AppCfgAudioUploadForm::getInstance(nullptr);
        EXPECT_TRUE(page->isVisible());
        // For the guest the group page stays enabled and only Save is disabled, so edits live in
        // memory and never reach the file.
        EXPECT_TRUE(page->item(AppCfgAudioUploadForm::AddGroupButton)->isEnabled())
            << "the page is never disabled";
        EXPECT_TRUE(page->item(AppCfgAudioUploadForm::GroupBox)->isEnabled());
        EXPECT_EQ(form->item(AppCfgForm::SaveButton)->isEnabled(), c.editable);
        // The dialog is hidden before the next account opens it again.
        form->hide();
    }
}

TEST_F(AppCfgFormTest, ClearEmptiesTheLogFile)
{
    logInfo("a line to clear");
    AppCfgForm* form = open(1);
    form->showLogPage();
    AppCfgLogForm* log = AppCfgLogForm::getInstance(nullptr);
    // Clicking Clear must empty both the visible list and the log file, which then reads back as
    // an empty string.
    log->item<QAbstractButton>(AppCfgLogForm::ClearButton)->click();
    EXPECT_EQ(log->item<QListWidget>(AppCfgLogForm::LogList)->count(), 0);
    EXPECT_EQ(readBytes(KLV::LogDAO::defaultPath()), "");
}

TEST_F(AppCfgFormTest, GroupsAreEditedOnThePage)
{
    AppCfgForm* form = open(1);
    choose(form, AppCfgForm::AudioUpload);
    AppCfgAudioUploadForm* page = AppCfgAudioUploadForm::getInstance(nullptr);
    auto* box = page->item<QComboBox>(AppCfgAudioUploadForm::GroupBox);
    auto* outside = page->item<QListWidget>(AppCfgAudioUploadForm::OutsideList);
    auto* members = page->item<QListWidget>(AppCfgAudioUploadForm::MemberList);
    const auto click = [&](int32_t id) { page->item<QAbstractButton>(id)->click(); };
    const auto add = [&](const wchar_t* name) {
        page->setItemText(AppCfgAudioUploadForm::GroupNameEdit, name);
        click(AppCfgAudioUploadForm::AddGroupButton);
    };

    // An empty name and names with a leading or a trailing space are each refused with one box,
    // and no group is created. This gives three boxes in all.
    for (const wchar_t* refused : {L"", L" a", L"a "}) {
        add(refused);
        EXPECT_EQ(groups().getGroupCount(), 0);
    }
    EXPECT_EQ(boxes.size(), 3u);

    // "ab" is added before "a". Selection by prefix or by first partial match would land on "ab",
    // so only an exact-name lookup passes.
    add(L"ab");
    add(L"a");
    EXPECT_EQ(box->currentText(), QString("a")) << "Add selects its group by its exact name";
    // A new group starts with all 36 channels outside it.
    EXPECT_EQ(outside->count(), 36);
    click(AppCfgAudioUploadForm::AddAllButton);
    EXPECT_EQ(members->count(), 36);
    // Rows are zero-based, so row 4 is CH05. Removing it clears the fifth flag: "11110" followed
    // by 31 ones, 36 flags in all.
    members->setCurrentRow(4); // CH05
    click(AppCfgAudioUploadForm::RemoveChannelButton);
    EXPECT_EQ(groups().getGroupChannels(L"a"), L"11110" + std::wstring(31, L'1'));

    // A short membership text from the file shows its missing channels outside and is padded on edit.
    groups().setGroup(L"short", L"101");
    page->showGroups();
    page->showGroupAt(box->findText("short"));
    ASSERT_EQ(members->count(), 2);
    EXPECT_EQ(members->item(0)->text(), QString("CH01"));
    EXPECT_EQ(members->item(1)->text(), QString("CH03"));
    outside->setCurrentRow(1); // CH04 after CH02
    click(AppCfgAudioUploadForm::AddChannelButton);
    EXPECT_EQ(groups().getGroupChannels(L"short"), L"1011" + std::wstring(32, L'0'));

    // Removing the selected group moves the box back to index 0.
    click(AppCfgAudioUploadForm::RemoveGroupButton);
    EXPECT_FALSE(groups().hasGroup(L"short"));
    EXPECT_EQ(box->currentIndex(), 0);
}

TEST_F(AppCfgFormTest, NoPageReactsToEnterOrEscape)
{
    AppCfgForm* form = open(1);
    form->showLogPage();
    // Every one of the eight tabs is visited. Return and Escape sent to a page must neither hide
    // the page nor close the dialog.
    for (AppCfgForm::Tab tab :
         {AppCfgForm::Fundamental, AppCfgForm::ChannelTab, AppCfgForm::Event, AppCfgForm::Scheduling,
          AppCfgForm::UserTab, AppCfgForm::AudioUpload, AppCfgForm::Log, AppCfgForm::About}) {
        choose(form, tab);
        KLV::Form* page = form->pageOf(tab);
        // `pageOf` gives null for a tab without a page. The ASSERT stops there, before the page is
        // dereferenced.
        ASSERT_NE(page, nullptr) << tab;
        for (int key : {Qt::Key_Return, Qt::Key_Escape}) {
            press(page, key);
            EXPECT_TRUE(page->isVisible()) << tab;
            EXPECT_TRUE(form->isVisible()) << tab;
        }
    }
    // Escape sent to the dialog itself, rather than to a page, does hide it.
    press(form, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible()) << "Escape on the dialog itself hides it";
}

TEST_F(AppCfgFormTest, AboutShowsTheVersionAndKeepsTheStateThePreviousTabLeft)
{
    struct Case {
        int32_t account;
        AppCfgForm::Tab before;
    };
    // The About page has no Apply or Save of its own. It must keep the Apply visibility and Save
    // enablement that the previous tab left, for the admin coming from Log or AudioUpload and for
    // the guest coming from AudioUpload.
    for (const Case c :
         {Case{1, AppCfgForm::Log}, Case{1, AppCfgForm::AudioUpload}, Case{2, AppCfgForm::AudioUpload}}) {
        AppCfgForm* form = open(c.account);
        form->showLogPage();
        if (c.before == AppCfgForm::AudioUpload)
            choose(form, AppCfgForm::AudioUpload);
        const bool applyShown = form->item(AppCfgForm::ApplyButton)->isVisibleTo(form);
        const bool saveEnabled = form->item(AppCfgForm::SaveButton)->isEnabled();
        choose(form, AppCfgForm::About);
        EXPECT_EQ(form->item(AppCfgForm::ApplyButton)->isVisibleTo(form), applyShown);
        EXPECT_EQ(form->item(AppCfgForm::SaveButton)->isEnabled(), saveEnabled);
        EXPECT_TRUE(KLV::AppCfgAboutForm::getInstance(nullptr)->isVisible());
    }
    KLV::AppCfgAboutForm* about = KLV::AppCfgAboutForm::getInstance(nullptr);
    EXPECT_EQ(about->itemText(KLV::AppCfgAboutForm::Version), L"1.0.0.1");
    EXPECT_EQ(about->itemText(KLV::AppCfgAboutForm::ReleaseDate), L"2026/12/14");
    EXPECT_EQ(about->itemText(KLV::AppCfgAboutForm::ProductName), L"Dacro36 Video Station");
}

TEST_F(AppCfgFormTest, PasswordChangesAreCheckedAndWrittenBeforeTheyAreConfirmed)
{
    KLV::getUser(1)->setLoginId(L"admin");
    KLV::getUser(1)->setPassword(L"boss");
    KLV::getUser(2)->setLoginId(L"guest");
    KLV::getUser(2)->setPassword(L"tawny");
    struct Case {
        const char* name;
        int32_t account;  // logged in
        int32_t selected; // user box index
        const wchar_t* current;
        const wchar_t* typed;
        const wchar_t* confirmation;
        const wchar_t* message;
        const char* logged; // the last log line, "" for none
        bool changed;
    };
    // Row 1 of the admin's user box is user 2 (see the final check). Case one types the admin's
    // own password as the guest's current one. Case two shows the confirmation is compared
    // case-sensitively. Case three is refused for lack of privilege. Case four succeeds with the
    // guest's real old password.
    const Case cases[] = {
        {"wrong current password", 1, 1, L"boss", L"new", L"new", L"Incorrect password!",
         "admin input incorrect password", false},
        {"confirmation differing in case", 1, 1, L"tawny", L"New", L"new",
         L"The new password is not confirmed!", "", false},
        {"a guest", 2, 1, L"tawny", L"new", L"new", L"Only administrators can change other users' passwords!",
         "guest without privilege fail to change password", false},
        {"the guest's password by its old one", 1, 1, L"tawny", L"new", L"new", L"The password is changed!",
         "admin changed password", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppCfgForm* form = open(c.account);
        form->showLogPage();
        KLV::AppCfgUserForm* page = KLV::AppCfgUserForm::getInstance(nullptr);
        auto* box = page->item<QComboBox>(KLV::AppCfgUserForm::UserBox);
        box->setCurrentIndex(c.selected);
        page->onUserSelected();
        page->setItemText(KLV::AppCfgUserForm::CurrentPassword, c.current);
        page->setItemText(KLV::AppCfgUserForm::NewPassword, c.typed);
        page->setItemText(KLV::AppCfgUserForm::Confirmation, c.confirmation);
        boxes.clear();
        // The log is cleared so that its first line can only be one that `changePassword` wrote.
        KLV::LogDAO::getInstance()->clear();
        std::string fileWhenTold;
        // The presenter reads the file at the moment the box appears. This proves the accounts
        // were written before the operator was told.
        platform::ui::setMessageBoxPresenter([&](const MessageBoxRequest& request) {
            boxes.push_back(request.text);
            fileWhenTold = readBytes(file());
            return platform::ui::IdOk;
        });
        page->changePassword();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], c.message);
        const auto& lines = KLV::LogDAO::getInstance()->lines();
        // The front of `lines()` is the newest entry. An empty log compares as "".
        const std::string last = lines.empty() ? std::string() : toUtf8(lines.front());
        if (*c.logged)
            EXPECT_TRUE(last.ends_with(c.logged)) << last;
        else
            EXPECT_EQ(last, "");
        // Only the successful case leaves user 2 matching the new password. Every refusal keeps
        // the old one.
        EXPECT_EQ(KLV::getUser(2)->matches(L"guest", L"new"), c.changed);
        if (c.changed) {
            EXPECT_NE(fileWhenTold.find(toUtf8(KLV::getUser(2)->getPasswordHash())), std::string::npos)
                << "the accounts are in the file before the operator is told";
            // After success, the new-password field is emptied and the same user stays selected.
            EXPECT_EQ(page->itemText(KLV::AppCfgUserForm::NewPassword), L"");
            EXPECT_EQ(box->currentIndex(), 1);
        }
    }
}

// A file in the configuration's place that cannot be rewritten (a folder, which binds root too).
TEST_F(AppCfgFormTest, APasswordThatCannotBeWrittenIsReportedAndLastsTheSession)
{
    KLV::getUser(2)->setLoginId(L"guest");
    KLV::getUser(2)->setPassword(L"tawny");
    AppCfgForm* form = open(1);
    form->showLogPage();
    // The dialog is already open before the file is replaced by a folder, so only the later write
    // meets the folder.
    std::filesystem::remove(file());
    std::filesystem::create_directory(file());
    KLV::AppCfgUserForm* page = KLV::AppCfgUserForm::getInstance(nullptr);
    page->item<QComboBox>(KLV::AppCfgUserForm::UserBox)->setCurrentIndex(1);
    page->onUserSelected();
    page->setItemText(KLV::AppCfgUserForm::CurrentPassword, L"tawny");
    page->setItemText(KLV::AppCfgUserForm::NewPassword, L"new");
    page->setItemText(KLV::AppCfgUserForm::Confirmation, L"new");
    boxes.clear();
    page->changePassword();
    const std::wstring notSaved = L"The new password could not be saved; it lasts until the program ends.";
    // Exactly one box appears, the not-saved message. No success box is shown in addition.
    EXPECT_EQ(boxes, std::vector<std::wstring>{notSaved}) << "never told the change is made";
    const auto& lines = KLV::LogDAO::getInstance()->lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().ends_with(notSaved)) << toUtf8(lines.front());
    // The change still takes effect in memory, while the folder is left untouched.
    EXPECT_TRUE(KLV::getUser(2)->matches(L"guest", L"new"));
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(AppCfgFormTest, TheChannelTabsFollowTheChosenRowAndTheAccount)
{
    KLV::Channel* twelve = KLV::getChannel(12);
    twelve->setIP(L"192.168.10.12");
    twelve->setPassword(L"camera secret");
    twelve->setMediaType(L"multicast");
    struct Case {
        int32_t account;
        bool editable;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.account);
        AppCfgForm* form = open(c.account);
        // Channel 12 lands on row 11: rows are zero-based, one per channel.
        form->showChannelPage(12);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->selectedTab(), AppCfgForm::ChannelTab);
        auto* rows = form->item<QListWidget>(AppCfgForm::ChannelList);
        EXPECT_EQ(rows->currentRow(), 11);
        EXPECT_TRUE(rows->isEnabled()) << "the list stays usable";
        KLV::AppCfgChannelForm* page = KLV::AppCfgChannelForm::getInstance(nullptr);
        EXPECT_EQ(page->itemText(KLV::AppCfgChannelForm::IpEdit), L"192.168.10.12");
        EXPECT_EQ(page->item<QComboBox>(KLV::AppCfgChannelForm::MediaTypeBox)->currentText(),
                  QString("multicast"));
        auto* password = page->item<QLineEdit>(KLV::AppCfgChannelForm::PasswordEdit);
        EXPECT_EQ(password->echoMode(), QLineEdit::Password) << "a camera password is never shown";
        // For the guest, the password edit and Apply are disabled, but the channel list stays
        // enabled so the guest can still browse.
        EXPECT_EQ(password->isEnabled(), c.editable);
        EXPECT_EQ(form->item(AppCfgForm::ApplyButton)->isEnabled(), c.editable);
        EXPECT_TRUE(form->item(AppCfgForm::ApplyButton)->isVisibleTo(form));

        // Without a chosen row there is no channel to apply to.
        for (AppCfgForm::Tab tab : {AppCfgForm::ChannelTab, AppCfgForm::Event, AppCfgForm::Scheduling}) {
            choose(form, tab);
            {
                const QSignalBlocker quiet(rows);
                rows->setCurrentRow(-1);
            }
            // Apply fails on each channel-bound tab while no row is chosen.
            EXPECT_FALSE(form->apply()) << tab;
        }
        // The failed applies must not have created a channel under number 0 in the registry.
        EXPECT_EQ(KLV::getChannelRegistry().find(0), nullptr) << "no channel 0 is made";
        form->hide();
    }
}

// The eight tabs stand side by side in the dialog's tab area, the first at its left edge, each with
// its whole caption: none needs scroll arrows.
TEST_F(AppCfgFormTest, EveryTabShowsItsWholeCaptionWithoutScrolling)
{
    AppCfgForm* form = open(1);
    form->showLogPage();
    QTabBar* bar = form->getTabs()->tabBar();
    ASSERT_EQ(bar->count(), 8);
    // The first tab starts at x 0, every tab rectangle lies inside the bar, and each caption's
    // width is strictly less than its tab's width.
    EXPECT_EQ(bar->tabRect(0).left(), 0);
    for (int i = 0; i < bar->count(); ++i) {
        SCOPED_TRACE(bar->tabText(i).toStdString());
        EXPECT_TRUE(bar->rect().contains(bar->tabRect(i)));
        EXPECT_LT(bar->fontMetrics().horizontalAdvance(bar->tabText(i)), bar->tabRect(i).width());
    }
    form->hide();
}

// Each page as its operator sees it: a screenshot kept beside the test, and every control of its
// template shown inside the tab area, apart from the others, with its text.
TEST_F(AppCfgFormTest, EveryPageShowsItsControlsInsideTheTabAreaWithoutOverlaps)
{
    using platform::ui::ControlClass;
    // These are the control classes whose template entries are expected to carry a caption.
    const auto hasText = [](ControlClass kind) {
        return kind == ControlClass::Label || kind == ControlClass::PushButton ||
               kind == ControlClass::CheckBox || kind == ControlClass::GroupBox ||
               kind == ControlClass::DefPushButton;
    };
    // Labels, buttons and group boxes keep their captions in different properties. Any other
    // widget gives an empty string, which fails the check for a class that needs text.
    const auto textOf = [](QWidget* control) {
        if (auto* label = dynamic_cast<QLabel*>(control))
            return label->text();
        if (auto* button = dynamic_cast<QAbstractButton*>(control))
            return button->text();
        if (auto* group = dynamic_cast<QGroupBox*>(control))
            return group->title();
        return QString();
    };
    // Both accounts are checked, since the guest hides or disables some controls and the layout
    // must hold either way.
    for (int32_t account : {1, 2}) {
        AppCfgForm* form = open(account);
        form->showLogPage();
        // Tabs are walked through the bar's indices rather than a fixed list, so every tab the bar
        // holds is covered.
        for (int index = 0; index < form->getTabs()->tabBar()->count(); ++index) {
            form->getTabs()->tabBar()->setCurrentIndex(index);
            KLV::Form* page = form->pageOf(form->selectedTab());
            SCOPED_TRACE(page->getDialogId());
            ASSERT_TRUE(page->isVisible());
            const QImage shot = page->grab().toImage();
            // The screenshot is named by dialog id and account and saved relative to the working
            // directory. A failed save fails the test.
            EXPECT_TRUE(shot.save(QString("config_page_%1_%2.png")
                                      .arg(page->getDialogId())
                                      .arg(account == 1 ? "admin" : "guest")));
            const QRect area = form->getTabs()->geometry();
            EXPECT_TRUE(area.contains(page->geometry())) << "the page lies in the tab area";

            const platform::ui::DialogTemplate* layout =
                platform::ui::findDialogTemplate(page->getDialogId());
            ASSERT_NE(layout, nullptr);
            std::vector<std::pair<int, QRect>> shown;
            for (int i = 0; i < layout->controlCount; ++i) {
                const platform::ui::ControlTemplate& control = layout->controls[i];
                QWidget* widget = page->item(control.id);
                ASSERT_NE(widget, nullptr) << control.id;
                // Controls hidden for this account or state are left out of the bounds, text and
                // overlap checks.
                if (!widget->isVisibleTo(page))
                    continue;
                EXPECT_TRUE(page->rect().contains(widget->geometry()))
                    << control.id << " lies outside its page";
                // These ids are excused only from the non-empty text check. They are still checked
                // for bounds and overlaps.
                const bool variable = control.id >= 2768 && control.id <= 2772; // the disks' free space
                if (hasText(control.controlClass) && !variable) {
                    EXPECT_FALSE(textOf(widget).isEmpty()) << control.id << " has no text";
                }
                // Group boxes enclose other controls by design, so they are left out of the
                // overlap comparison.
                if (control.controlClass != ControlClass::GroupBox)
                    shown.emplace_back(control.id, widget->geometry());
            }
            // Every pair of shown controls is compared once (b > a), and each overlapping pair is
            // reported by its ids.
            for (size_t a = 0; a < shown.size(); ++a)
                for (size_t b = a + 1; b < shown.size(); ++b)
                    EXPECT_FALSE(shown[a].second.intersects(shown[b].second))
                        << shown[a].first << " overlaps " << shown[b].first;
        }
        form->hide();
    }
}

} // namespace
