#pragma once

#include <string>
#include <vector>

#include "apps/station/core/accounts/login_use_case.h"
#include "apps/station/core/forms/form.h"

namespace KLV {

// The login dialog (dialog 3400): the operator chooses a display and a configuration and types
// the login id and password; the administrator may also mark configurations for removal. The
// login form also carries a login from the command line, without a window. One instance.
class AuthForm : public Form {
public:
    static constexpr int32_t DialogId = 3400;
    static constexpr int DisplayCombo = 2748;
    static constexpr int ConfigurationCombo = 2749;
    static constexpr int LoginIdEdit = 3404;
    static constexpr int PasswordEdit = 3405;
    static constexpr int LoginButton = 3401;
    static constexpr int RemoveButton = 2707;
    static constexpr int LoginIdLabel = 3402;
    static constexpr int PasswordLabel = 3403;

    // Creates the dialog on first use and runs it until the operator logged in or cancelled; later
    // calls return the form without showing it again.
    static AuthForm* showModal();
    // The login form holding these texts (null: empty), without a window; the existing form when
    // there is one.
    static AuthForm* createWithArgs(const wchar_t* loginId, const wchar_t* password,
                                    const wchar_t* configuration, const wchar_t* display);
    // The one login form, null when none exists.
    static AuthForm* instance();

    ~AuthForm() override;

    // Logs in with the form's texts; a failure is logged and its cause shown in a message box.
    virtual bool login();
    bool isCancelled() const { return cancelled_; }
    // The last login succeeded; only then may a session start.
    bool isLoggedIn() const { return loggedIn_; }

    const LoginRequest& request() const { return request_; }

protected:
    void onInitDialog() override;
    void onCommand(int id) override;
    void onOk() override;
    void onCancel() override;

private:
    explicit AuthForm(const LoginRequest& request);
    void fillDisplays();
    void fillConfigurations();
    void markSelectedForRemoval();
    void readFields();
    void centreOnPrimaryScreen();

    LoginRequest request_;
    bool cancelled_ = false;
    bool loggedIn_ = false;
    std::vector<std::wstring> removals_;
};

} // namespace KLV
