#pragma once

#include "apps/station/settings/configuration_page.h"

class QListWidget;

namespace KLV {

// The Log page of the configuration dialog: the kept log lines, newest first, and "clear" for the
// administrator.
class AppCfgLogForm : public ConfigurationPage<AppCfgLogForm> {
public:
    static constexpr int32_t DialogId = 157;
    static constexpr int32_t LogList = 2648;
    static constexpr int32_t ClearButton = 2649;

    // Rebuilds the list from the log store; true.
    virtual bool refill();
    // Only the "clear" button follows the dialog's read-only state.
    void enable(bool enabled) override;
    void onClear();

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    friend class ConfigurationPage<AppCfgLogForm>;
    explicit AppCfgLogForm(QWidget* parent);
};

} // namespace KLV
