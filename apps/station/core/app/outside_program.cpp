/*
 * Starts outside programs for the operator and reports each failure twice: in the log at once, and
 * in a warning box posted to the GUI thread. The exit callback reports only an error end that
 * comes within kEndedAtOnce of the start. openForOperator fills the target into two resource
 * strings and hands the desktop opener to startForOperator.
 */
#include "apps/station/core/app/outside_program.h"

#include "apps/station/core/app/string_ids.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "platform/base/process.h"
#include "platform/ui/gui_dispatcher.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

namespace KLV {

namespace {

void tell(const QPointer<QObject>& owner, const std::wstring& text)
{
    logWarn("%s", toUtf8(text).c_str());
    // The box appears later on the GUI thread. If owner is destroyed first, the QPointer yields
    // null and the box has no parent.
    platform::ui::postToGui(owner, [owner, text] {
        platform::ui::messageBox(qobject_cast<QWidget*>(owner.data()), text, nullptr,
                                 platform::ui::MbOk | platform::ui::MbIconWarning);
    });
}

// The first "%s" or "%d" of text replaced by value.
std::wstring filledIn(std::wstring text, const wchar_t* placeholder, const std::wstring& value)
{
    // Exactly two characters, the placeholder's length, are replaced. Text without the placeholder
    // comes back unchanged.
    if (const size_t at = text.find(placeholder); at != std::wstring::npos)
        text.replace(at, 2, value);
    return text;
}

} // namespace

bool startForOperator(QWidget* owner, const OutsideProgram& program)
{
    // Without a widget, the application object owns the box, so there is still an object to post
    // to.
    const QPointer<QObject> boxOwner(owner ? static_cast<QObject*>(owner) : QCoreApplication::instance());
    const auto started = std::chrono::steady_clock::now();
    const auto onExit = [boxOwner, started, text = program.endedAtOnce](int exitCode) {
        if (exitCode != 0 && std::chrono::steady_clock::now() - started < kEndedAtOnce)
            tell(boxOwner, filledIn(text, L"%d", std::to_wstring(exitCode)));
    };
    // A negative result from start means the program did not start.
    if (platform::process::start(program.program, program.arguments, onExit) >= 0)
        return true;
    tell(boxOwner, program.notStarted);
    return false;
}

bool openForOperator(QWidget* owner, const std::string& pathOrUrl)
{
    const std::wstring target = fromUtf8(pathOrUrl);
    return startForOperator(owner,
                            {"xdg-open",
                             {pathOrUrl},
                             filledIn(platform::ui::loadString(StringId::NoDocumentOpener), L"%s", target),
                             filledIn(platform::ui::loadString(StringId::OpenerEndedAtOnce), L"%s", target)});
}

} // namespace KLV
