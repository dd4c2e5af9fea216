#pragma once

#include "platform/ui/dialog_template.h"

#include <QWidget>

#include <string>

class QEventLoop;

namespace platform::ui {

class TimerSet;

// Base of the program's dialogs. A dialog is built from its template (looked up by id in the
// current resources) by create() for a modeless dialog or by runModal(); its controls are then
// reachable by id. Enter presses the focused push button, else the template's default button,
// else runs onOk(); Escape and the window's Close run onCancel(). A modal run is a nested event
// loop that disables only the owner window (the parent's window) and ends only through
// endModal(); hiding the dialog does not end it. GUI thread only, except endModal().
class Dialog : public QWidget {
public:
    Dialog(int templateId, QWidget* parent);
    ~Dialog() override;

    int templateId() const { return templateId_; }
    bool isCreated() const { return created_; }

    // Builds the dialog from its template, then runs onInitDialog(). False when the template is
    // missing or the dialog was built before.
    bool create();
    bool createFrom(const DialogTemplate& dialogTemplate);

    // Builds the dialog when needed, shows it and runs until endModal(); returns the code given
    // to endModal(), or -1 when the dialog cannot be built. The dialog is hidden afterwards.
    int runModal();
    bool isRunningModal() const { return modalRun_ != nullptr; }
    // Ends the modal run with code; without one, hides the dialog. Any thread: from another
    // thread it takes effect on the GUI thread.
    void endModal(int code);

    // The control with that id (a direct child); null when missing or not of type W.
    QWidget* item(int id) const;
    template <class W> W* item(int id) const { return dynamic_cast<W*>(item(id)); }
    // Text of an edit, label, button, group box or combo box (its current text).
    std::wstring itemText(int id) const;
    bool setItemText(int id, const std::wstring& text);

    // A page that Enter and Escape must never close: both keys do nothing in it.
    void setIgnoresEnterAndEscape(bool ignores) { ignoresEnterAndEscape_ = ignores; }

    // Timer id runs onTimer(id) every intervalMs until stopped.
    void setTimer(int id, int intervalMs);
    bool stopTimer(int id);

protected:
    virtual void onInitDialog() {}
    virtual void onOk() { endModal(IdOk); }
    virtual void onCancel() { endModal(IdCancel); }
    // A button of the dialog was clicked; IdOk and IdCancel run onOk() and onCancel().
    virtual void onCommand(int id);
    virtual void onTimer(int /*id*/) {}
    // For bases between this class and the program's dialogs: onCreated() runs after
    // onInitDialog() once the dialog is built, onCreateFailed() when its template is missing.
    virtual void onCreated() {}
    virtual void onCreateFailed() {}

    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct ModalRun;
    void finishModal(int code);
    void pressEnter();

    const int templateId_;
    bool created_ = false;
    bool ignoresEnterAndEscape_ = false;
    int defaultButtonId_ = 0;
    ModalRun* modalRun_ = nullptr;
    TimerSet* timers_;
};

} // namespace platform::ui
