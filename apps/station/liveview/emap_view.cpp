/*
 * Draws the eMap and manages its camera icons, with one shared agent passing the icons' mouse
 * events back to the view. For each camera n the view keeps an ImageButton, created on first use,
 * and an added flag. It also keeps the icon last pressed as the selection, which the popup's
 * remove command and dragging act on. EMapCtrlMAO is a single, lazily made agent that every icon
 * uses. Pressing an icon selects it, moving with the left button marks the document modified, and
 * a double click makes the matching viewer current. The background picture is scaled once into
 * map_, and paintEvent only copies it.
 */
#include "apps/station/liveview/emap_view.h"

#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>

#include <cwchar>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/files/path_helpers.h"
#include "apps/station/core/forms/image.h"
#include "apps/station/core/forms/image_button.h"
#include "apps/station/liveview/emap_doc.h"
#include "apps/station/liveview/main_form.h"
#include "platform/ui/menu.h"
#include "platform/ui/resources.h"

namespace KLV {

namespace {

constexpr wchar_t IconPicture[] = L"./image/cam.gif";
constexpr int32_t CameraItemString = 177;
constexpr int CaptionLeft = 10;
constexpr uint32_t LeftButtonFlag = 1;

// All icons share this one agent. The view's destructor releases it, and the agent's destructor
// clears this pointer, so getInstance makes a new one next time.
EMapCtrlMAO* theAgent = nullptr;

int32_t cameraOf(const UIControl* control)
{
    // Icon ids are FirstIconId plus the camera number, so id 11005 maps back to camera 5.
    return control->getId() - EMapView::FirstIconId;
}

} // namespace

std::wstring resolveAgainstWorkingDir(const std::wstring& path)
{
    // Empty paths and absolute paths (leading '/') come back unchanged.
    if (path.empty() || path.front() == L'/')
        return path;
    const AppObject* app = AppObject::getInstance();
    // Without an application object, the process's current directory is used. An empty folder
    // leaves the path relative. For example, folder /opt/app and image/cam.gif give
    // /opt/app/image/cam.gif.
    const std::wstring folder = app ? app->getWorkingDir() : std::wstring(getCurrentDir());
    return folder.empty() ? path : folder + L"/" + path;
}

EMapView::EMapView(QWidget* parent) : QWidget(parent)
{
    // The view is one pixel larger than the 800 x 600 map in each direction, giving 801 x 601.
    setFixedSize(MapWidth + 1, MapHeight + 1);
    popupMenu_ = platform::ui::Menu::load(PopupMenuId, this);
    // Camera items go into the first submenu of the popup's first submenu. If either submenu is
    // missing, no items are added.
    if (platform::ui::Menu* addCamera = popupMenu_ ? popupMenu_->submenu(0) : nullptr;
        addCamera && (addCamera = addCamera->submenu(0))) {
        const std::wstring format = platform::ui::loadString(CameraItemString);
        // Camera n gets command FirstAddCommand + n, so camera 12 is 10012, which onCommand maps
        // back to 12.
        for (int32_t n = 2; n <= CameraCount; ++n) {
            wchar_t text[64];
            std::swprintf(text, std::size(text), format.c_str(), n);
            addCamera->addItem(FirstAddCommand + n, text);
        }
    }
    // Registering this view with the shared agent sends all icon events here. The agent holds
    // whichever view was constructed last.
    EMapCtrlMAO::getInstance()->setView(this);
}

EMapView::~EMapView()
{
    if (theAgent != nullptr)
        theAgent->release();
}

void EMapView::markModified()
{
    if (document_ != nullptr)
        document_->setModified(true);
}

ImageButton* EMapView::getOrCreateIcon(int32_t n)
{
    if (n < 1 || n > CameraCount)
        return nullptr;
    // This is a reference into the array, so a newly created icon is stored in place.
    ImageButton*& icon = icons_[size_t(n - 1)];
    if (icon == nullptr) {
        // A new icon starts at the last popup position with its natural size (-1, -1) and the
        // camera picture.
        icon = ImageButton::create(FirstIconId + n, ButtonNormal, popupPosition_.x(), popupPosition_.y(), -1,
                                   -1, this, IconPicture, false);
        if (icon == nullptr)
            return nullptr;
        const ControlRect rect = icon->getRect();
        icon->setCaption(std::to_wstring(n).c_str());
        // The caption starts 10 pixels in and fills the rest of the icon; a 32-pixel-wide icon
        // gets a 22-pixel-wide caption area.
        icon->setCaptionRect(CaptionLeft, 0, rect.width - CaptionLeft, rect.height);
        icon->setDraggable(true);
        icon->setAgent(EMapCtrlMAO::getInstance());
    }
    return icon;
}

bool EMapView::addCamera(int32_t n)
{
    ImageButton* icon = getOrCreateIcon(n);
    if (icon == nullptr)
        return false;
    const ControlRect rect = icon->getRect();
    // Re-adding a camera moves its existing icon to the popup position and keeps its size.
    icon->setRect(popupPosition_.x(), popupPosition_.y(), rect.width, rect.height);
    icon->show();
    icon->raise();
    added_[size_t(n - 1)] = true;
    return true;
}

bool EMapView::removeCamera(int32_t n)
{
    if (n < 1 || n > CameraCount)
        return false;
    // An icon that was never created only has its flag cleared.
    if (ImageButton* icon = icons_[size_t(n - 1)])
        icon->hide();
    added_[size_t(n - 1)] = false;
    // The selection is cleared whichever icon it held.
    selected_ = nullptr;
    return true;
}

ImageButton* EMapView::getIcon(int32_t n) const
{
    return n >= 1 && n <= CameraCount ? icons_[size_t(n - 1)] : nullptr;
}

bool EMapView::isCameraAdded(int32_t n) const
{
    return n >= 1 && n <= CameraCount && added_[size_t(n - 1)];
}

void EMapView::showPopup(int32_t x, int32_t y)
{
    // The position is stored first because addCamera places new or moved icons there.
    popupPosition_ = QPoint(x, y);
    platform::ui::Menu* popup = popupMenu_ ? popupMenu_->submenu(0) : nullptr;
    if (popup != nullptr)
        onCommand(popup->track(mapToGlobal(popupPosition_)));
}

void EMapView::onCommand(int32_t command)
{
    // The test is strictly greater, so commands 10001 to 10036 are cameras 1 to 36, and 10000
    // itself is not a camera.
    if (command > FirstAddCommand && command <= FirstAddCommand + CameraCount) {
        addCamera(command - FirstAddCommand);
        markModified();
    } else if (command == RemoveCommand && selected_ != nullptr) {
        removeCamera(cameraOf(selected_));
        markModified();
    }
}

bool EMapView::setBackgroundImage(const std::wstring& path)
{
    if (path.empty())
        return false;
    // The new picture is loaded before the old one goes, so a bad file leaves the map as it was.
    Image* picture = Image::create(0);
    if (picture == nullptr)
        return false;
    // The picture is decoded from the resolved path, but backgroundPath_ keeps the path as given,
    // so a relative path stays relative.
    const bool loaded = picture->load(resolveAgainstWorkingDir(path).c_str(), ImageFileJpeg);
    if (loaded) {
        // Scaling once into a black 800 x 600 image means paintEvent only has to copy pixels.
        QImage scaled(MapWidth, MapHeight, QImage::Format_RGB32);
        scaled.fill(Qt::black);
        QPainter painter(&scaled);
        picture->setDrawRect(0, 0, MapWidth, MapHeight);
        drawImage(&painter, picture);
        painter.end();
        map_ = std::move(scaled);
        backgroundPath_ = path;
        update();
    }
    // The temporary picture is released whether or not it loaded.
    picture->release();
    return loaded;
}

bool EMapView::chooseBackgroundImage()
{
    const AppObject* app = AppObject::getInstance();
    const QString start = QString::fromStdWString(app ? app->getWorkingDir() : std::wstring());
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), start,
                                                        QStringLiteral("Image Files (*.jpg);;All Files (*)"));
    // Cancelling the dialog counts as success and leaves the map unchanged.
    if (chosen.isEmpty())
        return true;
    return setBackgroundImage(chosen.toStdWString());
}

std::wstring EMapView::keyName(int32_t index)
{
    static const wchar_t* const names[] = {L"Title",    L"BgImgFilename", L"CamAdded", L"CamIconX",
                                           L"CamIconY", L"CamIconW",      L"CamIconH"};
    // The index is 1-based: index 0 or 8 gives an empty name.
    return index >= 1 && index <= int32_t(std::size(names)) ? names[index - 1] : L"";
}

void EMapView::reset()
{
    for (int32_t n = 1; n <= CameraCount; ++n) {
        // Only created icons are removed. Their ImageButtons stay and are reused by a later
        // addCamera.
        if (icons_[size_t(n - 1)] != nullptr)
            removeCamera(n);
    }
    map_ = QImage();
    backgroundPath_.clear();
    update();
}

void EMapView::paintEvent(QPaintEvent*)
{
    // With no picture, nothing is drawn over the widget's background.
    if (map_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, map_);
}

void EMapView::mouseReleaseEvent(QMouseEvent* event)
{
    // The popup opens where the right button was released on the map itself.
    if (event->button() == Qt::RightButton)
        showPopup(event->position().toPoint().x(), event->position().toPoint().y());
    else if (event->button() == Qt::LeftButton && selected_ != nullptr)
        selected_->setDragging(false);
}

void EMapView::mouseMoveEvent(QMouseEvent* event)
{
    // The selected icon follows the cursor only while it reports dragging and the left button is
    // held.
    if (!(event->buttons() & Qt::LeftButton) || selected_ == nullptr || !selected_->isDragging())
        return;
    const ControlRect rect = selected_->getRect();
    const QPoint cursor = event->position().toPoint();
    // This centres the icon on the cursor. A 32 x 32 icon with the cursor at (100, 80) moves to
    // (84, 64).
    selected_->setRect(cursor.x() - rect.width / 2, cursor.y() - rect.height / 2, rect.width, rect.height);
    selected_->show();
}

EMapCtrlMAO* EMapCtrlMAO::getInstance()
{
    if (theAgent == nullptr)
        theAgent = new EMapCtrlMAO;
    return theAgent;
}

bool EMapCtrlMAO::release()
{
    delete this;
    return true;
}

EMapCtrlMAO::~EMapCtrlMAO()
{
    if (theAgent == this)
        theAgent = nullptr;
}

bool EMapCtrlMAO::onLButtonDown(UIControl* control, uint32_t, int32_t, int32_t)
{
    auto* icon = dynamic_cast<ImageButton*>(control);
    // Only draggable icons become the selection on a left press.
    if (view_ != nullptr && icon != nullptr && icon->isDraggable())
        view_->setSelectedIcon(icon);
    return true;
}

bool EMapCtrlMAO::onRButtonDown(UIControl* control, uint32_t, int32_t, int32_t)
{
    if (view_ != nullptr)
        view_->setSelectedIcon(dynamic_cast<ImageButton*>(control));
    return true;
}

bool EMapCtrlMAO::onRButtonUp(UIControl* control, uint32_t, int32_t, int32_t)
{
    if (view_ != nullptr) {
        const ControlRect rect = control->getRect();
        // The popup opens at the icon's top-left corner, so an added camera lands on that icon.
        view_->showPopup(rect.x, rect.y);
    }
    return true;
}

bool EMapCtrlMAO::onMouseMove(UIControl*, uint32_t flags, int32_t, int32_t)
{
    // Any move with the left button flag set marks the map modified, whether or not the icon
    // moved.
    if (view_ != nullptr && (flags & LeftButtonFlag))
        view_->markModified();
    return true;
}

bool EMapCtrlMAO::onLButtonDblClk(UIControl* control, uint32_t, int32_t, int32_t)
{
    MainForm* mainForm = MainForm::instance();
    if (mainForm == nullptr)
        return true;
    // Camera n is looked up as viewer n. If there is no such viewer, the double click is ignored.
    if (Viewer* viewer = mainForm->getViewer(cameraOf(control))) {
        mainForm->selectViewer(viewer);
        mainForm->ignoreNextMouseUp();
    }
    return true;
}

} // namespace KLV
