#pragma once

#include "apps/station/settings/configuration_page.h"

namespace KLV {

class User;

// The User page of the configuration dialog: the administrator changes the password of either
// account, typing that account's current password. A change is written to the configuration file
// at once.
class AppCfgUserForm : public ConfigurationPage<AppCfgUserForm> {
public:
    static constexpr int32_t DialogId = 2800;
    static constexpr int32_t UserBox = 2801;
    static constexpr int32_t ChangeButton = 2802;
    static constexpr int32_t CurrentPassword = 2804;
    static constexpr int32_t NewPassword = 2806;
    static constexpr int32_t Confirmation = 2808;

    virtual void changePassword();
    virtual void onUserSelected();
    void enable(bool enabled) override;

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    friend class ConfigurationPage<AppCfgUserForm>;
    explicit AppCfgUserForm(QWidget* parent);
    void refuse(int stringId) const;

    User* selectedUser_ = nullptr;
};

} // namespace KLV
