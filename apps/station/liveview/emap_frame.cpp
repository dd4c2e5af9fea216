/*
 * Builds the eMap tool window and the application-level part that owns it. EMapPart holds the
 * document template and its recent-file list. It loads the list from the registry key on
 * construction, saves it back on destruction, and makes the EMapFrame on the first call to
 * frame(). The frame links its EMapDoc and EMapView to each other, passes each menu command
 * through onCommand to the template, and refreshes the window title after every command. Closing
 * the window only hides it, so the frame and its document last until the part is destroyed.
 */
#include "apps/station/liveview/emap_frame.h"

#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/displays.h"
#include "apps/station/liveview/emap_view.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"
#include "platform/ui/window_order.h"

namespace KLV {

EMapFrame::EMapFrame(platform::ui::DocumentTemplate& documentTemplate)
    : QWidget(nullptr, Qt::Tool), template_(documentTemplate), view_(new EMapView(this)),
      menuBar_(new QMenuBar(this))
{
    // The document and view must point at each other before newDocument below runs, since the
    // document works through its view and the view marks the document modified.
    document_.setView(view_);
    view_->setDocument(&document_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(view_);
    // The fixed size constraint makes the window take the view's fixed 801 x 601 size plus the
    // menu bar, and the operator cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // If the menu resource fails to load, the frame still works, with an empty menu bar and no
    // commands.
    menu_ = platform::ui::Menu::load(MenuId, this);
    if (menu_) {
        for (int i = 0; i < menu_->submenuCount(); ++i)
            menuBar_->addMenu(menu_->submenu(i)->qmenu());
        menu_->onCommand([this](int command) { onCommand(command); });
        // The recent files take the place of their placeholder each time the menu opens.
        if (QAction* placeholder = menu_->findCommand(FirstRecentFile)) {
            // The hidden placeholder only marks where the template inserts the recent files.
            placeholder->setVisible(false);
            QMenu* fileMenu = qobject_cast<QMenu*>(placeholder->parent());
            QObject::connect(fileMenu, &QMenu::aboutToShow, this, [this, fileMenu, placeholder] {
                // Each recent file chosen calls onCommand with FirstRecentFile plus its index. For
                // example, index 2 gives 57618, which the default branch turns back into 2.
                template_.showRecentFiles(fileMenu, placeholder,
                                          [this](int index) { onCommand(FirstRecentFile + index); });
            });
        }
    }

    // adjustSize comes first so that sizeHint below includes the menu bar and the view. With a
    // 1920-pixel-wide display at left 0 and an 801-pixel-wide window, x is (1920 - 801) / 2 = 559.
    adjustSize();
    DisplayMonitorRecord display;
    const AppConfig* config = AppConfig::getInstance();
    if (config != nullptr && config->getSelectedDisplay(&display)) {
        const QSize size = sizeHint();
        move(display.left + (display.right - display.left - size.width()) / 2,
             display.top + (display.bottom - display.top - size.height()) / 2);
    }
    // The title is set after newDocument, so the window starts named UntitledName whatever that
    // call left.
    template_.newDocument(document_, this);
    document_.setTitle(UntitledName);
    updateTitle();
}

EMapFrame::~EMapFrame() = default;

void EMapFrame::onCommand(int command)
{
    switch (command) {
    case FileNew:
        // The document is renamed only when newDocument succeeds, so a refused New keeps the
        // current title.
        if (template_.newDocument(document_, this))
            document_.setTitle(UntitledName);
        break;
    case FileOpen:
        template_.chooseAndOpenDocument(document_, this);
        break;
    case FileSave:
        template_.saveDocument(document_, this);
        break;
    case FileSaveAs:
        template_.saveDocumentAs(document_, this);
        break;
    case SelectMapImage:
        view_->chooseBackgroundImage();
        document_.setModified(true);
        break;
    case Exit:
        hide();
        break;
    default:
        // Only commands 57616 to 57619, the four recent files, are opened. Any other unknown
        // command only refreshes the title.
        if (command >= FirstRecentFile && command < FirstRecentFile + EMapPart::RecentFileCount)
            template_.openRecentFile(document_, command - FirstRecentFile, this);
        break;
    }
    // Every command refreshes the title, including one that failed or was cancelled, so the title
    // follows the document's current name.
    updateTitle();
}

void EMapFrame::showOnTop()
{
    platform::ui::showInFront(*this);
}

bool EMapFrame::saveModified()
{
    return template_.saveModified(document_, this);
}

EMapPart::EMapPart() : template_(platform::ui::loadString(DescriptionString), RecentFileCount)
{
    template_.recentFiles().load(RecentFilesKey);
}

EMapPart::~EMapPart()
{
    // The save offer's answer, even a cancel, does not stop the teardown.
    if (frame_)
        frame_->saveModified();
    // The frame is destroyed before the recent-file list is written, so anything the save prompt
    // did to the list is kept.
    frame_.reset();
    template_.recentFiles().save(RecentFilesKey);
}

EMapFrame& EMapPart::frame()
{
    // The frame is made lazily on first use and reused afterwards.
    if (!frame_)
        frame_ = std::make_unique<EMapFrame>(template_);
    return *frame_;
}

void EMapPart::showOnTop()
{
    frame().showOnTop();
}

void EMapPart::hide()
{
    // Hiding never creates the frame. If none has been made, there is nothing to hide.
    if (frame_)
        frame_->hide();
}

void EMapFrame::closeEvent(QCloseEvent* event)
{
    // Ignoring the close keeps the widget and its document alive; the same frame comes back on
    // showOnTop.
    event->ignore();
    hide();
}

void EMapFrame::updateTitle()
{
    // For example, a document titled Untitled.ini shows as "Untitled.ini - " followed by the
    // template's window-title string.
    setWindowTitle(QString::fromStdWString(document_.title() + L" - " +
                                           template_.docString(platform::ui::DocumentTemplate::WindowTitle)));
}

} // namespace KLV
