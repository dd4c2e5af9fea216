#pragma once

#include <string>

#include "apps/station/core/forms/form.h"

namespace KLV {

// The screen lock (dialog 3600): a modal dialog over the main window that ends only when the
// current user's password is typed. Escape, the window's Close and a wrong password (a beep)
// leave it open. One instance, reused.
class LockForm : public Form {
public:
    static constexpr int32_t DialogId = 3600;
    static constexpr int UnlockButton = 3601;
    static constexpr int PasswordLabel = 3602;
    static constexpr int PasswordEdit = 3603;

    // Creates the form on first use and, unless it is shown already, hides the playback window
    // and runs the lock modally.
    static LockForm* show(QWidget* parent);
    // Whether the lock is shown now: until the password ends it, no window's close ends the session.
    static bool isLocked();
    // Ends the lock without the password, for the system's request to end the program.
    static void endForExit();

    ~LockForm() override;

    // Checks the typed password against the current user's; the right one ends the lock.
    virtual bool unlock();

protected:
    void onInitDialog() override;
    void onCommand(int id) override;
    void onOk() override;
    void onCancel() override;

private:
    explicit LockForm(QWidget* parent);
    void centreOnSelectedDisplay();
};

} // namespace KLV
