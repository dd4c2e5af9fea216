/*
 * Forwards the form's operations to the platform dialog and Qt widget it derives from, and keeps
 * its state and caption. The state starts at FormNew; onCreated and onCreateFailed move it to
 * FormReady or FormFailed, and setState may overwrite it at any time.
 */
#include "apps/station/core/forms/form.h"

#include "platform/ui/resources.h"
#include "platform/ui/window_order.h"

namespace KLV {

Form::Form(int32_t dialogId, QWidget* parent) : Dialog(dialogId, parent) {}

bool Form::close()
{
    delete this;
    return true;
}

bool Form::show()
{
    platform::ui::showInFront(*this);
    return true;
}

bool Form::hide()
{
    QWidget::hide();
    return true;
}

bool Form::isValid() const
{
    return isCreated();
}

int32_t Form::getDialogId() const
{
    return templateId();
}

std::wstring Form::getCaption() const
{
    return caption_;
}

std::wstring Form::setCaption(const wchar_t* text)
{
    if (!text)
        return {};
    caption_ = text;
    setWindowTitle(QString::fromStdWString(caption_));
    return caption_;
}

int32_t Form::getState() const
{
    return state_;
}

void Form::enable(bool enabled)
{
    setEnabled(enabled);
}

std::wstring Form::loadString(int32_t stringId) const
{
    return platform::ui::loadString(stringId);
}

void Form::setState(int32_t state)
{
    state_ = state;
}

void Form::onCreated()
{
    // A FormFailed state set before creation finished is kept; any other value becomes FormReady.
    if (state_ != FormFailed)
        state_ = FormReady;
}

void Form::onCreateFailed()
{
    state_ = FormFailed;
}

} // namespace KLV
