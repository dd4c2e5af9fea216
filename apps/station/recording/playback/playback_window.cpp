/*
 * Builds the playback window, a dialog with a tab control whose event page it creates and owns and
 * whose media page is the shared FilePlaybackForm borrowed from the app object. CPlaybackBase is a
 * single instance created on first use, and StationPlaybackWindow adapts it to
 * KLV::PlaybackWindow. Opening centres the window on the configured display, where a
 * LayoutScroller shrinks it to fit, then refreshes both pages. Switching tabs shows one page,
 * hides the other and resets the media page to the current viewer.
 */
#include "apps/station/recording/playback/playback_window.h"

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/station_parts.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/displays.h"
#include "apps/station/core/forms/form.h"
#include "apps/station/recording/playback/event_search_dialog.h"
#include "apps/station/recording/playback/file_playback_form.h"
#include "apps/station/recording/playback/layout_scroller.h"
#include "apps/station/recording/playback/playback_context.h"
#include "apps/station/recording/playback/string_ids.h"
#include "platform/ui/resources.h"
#include "platform/ui/tab_control.h"
#include "platform/ui/window_order.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

CPlaybackBase* theWindow = nullptr;

class StationPlaybackWindow : public KLV::PlaybackWindow {
public:
    // Destroying the adapter deletes the window, whose destructor clears theWindow.
    ~StationPlaybackWindow() override { CPlaybackBase::release(); }
    void showCentred() override { CPlaybackBase::getInstance()->open(); }
    // Made first when there is none, as the screen lock and the exit expect.
    void hide() override { CPlaybackBase::getInstance()->hide(); }
    KLV::Form* getFilePlaybackForm(QWidget* parent) override
    {
        return KLV::FilePlaybackForm::getInstance(parent);
    }
};

} // namespace

std::unique_ptr<KLV::PlaybackWindow> makePlaybackWindow()
{
    return std::make_unique<StationPlaybackWindow>();
}

CPlaybackBase* CPlaybackBase::getInstance()
{
    if (!theWindow) {
        KLV::AppObject* app = KLV::AppObject::getInstance();
        theWindow = new CPlaybackBase(app ? app->getMainForm() : nullptr);
        // theWindow is assigned before create, so instance() already returns the window while it
        // is created.
        theWindow->create();
    }
    return theWindow;
}

CPlaybackBase* CPlaybackBase::instance()
{
    return theWindow;
}

bool CPlaybackBase::release()
{
    // Always reports true; the destructor resets theWindow.
    delete theWindow;
    return true;
}

CPlaybackBase::CPlaybackBase(QWidget* parent) : Dialog(DialogId, parent) {}

CPlaybackBase::~CPlaybackBase()
{
    // The scroller holds a reference to this window, so it is destroyed first.
    scroller_.reset();
    if (theWindow == this)
        theWindow = nullptr;
    // The media page is detached from the tab control so it isn't destroyed along with this window
    // and remains available to the app.
    if (mediaPage_) {
        mediaPage_->hide();
        mediaPage_->setParent(nullptr);
    }
    // The event page is created and owned by this window.
    delete eventPage_;
}

KLV::FilePlaybackForm* CPlaybackBase::mediaPage() const
{
    return mediaPage_;
}

platform::ui::TabControl* CPlaybackBase::tabs() const
{
    return item<platform::ui::TabControl>(TabControlId);
}

void CPlaybackBase::onInitDialog()
{
    setWindowTitle(QString::fromStdWString(platform::ui::loadString(StringId::PlaybackCaption)));
    platform::ui::TabControl* tabControl = tabs();
    if (!tabControl)
        return;
    tabControl->insertItem(EventTab, platform::ui::loadString(StringId::EventTab));
    tabControl->insertItem(MediaTab, platform::ui::loadString(StringId::MediaTab));
    tabControl->setSelectionChangingHandler([this](int leaving) { onTabChanging(leaving); });

    KLV::AppObject* app = KLV::AppObject::getInstance();
    // A null result, with no app object or a form of another type, leaves the Media tab without a
    // page.
    mediaPage_ = app ? dynamic_cast<KLV::FilePlaybackForm*>(app->getFilePlaybackForm()) : nullptr;
    eventPage_ = new CDBPlayback(tabControl);
    eventPage_->create();

    const QRect area = tabControl->displayArea();
    eventPage_->setGeometry(area);
    eventPage_->show();
    if (mediaPage_) {
        mediaPage_->setParent(tabControl);
        mediaPage_->setGeometry(area);
        // Qualified calls reach QWidget's own hide and show rather than any override of the form.
        mediaPage_->QWidget::hide();
    }
    // Made last because the scroller records the window's current size as its layout size.
    scroller_ = std::make_unique<KLV::LayoutScroller>(*this);
}

void CPlaybackBase::onTabChanging(int leaving)
{
    // The handler receives the tab being left; entering the Media tab resets it to the current
    // viewer.
    if (leaving == MediaTab) {
        eventPage_->show();
        if (mediaPage_)
            mediaPage_->QWidget::hide();
    } else if (leaving == EventTab) {
        eventPage_->hide();
        if (mediaPage_) {
            mediaPage_->QWidget::show();
            mediaPage_->resetView(playback::currentViewerIndex());
        }
    }
}

void CPlaybackBase::open()
{
    placeOnDisplay();
    // Equal geometries mean the window manager hasn't framed the window yet, so moveEvent places
    // it once more after framing.
    placeWhenFramed_ = frameGeometry() == geometry();
    platform::ui::showInFront(*this);
    refresh();
}

void CPlaybackBase::placeOnDisplay()
{
    KLV::DisplayMonitorRecord display;
    if (!KLV::AppConfig::getInstance()->getSelectedDisplay(&display))
        return;
    QRect area(display.left, display.top, display.width(), display.height());
    if (const QScreen* screen = QGuiApplication::screenAt(area.center()))
        area &= screen->availableGeometry();
    // Unknown (none) until the window manager has framed the window; it is placed again then.
    const QRect framed = frameGeometry();
    const QMargins frame(geometry().left() - framed.left(), geometry().top() - framed.top(),
                         framed.right() - geometry().right(), framed.bottom() - geometry().bottom());
    // The window is fitted to the area minus its frame, so the framed window fits the display.
    if (scroller_)
        scroller_->fit(area.marginsRemoved(frame).size());
    const QSize outer = size().grownBy(frame);
    // Centred with the frame included: an area 1920 wide from x 0 and an outer width of 1000 give
    // x 460.
    move(area.left() + (area.width() - outer.width()) / 2, area.top() + (area.height() - outer.height()) / 2);
}

void CPlaybackBase::moveEvent(QMoveEvent* event)
{
    Dialog::moveEvent(event);
    // The flag is cleared first, so placement after framing happens only once per open.
    if (placeWhenFramed_ && frameGeometry() != geometry()) {
        placeWhenFramed_ = false;
        placeOnDisplay();
    }
}

void CPlaybackBase::refresh()
{
    // Each open resets the media page to the current viewer's channel and reruns the event page's
    // search on that channel with reset calendars.
    if (mediaPage_)
        mediaPage_->resetView(playback::currentViewerIndex());
    if (eventPage_) {
        eventPage_->selectCurrentChannel();
        eventPage_->resetCalendars();
        eventPage_->OnSearch();
    }
}
