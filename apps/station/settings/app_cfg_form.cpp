/*
 * Runs the settings dialog as a single instance: a tab control holding eight pages, a channel list
 * and Apply and Save buttons. onInitDialog builds the pages in the order pageKinds gives and
 * records each tab beside its page. Switching tabs or channels goes through activate and
 * onChannelSelected, which load the selected channel into the channel, event or scheduling page.
 * apply passes the selected tab's values to its page, and save also writes the configuration,
 * channels, users and audio upload groups to the configuration file in one batch.
 */
#include "apps/station/settings/app_cfg_form.h"

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/displays.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/forms/tabs.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/settings/app_cfg_about_form.h"
#include "apps/station/settings/app_cfg_audio_upload_form.h"
#include "apps/station/settings/app_cfg_channel_form.h"
#include "apps/station/settings/app_cfg_event_form.h"
#include "apps/station/settings/app_cfg_found_form.h"
#include "apps/station/settings/app_cfg_log_form.h"
#include "apps/station/settings/app_cfg_schd_form.h"
#include "apps/station/settings/app_cfg_user_form.h"
#include "apps/station/settings/audio_upload_group_table.h"
#include "apps/station/settings/settings_ids.h"
#include "apps/station/settings/settings_text.h"
#include "platform/base/profile.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>

#include <functional>
#include <optional>

namespace KLV {

namespace {

// Set on first getInstance and cleared by the destructor, so instance() returns null once the form
// is gone.
AppCfgForm* theCfgForm = nullptr;

struct PageKind {
    AppCfgForm::Tab tab;
    int captionId;
    std::function<Form*(QWidget*)> getInstance;
};

// Built once; the order of the entries is the order of the tabs and of pages_.
const std::vector<PageKind>& pageKinds()
{
    static const std::vector<PageKind> kinds = {
        {AppCfgForm::Fundamental, SettingsString::FundamentalCaption,
         [](QWidget* parent) { return AppCfgFoundForm::getInstance(parent); }},
        {AppCfgForm::ChannelTab, SettingsString::ChannelCaption,
         [](QWidget* parent) { return AppCfgChannelForm::getInstance(parent); }},
        {AppCfgForm::Event, SettingsString::EventCaption,
         [](QWidget* parent) { return AppCfgEventForm::getInstance(parent); }},
        {AppCfgForm::Scheduling, SettingsString::SchedulingCaption,
         [](QWidget* parent) { return AppCfgSchdForm::getInstance(parent); }},
        {AppCfgForm::UserTab, SettingsString::UserCaption,
         [](QWidget* parent) { return AppCfgUserForm::getInstance(parent); }},
        {AppCfgForm::AudioUpload, SettingsString::AudioUploadCaption,
         [](QWidget* parent) { return AppCfgAudioUploadForm::getInstance(parent); }},
        {AppCfgForm::Log, SettingsString::LogCaption,
         [](QWidget* parent) { return AppCfgLogForm::getInstance(parent); }},
        {AppCfgForm::About, SettingsString::About,
         [](QWidget* parent) { return AppCfgAboutForm::getInstance(parent); }},
    };
    return kinds;
}

} // namespace

AppCfgForm* AppCfgForm::getInstance(QWidget* parent)
{
    if (!theCfgForm)
        theCfgForm = new AppCfgForm(parent);
    if (!theCfgForm->isValid())
        theCfgForm->create();
    const AppObject* app = AppObject::getInstance();
    const User* user = app ? app->getCurrentUser() : nullptr;
    // Only a current user whose role is 1 may change settings; with no user the dialog is read
    // only.
    theCfgForm->readOnly_ = !user || user->getRole() != 1;
    return theCfgForm;
}

AppCfgForm* AppCfgForm::instance()
{
    return theCfgForm;
}

AppCfgForm::AppCfgForm(QWidget* parent) : Form(DialogId, parent) {}

AppCfgForm::~AppCfgForm()
{
    if (tabs_)
        tabs_->destroyAll();
    tabs_ = nullptr;
    if (theCfgForm == this)
        theCfgForm = nullptr;
}

void AppCfgForm::onInitDialog()
{
    setCaption(loadString(SettingsString::DialogCaption).c_str());
    DisplayMonitorRecord display;
    const AppConfig* config = AppConfig::getInstance();
    if (config && config->getSelectedDisplay(&display))
        move(display.left + (display.width() - 770) / 2, display.top + (display.height() - 480) / 2);
    resize(775, 480);

    tabs_ = Tabs::create(TabControl, QRect(0, 0, 675, 420), this);
    tabs_->setFont(font());
    for (const PageKind& kind : pageKinds()) {
        Form* page = kind.getInstance(this);
        // A single failed page marks the whole dialog as failed, and the remaining tabs, the list
        // and the buttons are not set up.
        if (!page || page->getState() == FormFailed) {
            setState(FormFailed);
            return;
        }
        page->setCaption(loadString(kind.captionId).c_str());
        tabs_->addPage(page);
        pages_.push_back({kind.tab, page});
        // showPage counts from 1, as onTabChanged shows with currentIndex() + 1, so the first page
        // added is made visible.
        if (pages_.size() == 1)
            tabs_->showPage(1);
    }
    connect(tabs_->tabBar(), &QTabBar::currentChanged, this, [this] { onTabChanged(); });

    if (auto* label = item<QLabel>(ChannelListLabel)) {
        label->setText(QString::fromStdWString(loadString(SettingsString::Channels)));
        label->setGeometry(690, 5, 70, 15);
        label->show();
    }
    if (auto* list = item<QListWidget>(ChannelList)) {
        list->setEnabled(false);
        list->clear();
        // Row r of the list stands for channel r + 1.
        for (int32_t number = 1; number <= ChannelCount; ++number)
            list->addItem(QString::number(number));
        list->setGeometry(680, 25, 85, 395);
        list->show();
        connect(list, &QListWidget::currentRowChanged, this, [this] { onChannelSelected(); });
    }
    setItemText(ApplyButton, loadString(SettingsString::Apply));
    setItemText(SaveButton, loadString(SettingsString::Save));
    if (QWidget* apply = item(ApplyButton))
        apply->setGeometry(630, 427, 64, 25);
    if (QWidget* save = item(SaveButton))
        save->setGeometry(700, 427, 64, 25);
    // The dialog opens editable, and getInstance sets the role-based value again on each call.
    readOnly_ = false;
}

AppCfgForm::Tab AppCfgForm::selectedTab() const
{
    const int index = tabs_ ? tabs_->tabBar()->currentIndex() : -1;
    // pages_ is filled in the same order as the tab bar, so a tab index is also an index into
    // pages_; out of range falls back to Fundamental.
    return index >= 0 && index < static_cast<int>(pages_.size()) ? pages_[index].tab : Fundamental;
}

Form* AppCfgForm::pageOf(Tab tab) const
{
    for (const Page& page : pages_)
        if (page.tab == tab)
            return page.form;
    return nullptr;
}

int AppCfgForm::indexOf(Tab tab) const
{
    for (size_t index = 0; index < pages_.size(); ++index)
        if (pages_[index].tab == tab)
            return static_cast<int>(index);
    return -1;
}

void AppCfgForm::selectTab(Tab tab)
{
    if (!tabs_ || indexOf(tab) < 0)
        return;
    // With signals blocked, onTabChanged does not fire, and callers run activate themselves
    // afterwards.
    const QSignalBlocker quiet(tabs_->tabBar());
    tabs_->tabBar()->setCurrentIndex(indexOf(tab));
}

void AppCfgForm::showButtons(bool shown)
{
    for (int32_t id : {ApplyButton, SaveButton}) {
        if (QWidget* button = item(id)) {
            button->setVisible(shown);
            // The buttons stay visible for a read-only user but cannot be pressed.
            button->setEnabled(!readOnly_);
        }
    }
}

void AppCfgForm::enablePage(Form* page)
{
    page->enable(!readOnly_);
}

bool AppCfgForm::activate(Tab tab)
{
    auto* list = item<QListWidget>(ChannelList);
    Form* page = pageOf(tab);
    // About is the only tab that may lack a page; every branch below except About and AudioUpload
    // uses page.
    if (!page && tab != About) {
        setState(FormFailed);
        return false;
    }
    switch (tab) {
    case ChannelTab:
    case Event:
    case Scheduling:
        // The selected channel is loaded before the list is enabled, and an invalid row is reset
        // to the first channel.
        onChannelSelected();
        if (list)
            list->setEnabled(true);
        enablePage(page);
        showButtons(true);
        break;
    case Fundamental:
    case UserTab:
        if (list)
            list->setEnabled(false);
        if (tab == Fundamental)
            static_cast<AppCfgFoundForm*>(page)->showSettings();
        enablePage(page);
        // The user page shows no Apply or Save, and apply returns true for it without changes.
        showButtons(tab == Fundamental);
        break;
    case AudioUpload:
        // Never disabled: a guest may edit the groups, but cannot save them.
        showButtons(true);
        break;
    case Log:
        if (list)
            list->setEnabled(false);
        if (QWidget* clear = page->item(AppCfgLogForm::ClearButton))
            clear->setVisible(AppObject::getInstance() && AppObject::getInstance()->isAdministrator());
        static_cast<AppCfgLogForm*>(page)->refill();
        if (auto* mainForm = MainForm::instance())
            mainForm->setLogAlert(false);
        enablePage(page);
        showButtons(false);
        break;
    case About:
        break;
    }
    return true;
}

void AppCfgForm::onTabChanged()
{
    const Tab tab = selectedTab();
    activate(tab);
    if (tabs_)
        tabs_->showPage(tabs_->tabBar()->currentIndex() + 1);
}

void AppCfgForm::showChannelPage(int32_t channel)
{
    selectTab(ChannelTab);
    if (auto* list = item<QListWidget>(ChannelList)) {
        const QSignalBlocker quiet(list);
        // The row change is blocked, and activate below loads the channel once.
        list->setCurrentRow(channel - 1);
    }
    activate(ChannelTab);
    if (tabs_)
        tabs_->showPage(tabs_->tabBar()->currentIndex() + 1);
    show();
}

void AppCfgForm::showLogPage()
{
    selectTab(Log);
    activate(Log);
    if (tabs_)
        tabs_->showPage(tabs_->tabBar()->currentIndex() + 1);
    show();
}

Channel* AppCfgForm::selectedChannel() const
{
    auto* list = item<QListWidget>(ChannelList);
    const int row = list ? list->currentRow() : -1;
    // A missing or out-of-range row gives null, which makes apply refuse.
    return row >= 0 && row < ChannelCount ? getChannel(row + 1) : nullptr;
}

void AppCfgForm::onChannelSelected()
{
    auto* list = item<QListWidget>(ChannelList);
    if (!list)
        return;
    // An invalid row is changed to 0 with signals blocked, so this handler does not run itself
    // again.
    if (list->currentRow() < 0 || list->currentRow() >= ChannelCount) {
        const QSignalBlocker quiet(list);
        list->setCurrentRow(0);
    }
    currentChannel_ = getChannel(list->currentRow() + 1);
    if (!currentChannel_)
        return;
    if (auto* mainForm = MainForm::instance())
        mainForm->selectViewer(mainForm->getViewerOfChannel(currentChannel_));
    if (selectedTab() == ChannelTab)
        static_cast<AppCfgChannelForm*>(pageOf(ChannelTab))->showChannel(currentChannel_);
    else if (selectedTab() == Event)
        static_cast<AppCfgEventForm*>(pageOf(Event))->showChannel(currentChannel_);
    else if (selectedTab() == Scheduling)
        static_cast<AppCfgSchdForm*>(pageOf(Scheduling))->showChannel(currentChannel_);
}

bool AppCfgForm::apply()
{
    switch (selectedTab()) {
    case Fundamental: {
        auto* page = static_cast<AppCfgFoundForm*>(pageOf(Fundamental));
        return page && page->applySettings();
    }
    case ChannelTab:
    case Event:
    case Scheduling: {
        // Without a chosen row there is no channel to apply to.
        Channel* channel = selectedChannel();
        if (!channel)
            return false;
        // The channel is marked modified before the page applies, whatever the page returns.
        channel->setModified(true);
        if (selectedTab() == ChannelTab)
            return static_cast<AppCfgChannelForm*>(pageOf(ChannelTab))->applyChannel();
        if (selectedTab() == Event)
            return static_cast<AppCfgEventForm*>(pageOf(Event))->applyChannel();
        return static_cast<AppCfgSchdForm*>(pageOf(Scheduling))->applyChannel();
    }
    case UserTab:
        return true;
    default:
        return false;
    }
}

bool AppCfgForm::save()
{
    // The file is written even when apply fails, but then only the audio upload groups are saved.
    const bool applied = apply();
    return writeConfiguration(applied);
}

bool AppCfgForm::writeConfiguration(bool applied)
{
    AppConfig* config = AppConfig::getInstance();
    AudioUploadGroupTable* groups = AppCfgAudioUploadForm::groupTable();
    if (!config)
        return false;
    const std::wstring configName = config->getConfigName();
    const std::wstring path = config->getConfigFilePath(configName.c_str());
    // An empty path counts as failure from the start.
    bool written = !path.empty();
    {
        platform::profile::WriteBatch batch(path.c_str());
        if (applied) {
            // Each save is called before "&& written", so every part is still attempted after an
            // earlier one fails.
            written = config->save(nullptr) && written;
            written = saveAllChannels(nullptr) && written;
            written = saveAllUsers(nullptr) && written;
        }
        if (groups)
            written = groups->saveGroups(configName.c_str()) && written;
        // The batch commits only when all saves succeeded and the path was not empty.
        written = written && batch.commit();
    }
    if (!written) {
        // The failure is both logged and shown, naming the configuration path.
        const std::wstring message = formatString(SettingsString::ConfigurationNotSaved, path);
        logError("%s", toUtf8(message).c_str());
        platform::ui::messageBox(this, message, loadString(SettingsString::Error).c_str(),
                                 platform::ui::MbOk | platform::ui::MbIconError);
        return false;
    }
    if (applied) {
        // One log entry is written per saved area, and only when the pages' values were applied.
        for (int stringId : {SettingsString::SaveFundamental, SettingsString::SaveChannels,
                             SettingsString::SaveEvents, SettingsString::SaveSchedules})
            logWithLoginId(stringId);
    }
    return true;
}

void AppCfgForm::onCommand(int id)
{
    if (id == ApplyButton)
        apply();
    else if (id == SaveButton)
        save();
    else
        Form::onCommand(id);
}

} // namespace KLV
