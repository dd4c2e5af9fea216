#pragma once

#include "apps/station/core/forms/form.h"

namespace KLV {

// The About page of the configuration dialog: product name, version and release date.
class AppCfgAboutForm : public Form {
public:
    static constexpr int32_t DialogId = 3604;
    static constexpr int32_t VersionLabel = 2739;
    static constexpr int32_t ReleaseDateLabel = 2740;
    static constexpr int32_t ProductName = 2741;
    static constexpr int32_t LegalNotice = 2742;
    static constexpr int32_t Version = 2743;
    static constexpr int32_t ReleaseDate = 2744;

    // The page, created with parent on first use; null when it cannot be created.
    static AppCfgAboutForm* getInstance(QWidget* parent);
    ~AppCfgAboutForm() override;

protected:
    void onInitDialog() override;

private:
    explicit AppCfgAboutForm(QWidget* parent);
};

} // namespace KLV
