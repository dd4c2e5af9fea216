#pragma once

#include "apps/station/core/forms/form.h"

#include <vector>

class QListWidget;

namespace KLV {

class Channel;
class Tabs;

// The configuration dialog: the configuration pages in a tab control, the list of channels 1 to 36
// beside them, Apply and Save. Read-only for anybody but the administrator. One instance.
class AppCfgForm : public Form {
public:
    static constexpr int32_t DialogId = 2000;
    static constexpr int32_t TabControl = 2001;
    static constexpr int32_t ChannelList = 2002;
    static constexpr int32_t ChannelListLabel = 2003;
    static constexpr int32_t ApplyButton = 2004;
    static constexpr int32_t SaveButton = 2005;
    static constexpr int32_t ChannelCount = 36;

    // The tabs in order.
    enum Tab : int32_t { Fundamental, ChannelTab, Event, Scheduling, UserTab, AudioUpload, Log, About };

    // The dialog, its window created with parent when there is none; read-only unless the current
    // user is the administrator.
    static AppCfgForm* getInstance(QWidget* parent);
    static AppCfgForm* instance();
    ~AppCfgForm() override;

    // Shows the dialog at the Channel tab with channel (1 to 36) chosen.
    void showChannelPage(int32_t channel);
    // Shows the dialog at the Log tab.
    void showLogPage();
    virtual void onTabChanged();
    virtual void onChannelSelected();
    // Hands the edits of the shown page to the models; false when the page refused them.
    bool apply();
    // Applies, then writes the configuration in one rewrite of its file; the audio-upload groups
    // are written even when the apply failed. False, with the file as it was, when writing failed.
    bool save();

    bool isReadOnly() const { return readOnly_; }
    Tabs* getTabs() const { return tabs_; }
    Tab selectedTab() const;
    // The position of the tab in the tab control; -1 when the dialog has no such page.
    int indexOf(Tab tab) const;
    Form* pageOf(Tab tab) const;

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    explicit AppCfgForm(QWidget* parent);
    void selectTab(Tab tab);
    bool activate(Tab tab);
    void showButtons(bool shown);
    void enablePage(Form* page);
    // The channel of the chosen list row; null when no row is chosen.
    Channel* selectedChannel() const;
    bool writeConfiguration(bool applied);

    struct Page {
        Tab tab;
        Form* form;
    };
    Tabs* tabs_ = nullptr;
    std::vector<Page> pages_; // in tab order
    Channel* currentChannel_ = nullptr;
    bool readOnly_ = false;
};

} // namespace KLV
