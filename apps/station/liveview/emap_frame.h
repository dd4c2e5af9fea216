#pragma once

#include <QWidget>

#include <memory>

#include "apps/station/core/app/emap_template.h"
#include "apps/station/liveview/emap_doc.h"

class QMenuBar;

namespace platform::ui {
class Menu;
}

namespace KLV {

class EMapView;

// The eMap's tool window: the File menu of the template (menu 129) over the view, whose client
// area is 801 x 601, centred on the selected display. Closing it or Exit only hides it.
class EMapFrame : public QWidget, public EMapWindow {
public:
    static constexpr int MenuId = 129;
    enum Command : int {
        FileNew = 57600,
        FileOpen = 57601,
        FileSave = 57603,
        FileSaveAs = 57604,
        SelectMapImage = 3801,
        FirstRecentFile = 57616,
        Exit = 57665,
    };

    // The template's frame factory: a frame with a new document titled "Untitled.ini".
    static EMapWindow* create(EMapTemplate& eMapTemplate);

    explicit EMapFrame(EMapTemplate& eMapTemplate);
    ~EMapFrame() override;

    EMapDoc& document() { return document_; }
    EMapView& view() { return *view_; }
    // Runs a command of the File menu.
    void onCommand(int command);

    // EMapWindow.
    QWidget* window() override { return this; }
    void showOnTop() override;
    void hideWindow() override { hide(); }
    bool saveModified() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateTitle();

    EMapTemplate& template_;
    EMapDoc document_;
    EMapView* view_;
    QMenuBar* menuBar_;
    std::unique_ptr<platform::ui::Menu> menu_;
};

} // namespace KLV
