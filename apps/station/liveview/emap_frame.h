#pragma once

#include <QWidget>

#include <memory>

#include "apps/station/core/app/station_parts.h"
#include "apps/station/liveview/emap_doc.h"
#include "platform/ui/document_template.h"

class QMenuBar;

namespace platform::ui {
class Menu;
}

namespace KLV {

class EMapView;

// The eMap's tool window: the File menu (menu 129) over the view, whose client area is 801 x 601,
// centred on the selected display. Closing it or Exit only hides it.
class EMapFrame : public QWidget {
public:
    static constexpr int MenuId = 129;
    static constexpr wchar_t UntitledName[] = L"Untitled.ini";
    enum Command : int {
        FileNew = 57600,
        FileOpen = 57601,
        FileSave = 57603,
        FileSaveAs = 57604,
        SelectMapImage = 3801,
        FirstRecentFile = 57616,
        Exit = 57665,
    };

    // A frame with a new document titled "Untitled.ini", not yet shown.
    explicit EMapFrame(platform::ui::DocumentTemplate& documentTemplate);
    ~EMapFrame() override;

    EMapDoc& document() { return document_; }
    EMapView& view() { return *view_; }
    // Runs a command of the File menu.
    void onCommand(int command);
    void showOnTop();
    // Offers to save a modified map (Yes, No, Cancel); false when the operator cancels.
    bool saveModified();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void updateTitle();

    platform::ui::DocumentTemplate& template_;
    EMapDoc document_;
    EMapView* view_;
    QMenuBar* menuBar_;
    std::unique_ptr<platform::ui::Menu> menu_;
};

// The eMap as the application object holds it: the document template (string 129) with the four
// recent files the framework keeps in the registry, and the frame, made when first shown. Its end
// (the program's shut-down) offers to save a modified map and keeps the recent files.
class EMapPart : public EMapWindow {
public:
    static constexpr int DescriptionString = 129;
    static constexpr int RecentFileCount = 4;
    // Where the framework keeps the recent files under its registry key "KLV".
    static constexpr wchar_t RecentFilesKey[] = L"HKEY_CURRENT_USER\\Software\\KLV\\Zorvel\\Recent File List";

    // The application object's factory.
    static std::unique_ptr<EMapWindow> make() { return std::make_unique<EMapPart>(); }

    EMapPart();
    ~EMapPart() override;

    void showOnTop() override;
    void hide() override;
    // The frame, made on first use.
    EMapFrame& frame();
    platform::ui::DocumentTemplate& documentTemplate() { return template_; }

private:
    platform::ui::DocumentTemplate template_;
    std::unique_ptr<EMapFrame> frame_;
};

} // namespace KLV
