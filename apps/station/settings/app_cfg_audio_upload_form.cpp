#include "apps/station/settings/app_cfg_audio_upload_form.h"

#include "apps/station/core/app/app_object.h"
#include "apps/station/settings/audio_upload_group_table.h"
#include "apps/station/settings/settings_ids.h"
#include "platform/ui/data_exchange.h"
#include "platform/ui/message_box.h"

#include <QComboBox>
#include <QListWidget>

#include <cwchar>

namespace KLV {

namespace {

std::wstring channelText(int32_t channel)
{
    wchar_t text[16];
    std::swprintf(text, std::size(text), L"CH%02d", channel);
    return text;
}

} // namespace

AudioUploadGroupTable* AppCfgAudioUploadForm::groupTable()
{
    AppObject* app = AppObject::getInstance();
    return app ? dynamic_cast<AudioUploadGroupTable*>(&app->getAudioUploadGroups()) : nullptr;
}

AppCfgAudioUploadForm::AppCfgAudioUploadForm(QWidget* parent) : ConfigurationPage(DialogId, parent) {}

void AppCfgAudioUploadForm::onInitDialog()
{
    if (auto* box = item<QComboBox>(GroupBox))
        connect(box, &QComboBox::activated, this, [this] { onGroupSelected(); });
    for (int32_t id : {OutsideList, MemberList})
        if (auto* list = item<QListWidget>(id))
            list->setSortingEnabled(true);
    showGroups();
}

void AppCfgAudioUploadForm::showGroups()
{
    auto* box = item<QComboBox>(GroupBox);
    AudioUploadGroupTable* table = groupTable();
    if (!box || !table)
        return;
    box->clear();
    for (int32_t index = 0; index < table->getGroupCount(); ++index)
        box->addItem(QString::fromStdWString(table->getGroupName(index)));
    if (box->count() > 0)
        showGroupAt(0);
    else
        showGroup({});
}

void AppCfgAudioUploadForm::showGroup(const std::wstring& name)
{
    auto* outside = item<QListWidget>(OutsideList);
    auto* members = item<QListWidget>(MemberList);
    AudioUploadGroupTable* table = groupTable();
    if (!outside || !members || !table)
        return;
    outside->clear();
    members->clear();
    const std::wstring channels = table->getGroupChannels(name);
    if (channels.empty())
        return;
    for (int32_t channel = 1; channel <= AudioUploadGroupTable::kChannelCount; ++channel) {
        QListWidget* list = AudioUploadGroupTable::isMember(channels, channel) ? members : outside;
        list->addItem(QString::fromStdWString(channelText(channel)));
    }
}

void AppCfgAudioUploadForm::showGroupAt(int32_t index)
{
    auto* box = item<QComboBox>(GroupBox);
    if (!box || index < 0 || index >= box->count())
        return;
    box->setCurrentIndex(index);
    showGroup(box->itemText(index).toStdWString());
}

std::wstring AppCfgAudioUploadForm::selectedGroup() const
{
    auto* box = item<QComboBox>(GroupBox);
    return box && box->currentIndex() >= 0 ? box->currentText().toStdWString() : std::wstring();
}

void AppCfgAudioUploadForm::onAddGroup()
{
    AudioUploadGroupTable* table = groupTable();
    auto* box = item<QComboBox>(GroupBox);
    if (!table || !box || table->getGroupCount() >= AudioUploadGroupTable::kMaxGroups)
        return;
    const std::wstring name = itemText(GroupNameEdit);
    if (!AudioUploadGroupTable::isAcceptableName(name)) {
        platform::ui::messageBox(this, loadString(SettingsString::GroupNameRefused), nullptr,
                                 platform::ui::MbOk | platform::ui::MbIconWarning);
        if (QWidget* edit = item(GroupNameEdit))
            edit->setFocus();
        return;
    }
    if (!table->hasGroup(name)) {
        table->setGroup(name, std::wstring(AudioUploadGroupTable::kChannelCount, L'0'));
        box->addItem(QString::fromStdWString(name));
        box->model()->sort(0);
    }
    // Exactly this name: the box's prefix search could find another group that begins with it.
    box->setCurrentIndex(
        box->findText(QString::fromStdWString(name), Qt::MatchExactly | Qt::MatchCaseSensitive));
    showGroup(name);
}

void AppCfgAudioUploadForm::onRemoveGroup()
{
    AudioUploadGroupTable* table = groupTable();
    auto* box = item<QComboBox>(GroupBox);
    const std::wstring name = selectedGroup();
    if (!table || !box || box->currentIndex() < 0)
        return;
    table->removeGroup(name);
    box->removeItem(box->currentIndex());
    if (box->count() == 0)
        showGroup({});
    else
        showGroupAt(0);
}

void AppCfgAudioUploadForm::moveChannel(int32_t fromList, bool member)
{
    AudioUploadGroupTable* table = groupTable();
    auto* list = item<QListWidget>(fromList);
    const std::wstring name = selectedGroup();
    if (!table || !list || !list->currentItem() || !table->hasGroup(name))
        return;
    const std::wstring chosen = list->currentItem()->text().toStdWString();
    for (int32_t channel = 1; channel <= AudioUploadGroupTable::kChannelCount; ++channel) {
        if (channelText(channel) == chosen) {
            table->setGroup(
                name, AudioUploadGroupTable::withMember(table->getGroupChannels(name), channel, member));
            break;
        }
    }
    showGroup(name);
}

void AppCfgAudioUploadForm::setAllChannels(bool member)
{
    AudioUploadGroupTable* table = groupTable();
    const std::wstring name = selectedGroup();
    if (!table || !table->hasGroup(name))
        return;
    table->setGroup(name, std::wstring(AudioUploadGroupTable::kChannelCount, member ? L'1' : L'0'));
    showGroup(name);
}

void AppCfgAudioUploadForm::onAddChannel()
{
    moveChannel(OutsideList, true);
}

void AppCfgAudioUploadForm::onRemoveChannel()
{
    moveChannel(MemberList, false);
}

void AppCfgAudioUploadForm::onAddAllChannels()
{
    setAllChannels(true);
}

void AppCfgAudioUploadForm::onRemoveAllChannels()
{
    setAllChannels(false);
}

void AppCfgAudioUploadForm::onGroupSelected()
{
    showGroup(selectedGroup());
}

void AppCfgAudioUploadForm::enable(bool enabled)
{
    for (int32_t id : {AddChannelButton, RemoveChannelButton, AddAllButton, RemoveAllButton, GroupNameEdit,
                       RemoveGroupButton, AddGroupButton})
        if (QWidget* control = item(id))
            control->setEnabled(enabled);
}

void AppCfgAudioUploadForm::onCommand(int id)
{
    switch (id) {
    case AddGroupButton:
        onAddGroup();
        break;
    case RemoveGroupButton:
        onRemoveGroup();
        break;
    case AddChannelButton:
        onAddChannel();
        break;
    case RemoveChannelButton:
        onRemoveChannel();
        break;
    case AddAllButton:
        onAddAllChannels();
        break;
    case RemoveAllButton:
        onRemoveAllChannels();
        break;
    default:
        break;
    }
}

} // namespace KLV
