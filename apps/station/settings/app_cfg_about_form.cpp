#include "apps/station/settings/app_cfg_about_form.h"

#include "apps/station/core/config/app_config.h"
#include "apps/station/settings/settings_ids.h"

#include <ctime>

namespace KLV {

AppCfgAboutForm::AppCfgAboutForm(QWidget* parent) : ConfigurationPage(DialogId, parent) {}

void AppCfgAboutForm::onInitDialog()
{
    setItemText(ProductName, loadString(SettingsString::ProductName));
    setItemText(VersionLabel, loadString(SettingsString::VersionLabel));
    setItemText(ReleaseDateLabel, loadString(SettingsString::ReleaseDateLabel));
    setItemText(LegalNotice, loadString(SettingsString::LegalNotice));
    const AppConfig* config = AppConfig::getInstance();
    if (!config)
        return;
    setItemText(Version, config->getProductVersion());
    const time_t released = config->getReleaseDate();
    std::tm local{};
    wchar_t date[32] = L"";
    if (localtime_r(&released, &local))
        std::wcsftime(date, std::size(date), L"%Y/%m/%d", &local);
    setItemText(ReleaseDate, date);
}

} // namespace KLV
