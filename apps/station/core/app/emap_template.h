#pragma once

#include "platform/ui/document_template.h"

#include <functional>
#include <string>

class QWidget;

namespace KLV {

// The eMap window as the application object keeps it: one single-document frame.
class EMapWindow {
public:
    virtual ~EMapWindow() = default;
    virtual QWidget* window() = 0;
    // Brings the window to the top and shows it.
    virtual void showOnTop() = 0;
    virtual void hideWindow() = 0;
    // Offers to save a modified map (Yes, No, Cancel); false when the operator cancels.
    virtual bool saveModified() = 0;
};

// The eMap's document template (string 129): the File commands, the four recent files, and the
// frame it makes for its document.
class EMapTemplate : public platform::ui::DocumentTemplate {
public:
    static constexpr int DescriptionString = 129;
    static constexpr int RecentFileCount = 4;
    static constexpr wchar_t UntitledName[] = L"Untitled.ini";
    // Where the framework keeps the recent files under its registry key "KLV".
    static constexpr wchar_t RecentFilesKey[] = L"HKEY_CURRENT_USER\\Software\\KLV\\Zorvel\\Recent File List";

    using FrameFactory = std::function<EMapWindow*(EMapTemplate&)>;
    EMapTemplate(const std::wstring& description, FrameFactory factory);

    // A new document titled "Untitled.ini" in a frame of its own, not yet shown; null when none
    // can be made.
    EMapWindow* createFrame();

private:
    FrameFactory factory_;
};

} // namespace KLV
