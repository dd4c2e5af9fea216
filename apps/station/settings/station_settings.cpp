#include "apps/station/settings/station_settings.h"

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/forms/form.h"
#include "apps/station/settings/app_cfg_form.h"
#include "apps/station/settings/audio_upload_group_table.h"

namespace KLV {

namespace {

// The configuration dialog as the main window reaches it; the dialog's window belongs to the main
// form and is closed when the application object lets the part go at shut-down.
class ConfigurationDialogPart : public ConfigurationDialog {
public:
    explicit ConfigurationDialogPart(AppObject& app) : app_(app) {}
    ~ConfigurationDialogPart() override
    {
        if (AppCfgForm* form = AppCfgForm::instance())
            form->close();
    }

    bool isVisible() const override { return AppCfgForm::instance() && AppCfgForm::instance()->isVisible(); }
    void showChannelPage(int32_t channel) override
    {
        if (AppCfgForm* form = dialog())
            form->showChannelPage(channel);
    }
    void showLogPage() override
    {
        if (AppCfgForm* form = dialog())
            form->showLogPage();
    }
    void hide() override
    {
        if (AppCfgForm* form = AppCfgForm::instance())
            form->hide();
    }

private:
    AppCfgForm* dialog()
    {
        AppCfgForm* form = AppCfgForm::getInstance(app_.getMainForm());
        return form->getState() == FormFailed ? nullptr : form;
    }

    AppObject& app_;
};

} // namespace

void installStationSettings(AppObject& app)
{
    app.setConfigurationDialogFactory([&app] { return std::make_unique<ConfigurationDialogPart>(app); });
    // Made at the main window's first use, after login: the groups of the configuration logged in to.
    app.setAudioUploadGroupsFactory([] {
        auto table = std::make_unique<AudioUploadGroupTable>();
        table->loadGroups(nullptr);
        return table;
    });
}

} // namespace KLV
