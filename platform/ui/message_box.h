#pragma once

#include "platform/ui/dialog_template.h"

#include <functional>
#include <memory>
#include <string>

class QWidget;

// Message boxes. A box raised through a window without a caption of its own is titled with the
// application's title; without an owner it gets the system's default caption. GUI thread only.
namespace platform::ui {

// Buttons and icon; combine one of each with |.
enum MessageBoxStyle : unsigned {
    MbOk = 0x0,
    MbOkCancel = 0x1,
    MbYesNoCancel = 0x3,
    MbYesNo = 0x4,
    MbIconError = 0x10,
    MbIconQuestion = 0x20,
    MbIconWarning = 0x30,
    MbIconInformation = 0x40,
};

inline constexpr wchar_t kDefaultMessageBoxCaption[] = L"Error";

struct MessageBoxRequest {
    QWidget* owner;
    std::wstring text;
    std::wstring caption;
    unsigned style;
};

// Shows the box modally and returns the command id of the button pressed (IdOk, IdCancel, IdYes,
// IdNo); closing the box answers IdCancel, or IdOk when OK is its only button. A box given no
// owner is owned by the active window, so that it is never left behind it.
int messageBox(QWidget* owner, const std::wstring& text, const wchar_t* caption = nullptr,
               unsigned style = MbOk);

// Shows a box with OK and the icon and returns at once, without waiting for the answer: for what
// the operator must be told while the program goes on unattended. The box stays above the other
// windows until OK hides it; the caller keeps it. Null when the presenter took the request.
std::unique_ptr<QWidget> messageBoxWithoutWaiting(const std::wstring& text, const wchar_t* caption,
                                                  unsigned icon);

// Replaces the on-screen box, for programs without an operator (tests). Empty restores it.
using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;
void setMessageBoxPresenter(MessageBoxPresenter presenter);

} // namespace platform::ui
