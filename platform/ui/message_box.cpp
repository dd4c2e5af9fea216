#include "platform/ui/message_box.h"

#include "platform/ui/resources.h"

#include <QApplication>
#include <QMessageBox>

#include <vector>

namespace platform::ui {

namespace {

MessageBoxPresenter& presenter()
{
    static MessageBoxPresenter instance;
    return instance;
}

QMessageBox::Icon iconOf(unsigned style)
{
    switch (style & 0xF0) {
    case MbIconError:
        return QMessageBox::Critical;
    case MbIconQuestion:
        return QMessageBox::Question;
    case MbIconWarning:
        return QMessageBox::Warning;
    case MbIconInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int showOnScreen(const MessageBoxRequest& request)
{
    struct Choice {
        QMessageBox::StandardButton button;
        int id;
    };
    std::vector<Choice> choices;
    switch (request.style & 0xF) {
    case MbOkCancel:
        choices = {{QMessageBox::Ok, IdOk}, {QMessageBox::Cancel, IdCancel}};
        break;
    case MbYesNoCancel:
        choices = {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}, {QMessageBox::Cancel, IdCancel}};
        break;
    case MbYesNo:
        choices = {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}};
        break;
    default:
        choices = {{QMessageBox::Ok, IdOk}};
        break;
    }
    QMessageBox box(iconOf(request.style), QString::fromStdWString(request.caption),
                    QString::fromStdWString(request.text), QMessageBox::NoButton, request.owner);
    for (const Choice& choice : choices)
        box.addButton(choice.button);
    box.exec();
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const Choice& choice : choices) {
        if (choice.button == pressed)
            return choice.id;
    }
    return choices.size() == 1 ? IdOk : IdCancel;
}

} // namespace

int messageBox(QWidget* owner, const std::wstring& text, const wchar_t* caption, unsigned style)
{
    MessageBoxRequest request{owner, text, {}, style};
    if (caption)
        request.caption = caption;
    else
        request.caption = owner ? applicationTitle() : std::wstring(kDefaultMessageBoxCaption);
    // A box without an owner would be free to open behind the window the operator works in.
    if (!request.owner)
        request.owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                          : QApplication::activeWindow();
    return presenter() ? presenter()(request) : showOnScreen(request);
}

void setMessageBoxPresenter(MessageBoxPresenter replacement)
{
    presenter() = std::move(replacement);
}

} // namespace platform::ui
