#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace platform::ui;

constexpr int kNameEdit = 100;
constexpr int kChoice = 101;
constexpr int kApply = 102;
constexpr int kLogin = 103;

constexpr ControlTemplate kControls[] = {
    {ControlClass::Edit, kNameEdit, 10, 10, 120, 20, L"guest", StylePassword},
    {ControlClass::ComboBox, kChoice, 10, 40, 120, 20, L"Scheduled\nTriggered", StyleDropDownList},
    {ControlClass::PushButton, kApply, 10, 70, 60, 24, L"Apply", StyleNone},
    {ControlClass::DefPushButton, kLogin, 80, 70, 60, 24, L"Login", StyleNone},
};
constexpr DialogTemplate kWithDefault{500, L"Sign in", 200, 110, DialogPopup, kControls, 4};
constexpr DialogTemplate kWithoutDefault{501, L"Plain", 200, 110, DialogPopup, kControls, 3};
constexpr DialogTemplate kTemplates[] = {kWithDefault, kWithoutDefault};

// Records what the framework routes to the dialog.
class RecordingDialog : public Dialog {
public:
    using Dialog::Dialog;
    std::vector<std::string> calls;
    bool endInInit = false;

protected:
    void onInitDialog() override
    {
        calls.push_back("init");
        if (endInInit)
            endModal(42);
    }
    void onOk() override { calls.push_back("ok"); }
    void onCancel() override { calls.push_back("cancel"); }
    void onCommand(int id) override
    {
        calls.push_back("command " + std::to_string(id));
        Dialog::onCommand(id);
    }
};

void pressKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Runs body once the modal loop is entered.
void whenRunning(std::function<void()> body)
{
    QTimer::singleShot(0, std::move(body));
}

class DialogTest : public testing::Test {
protected:
    void SetUp() override { setResourceModule(&resources); }
    void TearDown() override { setResourceModule(nullptr); }
    ResourceModule resources{{nullptr, 0, kTemplates, 2}};
};

TEST_F(DialogTest, BuildsControlsFromItsTemplateAndFindsThemById)
{
    RecordingDialog dialog(500, nullptr);
    ASSERT_TRUE(dialog.create());
    EXPECT_FALSE(dialog.create());
    EXPECT_EQ(dialog.calls, std::vector<std::string>{"init"});
    EXPECT_EQ(dialog.windowTitle(), "Sign in");

    auto* edit = dialog.item<QLineEdit>(kNameEdit);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->geometry(), QRect(10, 10, 120, 20));
    EXPECT_EQ(dialog.itemText(kNameEdit), L"guest");
    EXPECT_TRUE(dialog.setItemText(kNameEdit, L"admin"));
    EXPECT_EQ(edit->text(), "admin");

    auto* combo = dialog.item<QComboBox>(kChoice);
    ASSERT_NE(combo, nullptr);
    EXPECT_FALSE(combo->isEditable());
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), "Triggered");
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_FALSE(dialog.setItemText(kChoice, L"typed"));
    EXPECT_EQ(dialog.item<QLineEdit>(kChoice), nullptr);
    EXPECT_EQ(dialog.item(999), nullptr);

    RecordingDialog missing(777, nullptr);
    EXPECT_FALSE(missing.create());
    EXPECT_EQ(missing.runModal(), -1);
}

TEST_F(DialogTest, EnterAndEscapeAreRoutedLikeADialog)
{
    struct Case {
        const char* name;
        int templateId;
        int focusId;
        int key;
        std::vector<std::string> calls;
        bool page = false;
    };
    const Case cases[] = {
        {"enter in an edit presses the default button", 500, kNameEdit, Qt::Key_Return, {"command 103"}},
        {"enter on a push button presses it", 500, kApply, Qt::Key_Enter, {"command 102"}},
        {"enter without a default button is OK", 501, kNameEdit, Qt::Key_Return, {"command 1", "ok"}},
        {"escape in an edit is cancel", 500, kNameEdit, Qt::Key_Escape, {"cancel"}},
        {"escape in a list is cancel", 501, kChoice, Qt::Key_Escape, {"cancel"}},
        {"enter on a page's button does nothing", 500, kApply, Qt::Key_Return, {}, true},
        {"enter in a page's edit does nothing", 501, kNameEdit, Qt::Key_Enter, {}, true},
        {"escape in a page does nothing", 500, kChoice, Qt::Key_Escape, {}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        RecordingDialog dialog(test.templateId, nullptr);
        dialog.setIgnoresEnterAndEscape(test.page);
        ASSERT_TRUE(dialog.create());
        dialog.show();
        QWidget* focus = dialog.item(test.focusId);
        focus->setFocus();
        dialog.calls.clear();
        pressKey(focus, test.key);
        EXPECT_EQ(dialog.calls, test.calls);
    }
}

TEST_F(DialogTest, ClosingTheWindowIsCancelAndDefaultCancelEndsTheRun)
{
    Dialog dialog(500, nullptr);
    whenRunning([&] { dialog.close(); });
    EXPECT_EQ(dialog.runModal(), IdCancel);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(DialogTest, ModalRunDisablesOnlyTheOwnerAndEndsOnlyThroughEndModal)
{
    QWidget owner;
    QWidget other;
    owner.show();
    other.show();
    Dialog sibling(501, &owner); // another window of the owner stays usable
    ASSERT_TRUE(sibling.create());
    sibling.show();
    Dialog dialog(500, &owner);

    bool ownerEnabledDuringRun = true;
    bool stillRunningWhileHidden = false;
    std::thread ender;
    whenRunning([&] {
        ownerEnabledDuringRun = owner.isEnabled();
        EXPECT_TRUE(other.isEnabled());
        EXPECT_TRUE(sibling.isEnabled());
        EXPECT_TRUE(dialog.isEnabled());
        dialog.hide();
        QCoreApplication::exit(5); // an application-wide quit does not end the run either
        testsupport::processEventsFor(std::chrono::milliseconds(50));
        stillRunningWhileHidden = dialog.isRunningModal();
        ender = std::thread([&dialog] { dialog.endModal(7); });
    });
    EXPECT_EQ(dialog.runModal(), 7);
    ender.join();
    EXPECT_FALSE(ownerEnabledDuringRun);
    EXPECT_TRUE(stillRunningWhileHidden);
    EXPECT_TRUE(owner.isEnabled());
    EXPECT_FALSE(dialog.isRunningModal());

    // The dialog can run again, and an end requested while initialising returns at once.
    whenRunning([&] { dialog.endModal(IdOk); });
    EXPECT_EQ(dialog.runModal(), IdOk);
    RecordingDialog endsEarly(500, &owner);
    endsEarly.endInInit = true;
    EXPECT_EQ(endsEarly.runModal(), 42);
    EXPECT_TRUE(owner.isEnabled());
}

TEST_F(DialogTest, DeletingTheDialogEndsItsRun)
{
    auto* dialog = new Dialog(500, nullptr);
    whenRunning([dialog] { delete dialog; });
    EXPECT_EQ(dialog->runModal(), -1);
}

class TickingDialog : public Dialog {
public:
    TickingDialog() : Dialog(500, nullptr) {}
    std::vector<int> ticks;

protected:
    void onTimer(int id) override
    {
        ticks.push_back(id);
        if (id == 1 && std::count(ticks.begin(), ticks.end(), 1) == 3)
            stopTimer(1);
        if (std::count(ticks.begin(), ticks.end(), 2) == 2)
            endModal(IdOk);
    }
};

TEST_F(DialogTest, TimersTickByIdUntilStopped)
{
    TickingDialog dialog;
    dialog.setTimer(1, 5);
    dialog.setTimer(2, 5000);
    dialog.setTimer(2, 60); // restarts with the new interval
    EXPECT_FALSE(dialog.stopTimer(3));
    EXPECT_EQ(dialog.runModal(), IdOk);
    EXPECT_EQ(std::count(dialog.ticks.begin(), dialog.ticks.end(), 1), 3);
    EXPECT_EQ(std::count(dialog.ticks.begin(), dialog.ticks.end(), 2), 2);
    EXPECT_TRUE(dialog.stopTimer(2));
    EXPECT_FALSE(dialog.stopTimer(1));
}

} // namespace
