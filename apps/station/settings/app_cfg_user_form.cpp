/*
 * Builds the User page and changes an account's password. The account box lists users 1 and 2, and
 * selectedUser_ follows the chosen row. The Change button runs checks in a fixed order: a current
 * user exists, that user has role 1, an account is selected, the typed current password matches
 * the account's stored hash, and the new password equals its confirmation. Each failed check shows
 * a warning box and stops. When all pass, the new password is set and logged, the fields are
 * cleared and every account is saved.
 */
#include "apps/station/settings/app_cfg_user_form.h"

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/settings/settings_ids.h"
#include "apps/station/settings/settings_text.h"
#include "platform/ui/message_box.h"

#include <QComboBox>

namespace KLV {

AppCfgUserForm::AppCfgUserForm(QWidget* parent) : ConfigurationPage(DialogId, parent) {}

void AppCfgUserForm::onInitDialog()
{
    // Users 1 and 2 are added in that order, and a user that does not exist is left out of the
    // box.
    if (auto* box = item<QComboBox>(UserBox)) {
        for (int32_t index : {1, 2})
            if (const User* user = getUser(index))
                box->addItem(QString::fromStdWString(user->getLoginId()));
        box->setCurrentIndex(0);
        connect(box, &QComboBox::activated, this, [this] { onUserSelected(); });
    }
    selectedUser_ = getUser(1);
    // Each label sits at the id one below its edit field; for example, the CurrentPassword label
    // is 2803.
    setItemText(CurrentPassword - 1, loadString(SettingsString::CurrentPasswordLabel));
    setItemText(NewPassword - 1, loadString(SettingsString::NewPasswordLabel));
    setItemText(Confirmation - 1, loadString(SettingsString::ConfirmPasswordLabel));
    setItemText(ChangeButton, loadString(SettingsString::ChangePassword));
}

void AppCfgUserForm::onUserSelected()
{
    auto* box = item<QComboBox>(UserBox);
    // Row r maps to user r + 1, so row 1 is user 2; without a box, no account is selected.
    selectedUser_ = box ? getUser(box->currentIndex() + 1) : nullptr;
}

void AppCfgUserForm::refuse(int stringId) const
{
    // Shows stringId's text, with the Error text, in a warning box that has one OK button.
    platform::ui::messageBox(nullptr, loadString(stringId), loadString(SettingsString::Error).c_str(),
                             platform::ui::MbOk | platform::ui::MbIconWarning);
}

void AppCfgUserForm::changePassword()
{
    const AppObject* app = AppObject::getInstance();
    const User* current = app ? app->getCurrentUser() : nullptr;
    if (!current) {
        refuse(SettingsString::NoCurrentUser);
        return;
    }
    // Only a current user with role 1 may change any account's password, and this refusal is also
    // written to the log.
    if (current->getRole() != 1) {
        refuse(SettingsString::OnlyAdministrators);
        logWithLoginId(SettingsString::NoPrivilegeLog);
        return;
    }
    if (!selectedUser_) {
        refuse(SettingsString::SelectUser);
        return;
    }
    const std::wstring typedCurrent = itemText(CurrentPassword);
    const std::wstring typedNew = itemText(NewPassword);
    const std::wstring typedConfirmation = itemText(Confirmation);
    // The current password typed must be the selected account's own, compared by hash; it is not
    // the logged-in user's password.
    if (passwordHash(typedCurrent.c_str()) != selectedUser_->getPasswordHash()) {
        refuse(SettingsString::IncorrectPassword);
        logWithLoginId(SettingsString::IncorrectPasswordLog);
        return;
    }
    // The comparison is exact, so an empty new password with an empty confirmation passes.
    if (typedNew != typedConfirmation) {
        refuse(SettingsString::NotConfirmed);
        return;
    }
    selectedUser_->setPassword(typedNew.c_str());
    logWithLoginId(SettingsString::PasswordChangedLog);
    // The fields are cleared, and the in-memory password stays changed, whether or not the save
    // below succeeds.
    for (int32_t id : {CurrentPassword, NewPassword, Confirmation})
        setItemText(id, L"");
    // The accounts are written before the operator is told the change is made.
    if (saveAllUsers(nullptr)) {
        platform::ui::messageBox(nullptr, loadString(SettingsString::PasswordChanged),
                                 loadString(SettingsString::Ok).c_str(), platform::ui::MbOk);
    } else {
        // A failed save is both logged as UTF-8 and shown to the operator.
        logError("%s", toUtf8(loadString(SettingsString::PasswordNotSaved)).c_str());
        refuse(SettingsString::PasswordNotSaved);
    }
}

void AppCfgUserForm::enable(bool enabled)
{
    // Disables or enables all five controls together; an id with no control is skipped.
    for (int32_t id : {UserBox, ChangeButton, CurrentPassword, NewPassword, Confirmation})
        if (QWidget* control = item(id))
            control->setEnabled(enabled);
}

void AppCfgUserForm::onCommand(int id)
{
    // Only the Change button has an action on this page.
    if (id == ChangeButton)
        changePassword();
}

} // namespace KLV
