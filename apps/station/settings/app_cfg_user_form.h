#pragma once

#include "apps/station/core/forms/form.h"

namespace KLV {

class User;

// The User page of the configuration dialog: the administrator changes the password of either
// account, typing that account's current password. A change is written to the configuration file
// at once.
class AppCfgUserForm : public Form {
public:
    static constexpr int32_t DialogId = 2800;
    static constexpr int32_t UserBox = 2801;
    static constexpr int32_t ChangeButton = 2802;
    static constexpr int32_t CurrentPassword = 2804;
    static constexpr int32_t NewPassword = 2806;
    static constexpr int32_t Confirmation = 2808;

    // The page, created with parent on first use; null when it cannot be created.
    static AppCfgUserForm* getInstance(QWidget* parent);
    ~AppCfgUserForm() override;

    virtual void changePassword();
    virtual void onUserSelected();
    void enable(bool enabled) override;

protected:
    void onInitDialog() override;
    void onCommand(int id) override;

private:
    explicit AppCfgUserForm(QWidget* parent);
    void refuse(int stringId) const;

    User* selectedUser_ = nullptr;
};

} // namespace KLV
