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

struct Choice {
    QMessageBox::StandardButton button;
    int id;
};

std::vector<Choice> choicesOf(unsigned style)
{
    switch (style & 0xF) {
    case MbOkCancel:
        return {{QMessageBox::Ok, IdOk}, {QMessageBox::Cancel, IdCancel}};
    case MbYesNoCancel:
        return {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}, {QMessageBox::Cancel, IdCancel}};
    case MbYesNo:
        return {{QMessageBox::Yes, IdYes}, {QMessageBox::No, IdNo}};
    default:
        return {{QMessageBox::Ok, IdOk}};
    }
}

std::unique_ptr<QMessageBox> boxOf(const MessageBoxRequest& request, const std::vector<Choice>& choices)
{
    auto box = std::make_unique<QMessageBox>(iconOf(request.style), QString::fromStdWString(request.caption),
                                             QString::fromStdWString(request.text), QMessageBox::NoButton,
                                             request.owner);
    for (const Choice& choice : choices)
        box->addButton(choice.button);
    return box;
}

int showOnScreen(const MessageBoxRequest& request)
{
    const std::vector<Choice> choices = choicesOf(request.style);
    const std::unique_ptr<QMessageBox> box = boxOf(request, choices);
    box->exec();
    const QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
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

std::unique_ptr<QWidget> messageBoxWithoutWaiting(const std::wstring& text, const wchar_t* caption,
                                                  unsigned icon)
{
    const MessageBoxRequest request{nullptr, text, caption ? caption : kDefaultMessageBoxCaption,
                                    MbOk | icon};
    if (presenter()) {
        presenter()(request);
        return nullptr;
    }
    std::unique_ptr<QMessageBox> box = boxOf(request, choicesOf(MbOk));
    box->setWindowModality(Qt::NonModal);
    // Nothing waits for it: behind the next window it would never be seen.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
    return box;
}

void setMessageBoxPresenter(MessageBoxPresenter replacement)
{
    presenter() = std::move(replacement);
}

} // namespace platform::ui
