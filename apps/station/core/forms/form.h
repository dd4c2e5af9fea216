#pragma once

#include "platform/ui/dialog.h"

#include <cstdint>
#include <string>

enum FormState : int32_t { FormNew = 0, FormReady = 1, FormFailed = 2 };

namespace KLV {

// Base of the program's dialogs: a dialog with a state, a caption and a few show and hide
// operations. A form is ready once its window was created from its dialog template, unless its
// initialisation marked it failed; it is failed when its template is missing. Callers test for
// FormFailed before using a form.
// Note: show, hide and close are the form's own operations; close deletes the form.
class Form : public platform::ui::Dialog {
public:
    Form(int32_t dialogId, QWidget* parent);

    // Destroys the window and deletes the form; not from inside the form's own handlers.
    virtual bool close();
    // Shows the window on top of its siblings without moving or sizing it.
    virtual bool show();
    virtual bool hide();
    // The window was created from its template.
    virtual bool isValid() const;
    virtual int32_t getDialogId() const;
    virtual std::wstring getCaption() const;
    // Stores the text and makes it the window's title; a null text changes nothing and gives "".
    virtual std::wstring setCaption(const wchar_t* text);
    virtual int32_t getState() const;
    virtual void enable(bool enabled);
    // The text of the string id in the current language; empty when missing.
    virtual std::wstring loadString(int32_t stringId) const;
    virtual void setState(int32_t state);

protected:
    void onCreated() override;
    void onCreateFailed() override;

private:
    int32_t state_ = FormNew;
    std::wstring caption_;
};

} // namespace KLV
