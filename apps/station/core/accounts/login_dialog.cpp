/*
 * Implements the one login form, either run as a visible modal dialog by showModal or created
 * without a window by createWithArgs from command-line texts. Both paths keep a LoginRequest, and
 * the dialog path refreshes it from the fields before each attempt. login passes the request and
 * the removal list to runLogin and records the outcome in loggedIn_ and cancelled_.
 * markSelectedForRemoval builds the removal list by taking names out of the configuration combo,
 * and a single login attempt uses it up, whether it succeeds or fails.
 */
#include "apps/station/core/accounts/login_dialog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>

#include "apps/station/core/app/string_ids.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/configuration_file.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "platform/base/files.h"
#include "platform/ui/message_box.h"

namespace KLV {

namespace {

AuthForm* theAuthForm = nullptr;

std::wstring textOf(const wchar_t* text)
{
    return text ? std::wstring(text) : std::wstring();
}

} // namespace

AuthForm* AuthForm::showModal()
{
    // An existing form, whether made here or by createWithArgs, is returned without running the
    // dialog again.
    if (theAuthForm)
        return theAuthForm;
    theAuthForm = new AuthForm(LoginRequest{});
    theAuthForm->runModal();
    return theAuthForm;
}

AuthForm* AuthForm::createWithArgs(const wchar_t* loginId, const wchar_t* password,
                                   const wchar_t* configuration, const wchar_t* display)
{
    // Once a form exists the arguments are ignored and the first caller's texts stay in the
    // request.
    if (!theAuthForm)
        theAuthForm = new AuthForm(
            LoginRequest{textOf(loginId), textOf(password), textOf(configuration), textOf(display)});
    return theAuthForm;
}

AuthForm* AuthForm::instance()
{
    return theAuthForm;
}

AuthForm::AuthForm(const LoginRequest& request) : Form(DialogId, nullptr), request_(request) {}

AuthForm::~AuthForm()
{
    if (theAuthForm == this)
        theAuthForm = nullptr;
}

bool AuthForm::login()
{
    // The list is cleared after every attempt, so names marked before a failed login are dropped
    // and are not removed on a retry.
    const LoginOutcome outcome = runLogin(request_, removals_);
    removals_.clear();
    loggedIn_ = outcome == LoginOutcome::LoggedIn;
    const std::string loginId = toUtf8(request_.loginId);
    if (!loggedIn_) {
        // The loaded string is used as a printf-style format, with the login id as its argument.
        logInfo(toUtf8(loadString(StringId::UserLoginFailed)).c_str(), loginId.c_str());
        // A failure sets cancelled_, so isCancelled reports true; the dialog stays open because
        // onOk ends it only on success.
        cancelled_ = true;
        platform::ui::messageBox(this, loadString(loginFailureStringId(outcome)), nullptr,
                                 platform::ui::MbOk | platform::ui::MbIconError);
        return false;
    }
    logInfo(toUtf8(loadString(StringId::UserLogin)).c_str(), loginId.c_str());
    cancelled_ = false;
    return true;
}

void AuthForm::onInitDialog()
{
    const std::wstring caption = loadString(StringId::LoginCaption);
    setCaption(caption.c_str());
    fillDisplays();
    fillConfigurations();
    setItemText(LoginIdLabel, loadString(StringId::LoginIdLabel));
    setItemText(PasswordLabel, loadString(StringId::PasswordLabel));
    setItemText(LoginButton, loadString(StringId::LoginButton));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    centreOnPrimaryScreen();
    if (QWidget* loginId = item(LoginIdEdit))
        loginId->setFocus();
}

void AuthForm::fillDisplays()
{
    auto* combo = item<QComboBox>(DisplayCombo);
    // Without the combo nothing is filled and no selection is made.
    if (!combo)
        return;
    AppConfig* config = AppConfig::getInstance();
    for (int32_t index = 0; index < config->getDisplayCount(); ++index) {
        DisplayMonitorRecord record;
        // Displays that cannot be read are skipped, so combo positions need not match display
        // indices.
        if (config->getDisplay(index, &record))
            combo->addItem(QString::fromStdWString(record.deviceName));
    }
    // Selects the first display, or none (-1) when the list is empty.
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void AuthForm::fillConfigurations()
{
    auto* combo = item<QComboBox>(ConfigurationCombo);
    const std::wstring etc = AppConfig::getInstance()->getEtcPath(nullptr, false);
    // Nothing is listed when the combo is absent or the etc path is empty or not a directory.
    if (!combo || etc.empty() || !platform::fs::isDirectory(toUtf8(etc)))
        return;
    for (const auto& entry : platform::fs::list(toUtf8(etc), "*"))
        combo->addItem(QString::fromStdString(entry.name));
    // An etc folder with no entries still offers the current configuration name, so the combo is
    // not left empty.
    if (combo->count() == 0)
        combo->addItem(QString::fromStdWString(currentConfigName()));
    combo->setCurrentIndex(0);
}

void AuthForm::centreOnPrimaryScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // E.g. a 1920x1080 screen at 0,0 and a 400x300 form give x = (1920 - 400 - 1) / 2 = 759 and y
    // = (1080 - 300 - 1) / 2 = 389.
    move(area.x() + (area.width() - width() - 1) / 2, area.y() + (area.height() - height() - 1) / 2);
}

void AuthForm::readFields()
{
    request_.loginId = itemText(LoginIdEdit);
    request_.password = itemText(PasswordEdit);
    request_.configuration = itemText(ConfigurationCombo);
    request_.display = itemText(DisplayCombo);
}

void AuthForm::onCommand(int id)
{
    if (id == LoginButton)
        onOk();
    else if (id == RemoveButton)
        markSelectedForRemoval();
    else
        Form::onCommand(id);
}

void AuthForm::onOk()
{
    // The fields are read only here, so a form made by createWithArgs keeps its command-line texts
    // until the dialog's OK is used.
    readFields();
    if (login())
        endModal(platform::ui::IdOk);
}

void AuthForm::onCancel()
{
    // Both flags are set, so a cancelled dialog reports cancelled and not logged in, whatever an
    // earlier attempt left.
    cancelled_ = true;
    loggedIn_ = false;
    endModal(platform::ui::IdCancel);
}

void AuthForm::markSelectedForRemoval()
{
    auto* combo = item<QComboBox>(ConfigurationCombo);
    if (!combo || combo->currentIndex() < 0)
        return;
    const std::wstring name = combo->currentText().toStdWString();
    if (name.empty())
        return;
    // The current configuration cannot be marked; removeConfiguration also refuses it.
    if (name == currentConfigName()) {
        platform::ui::messageBox(this, loadString(StringId::RemoveDefaultConfiguration), nullptr,
                                 platform::ui::MbOk | platform::ui::MbIconWarning);
        return;
    }
    const int position = combo->currentIndex();
    removals_.push_back(name);
    combo->removeItem(position);
    // Keeps the selection at the same position, or at the new last item: removing index 2 of 3
    // items selects index 1, and removing the only item gives -1.
    combo->setCurrentIndex(std::min(position, combo->count() - 1));
}

} // namespace KLV
