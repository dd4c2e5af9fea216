/*
 * Runs one screen-lock dialog that is created on first use and held in a file-level pointer, which
 * the destructor clears. show hides the other main windows and runs the dialog modally. The Unlock
 * button and Enter (onOk) both lead to unlock, and only a successful login ends the modal loop.
 * onCancel does nothing, so Escape and Close keep the lock open, and endForExit is the only path
 * here that ends it without a password.
 */
#include "apps/station/core/accounts/lock_screen.h"

#include <QApplication>

#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/string_ids.h"
#include "apps/station/core/config/app_config.h"
#include "platform/ui/message_box.h"

namespace KLV {

namespace {
LockForm* theLockForm = nullptr;
}

LockForm* LockForm::show(QWidget* parent)
{
    // The form is created once, with the first caller's parent; parents passed later are ignored.
    if (!theLockForm)
        theLockForm = new LockForm(parent);
    // A second show while the lock is running returns at once, so no nested modal loop is started.
    if (theLockForm->isRunningModal())
        return theLockForm;
    if (AppObject* app = AppObject::getInstance()) {
        app->getPlaybackWindow().hide();
        app->getAppCfgForm().hide();
        app->getEMapWindow().hide();
    }
    // Blocks until endModal; the pointer is tested again afterwards because the destructor nulls
    // it if the form was destroyed in the meantime.
    theLockForm->runModal();
    // A form in FormFailed stays failed; any other state is reset to FormReady for the next show.
    if (theLockForm && theLockForm->getState() != FormFailed)
        theLockForm->setState(FormReady);
    return theLockForm;
}

bool LockForm::isLocked()
{
    return theLockForm && theLockForm->isRunningModal();
}

void LockForm::endForExit()
{
    if (isLocked())
        theLockForm->endModal(platform::ui::IdCancel);
}

LockForm::LockForm(QWidget* parent) : Form(DialogId, parent) {}

LockForm::~LockForm()
{
    if (theLockForm == this)
        theLockForm = nullptr;
}

bool LockForm::unlock()
{
    AppObject* app = AppObject::getInstance();
    AppUseCase* useCase = app ? app->getAppUseCase() : nullptr;
    // Without an application object or use case there is nothing to check the password against, so
    // a message is shown and the lock stays.
    if (!useCase) {
        const std::wstring caption = loadString(StringId::Error);
        platform::ui::messageBox(this, loadString(StringId::CannotUnlock), caption.c_str(),
                                 platform::ui::MbOk);
        return false;
    }
    const User* user = app->getCurrentUser();
    const std::wstring password = itemText(PasswordEdit);
    if (!user || !useCase->login(user->getLoginId().c_str(), password.c_str())) {
        QApplication::beep();
        return false;
    }
    // The field is cleared before the modal loop ends, so the next lock starts with an empty
    // password.
    setItemText(PasswordEdit, L"");
    endModal(platform::ui::IdOk);
    return true;
}

void LockForm::onInitDialog()
{
    const std::wstring caption = loadString(StringId::LockCaption);
    setCaption(caption.c_str());
    setItemText(PasswordLabel, loadString(StringId::PasswordLabel));
    setItemText(UnlockButton, loadString(StringId::UnlockButton));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    centreOnSelectedDisplay();
}

void LockForm::centreOnSelectedDisplay()
{
    DisplayMonitorRecord display;
    if (!AppConfig::getInstance()->getSelectedDisplay(&display))
        return;
    // Centres within the selected display, e.g. left 1280, width 1280 and a 400-wide form give x =
    // 1280 + (1280 - 400 - 1) / 2 = 1719; with no selected display the form keeps its position.
    move(display.left + (display.width() - width() - 1) / 2,
         display.top + (display.height() - height() - 1) / 2);
}

void LockForm::onCommand(int id)
{
    if (id == UnlockButton)
        unlock();
    else
        Form::onCommand(id);
}

void LockForm::onOk()
{
    unlock();
}

void LockForm::onCancel() {}

} // namespace KLV
