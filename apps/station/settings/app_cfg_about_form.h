#pragma once

#include "apps/station/settings/configuration_page.h"

namespace KLV {

// The About page of the configuration dialog: product name, version and release date.
class AppCfgAboutForm : public ConfigurationPage<AppCfgAboutForm> {
public:
    static constexpr int32_t DialogId = 3604;
    static constexpr int32_t VersionLabel = 2739;
    static constexpr int32_t ReleaseDateLabel = 2740;
    static constexpr int32_t ProductName = 2741;
    static constexpr int32_t LegalNotice = 2742;
    static constexpr int32_t Version = 2743;
    static constexpr int32_t ReleaseDate = 2744;

protected:
    void onInitDialog() override;

private:
    friend class ConfigurationPage<AppCfgAboutForm>;
    explicit AppCfgAboutForm(QWidget* parent);
};

} // namespace KLV
