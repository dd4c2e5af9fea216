#include "platform/ui/dialog.h"

#include "platform/ui/control_id.h"
#include "platform/ui/dialog_builder.h"
#include "platform/ui/gui_dispatcher.h"
#include "platform/ui/resources.h"
#include "platform/ui/timer_set.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <vector>

namespace platform::ui {

namespace {

// Disables the owner window for a modal run. Qt disables the windows a window owns together with
// it, so those that were enabled are enabled again: only the owner itself stops taking input.
class OwnerDisabler {
public:
    explicit OwnerDisabler(QWidget* owner) : owner_(owner)
    {
        if (!owner || !owner->isEnabled())
            return;
        for (QWidget* child : owner->findChildren<QWidget*>()) {
            if (child->isWindow() && !child->testAttribute(Qt::WA_ForceDisabled))
                ownedWindows_.emplace_back(child);
        }
        owner->setEnabled(false);
        for (const QPointer<QWidget>& window : ownedWindows_)
            window->setEnabled(true);
        disabled_ = true;
    }
    ~OwnerDisabler()
    {
        if (disabled_ && owner_)
            owner_->setEnabled(true);
    }
    OwnerDisabler(const OwnerDisabler&) = delete;
    OwnerDisabler& operator=(const OwnerDisabler&) = delete;

private:
    QPointer<QWidget> owner_;
    std::vector<QPointer<QWidget>> ownedWindows_;
    bool disabled_ = false;
};

} // namespace

struct Dialog::ModalRun {
    QEventLoop loop;
    bool ended = false;
    int code = -1;
};

Dialog::Dialog(int templateId, QWidget* parent)
    : QWidget(parent, Qt::Dialog), templateId_(templateId),
      timers_(new TimerSet([this](int id) { onTimer(id); }, this))
{
}

Dialog::~Dialog()
{
    if (modalRun_) {
        modalRun_->ended = true;
        modalRun_->loop.exit();
    }
}

bool Dialog::create()
{
    const DialogTemplate* dialogTemplate = findDialogTemplate(templateId_);
    if (!dialogTemplate) {
        onCreateFailed();
        return false;
    }
    return createFrom(*dialogTemplate);
}

bool Dialog::createFrom(const DialogTemplate& dialogTemplate)
{
    if (created_)
        return false;
    if (dialogTemplate.style & DialogChild)
        setWindowFlags(Qt::Widget);
    if (dialogTemplate.caption)
        setWindowTitle(QString::fromWCharArray(dialogTemplate.caption));
    resize(dialogTemplate.width, dialogTemplate.height);
    defaultButtonId_ = buildControls(this, dialogTemplate, [this](int id) { onCommand(id); });
    created_ = true;
    onInitDialog();
    // A dialog keeps the size it was laid out for: the window manager gives it no resize handle,
    // which would cover its bottom rows, and no maximise button.
    if (!(dialogTemplate.style & DialogChild) && isWindow())
        setFixedSize(size());
    onCreated();
    return true;
}

int Dialog::runModal()
{
    if (modalRun_)
        return -1;
    ModalRun run;
    modalRun_ = &run;
    QPointer<Dialog> self(this);
    if (!created_ && !create()) {
        modalRun_ = nullptr;
        return -1;
    }
    if (!self)
        return run.code;
    {
        OwnerDisabler ownerDisabler(parentWidget() ? parentWidget()->window() : nullptr);
        if (!run.ended) {
            show();
            raise();
            activateWindow();
        }
        // Only endModal() (or the dialog's destruction) sets ended. After an application-wide
        // quit, which stops every loop and keeps new ones from starting, events are still served.
        while (!run.ended) {
            run.loop.exec(QEventLoop::DialogExec);
            if (!run.ended)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    if (self) {
        modalRun_ = nullptr;
        hide();
    }
    return run.code;
}

void Dialog::endModal(int code)
{
    if (isGuiThread()) {
        finishModal(code);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, code] { finishModal(code); }, Qt::QueuedConnection);
}

void Dialog::finishModal(int code)
{
    if (!modalRun_) {
        hide();
        return;
    }
    modalRun_->code = code;
    modalRun_->ended = true;
    modalRun_->loop.exit();
}

QWidget* Dialog::item(int id) const
{
    return findControl(this, id);
}

std::wstring Dialog::itemText(int id) const
{
    QString text;
    QWidget* control = item(id);
    if (auto* edit = dynamic_cast<QLineEdit*>(control))
        text = edit->text();
    else if (auto* multiline = dynamic_cast<QPlainTextEdit*>(control))
        text = multiline->toPlainText();
    else if (auto* label = dynamic_cast<QLabel*>(control))
        text = label->text();
    else if (auto* button = dynamic_cast<QAbstractButton*>(control))
        text = button->text();
    else if (auto* group = dynamic_cast<QGroupBox*>(control))
        text = group->title();
    else if (auto* combo = dynamic_cast<QComboBox*>(control))
        text = combo->currentText();
    return text.toStdWString();
}

bool Dialog::setItemText(int id, const std::wstring& wide)
{
    const QString text = QString::fromStdWString(wide);
    QWidget* control = item(id);
    if (auto* edit = dynamic_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* multiline = dynamic_cast<QPlainTextEdit*>(control))
        multiline->setPlainText(text);
    else if (auto* label = dynamic_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* button = dynamic_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* group = dynamic_cast<QGroupBox*>(control))
        group->setTitle(text);
    else if (auto* combo = dynamic_cast<QComboBox*>(control); combo && combo->isEditable())
        combo->setEditText(text);
    else
        return false;
    return true;
}

void Dialog::setTimer(int id, int intervalMs)
{
    timers_->set(id, intervalMs);
}

bool Dialog::stopTimer(int id)
{
    return timers_->stop(id);
}

void Dialog::onCommand(int id)
{
    if (id == IdOk)
        onOk();
    else if (id == IdCancel)
        onCancel();
}

void Dialog::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (ignoresEnterAndEscape_ && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter))
        return;
    switch (key) {
    case Qt::Key_Escape:
        onCancel();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        pressEnter();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Dialog::pressEnter()
{
    auto* focused = dynamic_cast<QPushButton*>(focusWidget());
    if (focused && isAncestorOf(focused)) {
        focused->click();
        return;
    }
    if (defaultButtonId_ != 0) {
        if (auto* button = item<QAbstractButton>(defaultButtonId_); button && button->isEnabled())
            button->click();
        return;
    }
    onCommand(IdOk);
}

void Dialog::closeEvent(QCloseEvent* event)
{
    event->ignore();
    onCancel();
}

} // namespace platform::ui
