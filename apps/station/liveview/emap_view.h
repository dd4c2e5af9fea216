#pragma once

#include <QImage>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "apps/station/core/forms/ui_control.h"

namespace platform::ui {
class Menu;
}

namespace KLV {

class EMapDoc;
class ImageButton;

// The eMap's view: the map picture stretched to 800 x 600 under up to 36 draggable camera icons
// (camera n is channel n and viewer n). A right click on the map offers to add or remove cameras.
class EMapView : public QWidget {
public:
    static constexpr int32_t CameraCount = 36;
    static constexpr int32_t FirstIconId = 11000;
    static constexpr int32_t FirstAddCommand = 10000;
    static constexpr int32_t RemoveCommand = 3901;
    static constexpr int32_t PopupMenuId = 155;
    static constexpr int MapWidth = 800;
    static constexpr int MapHeight = 600;

    explicit EMapView(QWidget* parent);
    ~EMapView() override;

    // The document marked modified by the view's edits.
    void setDocument(EMapDoc* document) { document_ = document; }
    void markModified();

    // Camera n's icon (1..36), created hidden at the popup position on first use; null for
    // another number.
    ImageButton* getOrCreateIcon(int32_t n);
    // Shows camera n's icon on top at the popup position; false for a number outside 1..36.
    bool addCamera(int32_t n);
    bool removeCamera(int32_t n);
    ImageButton* getIcon(int32_t n) const;
    bool isCameraAdded(int32_t n) const;
    ImageButton* getSelectedIcon() const { return selected_; }
    void setSelectedIcon(ImageButton* icon) { selected_ = icon; }
    QPoint popupPosition() const { return popupPosition_; }
    // Remembers the position (view coordinates) and runs the popup there.
    void showPopup(int32_t x, int32_t y);
    // Runs a command of the popup as if chosen at the popup position.
    void onCommand(int32_t command);

    // Loads the JPEG (a relative path against the working directory) and shows it stretched to
    // 800 x 600; false for an empty path or a picture that does not load, which keeps the map
    // shown and its path.
    bool setBackgroundImage(const std::wstring& path);
    // Lets the operator choose the picture; false only when the chosen file does not load.
    bool chooseBackgroundImage();
    std::wstring getBackgroundPath() const { return backgroundPath_; }
    void setBackgroundPath(const std::wstring& path) { backgroundPath_ = path; }
    bool hasBackground() const { return !map_.isNull(); }
    // 1 "Title", 2 "BgImgFilename", 3 "CamAdded", 4 "CamIconX", 5 "CamIconY", 6 "CamIconW",
    // 7 "CamIconH", else empty.
    static std::wstring keyName(int32_t index);
    // Removes every camera and the picture.
    void reset();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::array<ImageButton*, CameraCount> icons_{};
    std::array<bool, CameraCount> added_{};
    ImageButton* selected_ = nullptr;
    std::unique_ptr<platform::ui::Menu> popupMenu_;
    QPoint popupPosition_;
    QImage map_; // scaled once when loaded
    std::wstring backgroundPath_;
    EMapDoc* document_ = nullptr;
};

// The listener of the eMap's camera icons: pressing selects, dragging marks the map modified, a
// right click offers the popup at the icon, a double click makes the camera's viewer current.
class EMapCtrlMAO : public UIControlMsgAgent {
public:
    static EMapCtrlMAO* getInstance();
    bool release();
    ~EMapCtrlMAO() override;
    void setView(EMapView* view) { view_ = view; }

    bool onLButtonDown(UIControl* control, uint32_t flags, int32_t x, int32_t y) override;
    bool onLButtonDblClk(UIControl* control, uint32_t flags, int32_t x, int32_t y) override;
    bool onRButtonDown(UIControl* control, uint32_t flags, int32_t x, int32_t y) override;
    bool onRButtonUp(UIControl* control, uint32_t flags, int32_t x, int32_t y) override;
    bool onMouseMove(UIControl* control, uint32_t flags, int32_t x, int32_t y) override;

private:
    EMapCtrlMAO() = default;
    EMapView* view_ = nullptr;
};

// A path as the operator gave it, resolved against the application's working directory when
// relative.
std::wstring resolveAgainstWorkingDir(const std::wstring& path);

} // namespace KLV
