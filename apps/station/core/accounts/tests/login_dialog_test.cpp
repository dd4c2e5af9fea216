// The login dialog and the screen lock on the offscreen platform.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "apps/station/core/accounts/lock_screen.h"
#include "apps/station/core/accounts/login_dialog.h"
#include "apps/station/core/accounts/tests/message_box_fixture.h"
#include "apps/station/core/accounts/user.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/station_parts.h"
#include "platform/ui/message_box.h"

namespace {

using KLV::AuthForm;
using KLV::LockForm;

// Finds the lock window among the top-level widgets, since showLockForm runs modally and the steps
// have no other handle to it. Returns null when none is open.
LockForm* runningLock()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* lock = dynamic_cast<LockForm*>(window))
            return lock;
    }
    return nullptr;
}

class LoginDialogTest : public MessageBoxFixture {
protected:
    void SetUp() override
    {
        MessageBoxFixture::SetUp();
        // Writes an empty config.ini. The first test expects the dialog to offer it as the
        // configuration.
        writeConfiguration("config.ini", "");
    }

    // Runs steps on the GUI thread while the modal dialog runs, 50 ms apart.
    void whileRunning(const std::vector<std::function<void()>>& steps)
    {
        // Timers are queued before the modal dialog starts and fire from its event loop. Step i
        // runs at 50*(i+1) ms, so two steps run at 50 and then 100 ms.
        for (size_t i = 0; i < steps.size(); ++i)
            QTimer::singleShot(int(50 * (i + 1)), &guard_, steps[i]);
        // A step that failed must not leave the test waiting for a dialog that stays open.
        QTimer::singleShot(5000, &guard_, [] {
            // After 5 s, any dialog still running modally is ended with IdAbort and the test is
            // marked failed, so the blocked showModal call returns.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (auto* dialog = dynamic_cast<platform::ui::Dialog*>(window);
                    dialog && dialog->isRunningModal()) {
                    ADD_FAILURE() << "a dialog was still open";
                    dialog->endModal(platform::ui::IdAbort);
                }
            }
        });
    }

    static void press(QWidget* form, int key)
    {
        // The key press is sent synchronously to the form, the same way the form would receive it
        // from the keyboard.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(form, &event);
    }

    QObject guard_; // the test's timers end with it
};

TEST_F(LoginDialogTest, RefusesAWrongPasswordAndLogsInWithTheRightOne)
{
    whileRunning({
        [] {
            // Runs inside the modal loop. It checks the caption and item texts the English
            // resources give, then submits a wrong password.
            AuthForm* form = AuthForm::instance();
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->getCaption(), L"Login");
            EXPECT_EQ(form->itemText(AuthForm::DisplayCombo), L"DISPLAY1");
            EXPECT_EQ(form->itemText(AuthForm::ConfigurationCombo), L"config.ini");
            EXPECT_EQ(form->itemText(AuthForm::LoginIdLabel), L"Login ID: ");
            form->setItemText(AuthForm::LoginIdEdit, L"admin");
            form->setItemText(AuthForm::PasswordEdit, L"wrong");
            form->item<QPushButton>(AuthForm::LoginButton)->click();
        },
        [this] {
            // The second step sees the state after the wrong attempt: one message-box text
            // recorded by the fixture and no current user.
            AuthForm* form = AuthForm::instance();
            EXPECT_TRUE(form->isRunningModal()) << "a wrong password keeps the dialog open";
            EXPECT_EQ(messages_, std::vector<std::wstring>{L"incorrect username or password"});
            EXPECT_EQ(app_.getCurrentUser(), nullptr);
            form->setItemText(AuthForm::PasswordEdit, L"quenk");
            // Return submits the form like the Login button does.
            press(form, Qt::Key_Return);
        },
    });
    // showModal blocks until a step ends the dialog. It returns the form, which stays alive for
    // the checks and is closed at the end.
    AuthForm* form = AuthForm::showModal();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isLoggedIn());
    EXPECT_FALSE(form->isCancelled());
    EXPECT_FALSE(form->isRunningModal());
    ASSERT_NE(app_.getCurrentUser(), nullptr);
    EXPECT_EQ(app_.getCurrentUser()->getLoginId(), L"admin");
    // The request keeps the configuration chosen in the combo box.
    EXPECT_EQ(form->request().configuration, L"config.ini");
    form->close();
}

TEST_F(LoginDialogTest, EscapeCancelsWithoutALogin)
{
    whileRunning({[] { press(AuthForm::instance(), Qt::Key_Escape); }});
    AuthForm* form = AuthForm::showModal();
    EXPECT_TRUE(form->isCancelled());
    EXPECT_FALSE(form->isLoggedIn());
    EXPECT_EQ(app_.getCurrentUser(), nullptr);
    form->close();
}

TEST_F(LoginDialogTest, TheDefaultConfigurationCannotBeMarkedForRemoval)
{
    // A second file makes the choice real. Selecting config.ini and clicking Remove must raise
    // only the refusal message.
    writeConfiguration("other.ini", "");
    whileRunning({[this] {
        AuthForm* form = AuthForm::instance();
        auto* remove = form->item<QPushButton>(AuthForm::RemoveButton);
        form->setItemText(AuthForm::ConfigurationCombo, L"config.ini");
        remove->click();
        EXPECT_EQ(messages_, std::vector<std::wstring>{L"You cannot remove the default configuration file."});
        press(form, Qt::Key_Escape);
    }});
    AuthForm::showModal()->close();
}

TEST_F(LoginDialogTest, TheLockEndsOnlyWithTheCurrentUsersPassword)
{
    // The lock needs a current user whose password it can check, so the configuration is loaded
    // and the guest logs in first.
    ASSERT_TRUE(app_.getAppUseCase()->loadConfiguration(nullptr));
    ASSERT_TRUE(app_.getAppUseCase()->login(L"guest", L"tawny"));
    whileRunning({
        [] {
            LockForm* lock = runningLock();
            EXPECT_EQ(lock->getCaption(), L"Lock");
            // Escape, the other account's password and closing the window are all tried in one
            // step. The next step checks that the lock survived every one of them.
            press(lock, Qt::Key_Escape);
            lock->setItemText(LockForm::PasswordEdit, L"quenk");
            press(lock, Qt::Key_Return);
            static_cast<QWidget*>(lock)->close();
        },
        [] {
            LockForm* lock = runningLock();
            EXPECT_TRUE(lock->isRunningModal()) << "Escape, Close and a wrong password keep the lock";
            lock->setItemText(LockForm::PasswordEdit, L"tawny");
            press(lock, Qt::Key_Return);
        },
    });
    // Once the right password is given the lock ends, its password field is empty, it is back in
    // FormReady, and no attempt raised a message box.
    LockForm* lock = app_.showLockForm();
    EXPECT_FALSE(lock->isRunningModal());
    EXPECT_EQ(lock->itemText(LockForm::PasswordEdit), L"");
    EXPECT_EQ(lock->getState(), FormReady);
    EXPECT_TRUE(messages_.empty());
}

// The windows the lock hides, each counting its hides.
struct HiddenCount {
    int configuration = 0;
    int playback = 0;
    int eMap = 0;
};
// Overrides hide() of a window part to count calls into a caller's counter. The counter must
// outlive the part.
template <class Part> class CountingPart : public Part {
public:
    explicit CountingPart(int& hides) : hides_(hides) {}
    void hide() override { ++hides_; }

private:
    int& hides_;
};

TEST_F(LoginDialogTest, TheLockHidesThePlaybackWindowTheConfigurationDialogAndTheEMap)
{
    HiddenCount hidden;
    // The factories make the app build counting parts in place of real windows. Each factory holds
    // hidden by reference.
    app_.setConfigurationDialogFactory(
        [&] { return std::make_unique<CountingPart<KLV::ConfigurationDialog>>(hidden.configuration); });
    app_.setPlaybackWindowFactory(
        [&] { return std::make_unique<CountingPart<KLV::PlaybackWindow>>(hidden.playback); });
    app_.setEMapWindowFactory([&] { return std::make_unique<CountingPart<KLV::EMapWindow>>(hidden.eMap); });
    ASSERT_TRUE(app_.getAppUseCase()->loadConfiguration(nullptr));
    ASSERT_TRUE(app_.getAppUseCase()->login(L"guest", L"tawny"));
    HiddenCount whileLocked;
    whileRunning({[&] {
        // Copies the counts while the lock is showing, so the checks see only the hides done when
        // the lock appeared.
        whileLocked = hidden;
        LockForm* lock = runningLock();
        lock->setItemText(LockForm::PasswordEdit, L"tawny");
        press(lock, Qt::Key_Return);
    }});
    app_.showLockForm();
    // Each window is hidden exactly once.
    EXPECT_EQ(whileLocked.configuration, 1);
    EXPECT_EQ(whileLocked.playback, 1);
    EXPECT_EQ(whileLocked.eMap, 1);
}

} // namespace
