#pragma once

#include "apps/station/settings/configuration_page.h"

namespace KLV {

class AudioUploadGroupTable;

// The audio-upload page of the configuration dialog: adds and removes groups and moves channels in
// and out of the chosen group. Edits act on the group table at once; Save writes it. A guest only
// views the groups.
class AppCfgAudioUploadForm : public ConfigurationPage<AppCfgAudioUploadForm> {
public:
    static constexpr int32_t DialogId = 178;
    static constexpr int32_t OutsideList = 2778;
    static constexpr int32_t MemberList = 2779;
    static constexpr int32_t GroupBox = 2780;
    static constexpr int32_t AddChannelButton = 2781;
    static constexpr int32_t RemoveChannelButton = 2711;
    static constexpr int32_t AddAllButton = 2712;
    static constexpr int32_t RemoveAllButton = 2782;
    static constexpr int32_t GroupNameEdit = 2783;
    static constexpr int32_t RemoveGroupButton = 2784;
    static constexpr int32_t AddGroupButton = 2785;
    static constexpr int32_t BroadcastButton = 2789;

    // The table the page edits: the application object's audio-upload groups.
    static AudioUploadGroupTable* groupTable();

    // Fills the group box from the table and shows its first group.
    void showGroups();
    void showGroup(const std::wstring& name);
    void showGroupAt(int32_t index);

    virtual void onAddGroup();
    virtual void onRemoveGroup();
    virtual void onAddChannel();
    virtual void onRemoveChannel();
    virtual void onAddAllChannels();
    virtual void onRemoveAllChannels();
    virtual void onGroupSelected();
    // Read-only for a guest: the group controls stay usable for viewing, nothing can be changed.
    void enable(bool enabled) override;

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    friend class ConfigurationPage<AppCfgAudioUploadForm>;
    explicit AppCfgAudioUploadForm(QWidget* parent);
    std::wstring selectedGroup() const;
    void moveChannel(int32_t fromList, bool member);
    void setAllChannels(bool member);
};

} // namespace KLV
