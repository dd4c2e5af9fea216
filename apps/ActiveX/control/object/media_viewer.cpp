/*
 * Implements the viewer control. It owns a MediaClient, creates the control window and the
 * full-screen window, attaches both video ports to the client, and turns window input, timers and
 * client state into connection-point events. The pump timer runs every 100 ms on the GUI thread;
 * it updates whether the video shows and fires status, event, request, recording and error events.
 * The health timer starts a worker thread whose once-a-second cycle runs the client's timer work
 * and reports finished recordings. windowLock_ and QPointer guard window access, and withWindow
 * sends work from other threads to the GUI thread.
 */
#include "apps/ActiveX/control/object/media_viewer.h"

#include "apps/ActiveX/control/streaming/media_client.h"
#include "platform/base/clock.h"
#include "platform/base/utf8.h"
#include "platform/ui/control_id.h"
#include "platform/ui/gui_dispatcher.h"
#include "platform/ui/message_box.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>

using namespace platform::com;

static_assert(ControlWindow::kHealthTimer == ControlHost::kHealthTimerId,
              "the client arms and kills the window's one-second timer by this id");

namespace {

constexpr wchar_t kColorDepthFailure[] = L"failed to change the system color depth to a proper value";
constexpr wchar_t kRebootNeeded[] = L"Your computer needs to reboot for setting a suitable display mode.";
constexpr int64_t kClientPollMs = 100;
constexpr int32_t kPumpPeriodMs = 100;
// Status word: 1 idle or 3 playing, plus 8 while recording; playing and recording gives 11.
constexpr int32_t kStatusPlaying = 3;
constexpr int32_t kStatusIdle = 1;
constexpr int32_t kStatusRecording = 8;
// The stock gray brush.
const QColor kIdleGray(128, 128, 128);
// Why the camera does not play, over the idle picture, or why a playing tile shows no picture.
const QColor kProblemTextColour(255, 200, 64);
constexpr wchar_t kNoPicture[] = L"No picture from the camera";
// Problem text is a twelfth of the tile's height, at least 9 pixels: a 240-pixel tile gets
// 20-pixel text, a 60-pixel tile 9.
constexpr int kProblemTextLines = 12;
constexpr int kProblemTextMinPixels = 9;

} // namespace

MediaViewer::MediaViewer(ViewerEnvironment environment)
    : environment_(std::move(environment)),
      client_(environment_.makeClient ? environment_.makeClient() : MediaClient::create(0))
{
    // A null client from either factory aborts construction, so every other method can use client_
    // without a check.
    if (client_ == nullptr) {
        throw std::bad_alloc();
    }
    // The client reports back through this object until the destructor detaches it.
    client_->attachHost(this);
}

MediaViewer::~MediaViewer()
{
    // The window is torn down first, so the worker and the client are stopped before the host is
    // detached and the client shut down.
    DestroyWindow();
    client_->attachHost(nullptr);
    client_->shutdown();
}

void* MediaViewer::findInterface(const IID& iid)
{
    // The control's own interface id maps to its IDispatch; every other id goes to the base
    // lookup.
    if (iid == pavexa::IID_IZorvelMediaViewer) {
        return static_cast<IDispatch*>(this);
    }
    return DispatchObject::findInterface(iid);
}

HRESULT MediaViewer::FindConnectionPoint(const IID& iid, IConnectionPoint** point)
{
    return events_.offerFor(iid, point);
}

// ---------------------------------------------------------------------------------------------
// Window and timers (GUI thread)

HRESULT MediaViewer::CreateWindow(QWidget* parent, int32_t controlId, QWidget** window)
{
    // Both pointers are checked before *window is cleared, so a null out pointer is never written.
    if (window == nullptr || parent == nullptr) {
        return E_POINTER;
    }
    *window = nullptr;
    std::unique_lock lock(windowLock_);
    // One window per control: a second CreateWindow fails without touching the first.
    if (window_) {
        return E_UNEXPECTED;
    }
    auto* created = new ControlWindow(*this, parent);
    platform::ui::setControlId(created, controlId);
    window_ = created;
    // The lock is dropped before the steps below, which include waiting on the machine-wide
    // display-mode lock.
    lock.unlock();
    hasWindow_ = true;
    // Each new window checks the desktop depth; a failure only posts a message, and creation
    // continues.
    EnsureTrueColorDisplay();
    screen_ = new Screen(*this);
    screen_->hide();
    client_->attachViewer(created->videoPort(), screen_->videoPort());
    client_->attachMotionWindows(created);
    // The pump runs every 100 ms from here on; the health timer is armed only through setTimer.
    created->timers().set(ControlWindow::kPumpTimer, kPumpPeriodMs);
    created->show();
    *window = created;
    return S_OK;
}

HRESULT MediaViewer::DestroyWindow()
{
    std::unique_lock lock(windowLock_);
    // window_ stays set until the client is detached below, so withWindow callers still reach the
    // window during teardown.
    ControlWindow* window = window_.data();
    lock.unlock();
    if (window == nullptr) {
        return S_OK;
    }
    // If screen_ is already null, this delete does nothing.
    delete screen_.data();
    ShowTaskbar(kSwShow);
    window->timers().stop(ControlWindow::kPumpTimer);
    // killTimer also clears healthTimerArmed_, so a late tick cannot restart the worker that is
    // ended next.
    killTimer(ControlWindow::kHealthTimer);
    // Order matters: timers and worker stop first so nothing drives the client. Then stop, plus up
    // to kClientIdleWaitMs of polling, lets the client reach idle before its video ports are
    // cleared.
    endWorker();
    client_->stop();
    waitForClientIdle(kClientIdleWaitMs);
    client_->attachViewer(nullptr);
    client_->attachMotionWindows(nullptr);
    hasWindow_ = false;
    lock.lock();
    window_.clear();
    lock.unlock();
    // Deleted only after window_ is cleared, so no thread can take a new pointer to it through
    // windowLock_.
    delete window;
    return S_OK;
}

void MediaViewer::withWindow(std::function<void(ControlWindow&)> work)
{
    std::unique_lock lock(windowLock_);
    // The QPointer copy goes null if Qt deletes the window, so work never runs on a destroyed
    // window.
    QPointer<ControlWindow> window = window_;
    lock.unlock();
    if (platform::ui::isGuiThread()) {
        if (window) {
            work(*window);
        }
        return;
    }
    // From other threads the work is queued to the GUI thread with the window as context, and the
    // window is checked again when the work runs.
    platform::ui::postToGui(QPointer<QObject>(window.data()), [window, work = std::move(work)] {
        if (window) {
            work(*window);
        }
    });
}

void MediaViewer::setTimer(int32_t timerId, int32_t periodMs)
{
    // The flag changes at once on the caller's thread; a kill that follows before the queued set
    // runs clears it, and the set is then dropped.
    if (timerId == ControlWindow::kHealthTimer)
        healthTimerArmed_ = true;
    withWindow([this, timerId, periodMs](ControlWindow& window) {
        // A set still on its way from another thread when the timer was killed arms nothing.
        if (timerId != ControlWindow::kHealthTimer || healthTimerArmed_)
            window.timers().set(timerId, periodMs);
    });
}

void MediaViewer::killTimer(int32_t timerId)
{
    if (timerId == ControlWindow::kHealthTimer)
        healthTimerArmed_ = false;
    withWindow([timerId](ControlWindow& window) { window.timers().stop(timerId); });
}

void MediaViewer::repaint()
{
    withWindow([](ControlWindow& window) { window.update(); });
}

bool MediaViewer::HasMovedOnScreen()
{
    std::lock_guard lock(windowLock_);
    // Only the GUI thread gets an answer; elsewhere the result is false and the stored origin is
    // left unchanged.
    return window_ && platform::ui::isGuiThread() && window_->hasMovedOnScreen();
}

void MediaViewer::onWindowTimer(int32_t timerId)
{
    switch (timerId) {
    case ControlWindow::kHealthTimer:
        startWorker();
        break;
    case ControlWindow::kPumpTimer:
        pump();
        break;
    case ControlWindow::kRepaintTimer:
        // The repaint timer is one-shot: it is killed on its first tick.
        killTimer(ControlWindow::kRepaintTimer);
        repaint();
        break;
    default:
        break;
    }
}

void MediaViewer::startWorker()
{
    // The host's wish decides, not the client's state: a connect that failed at once leaves the
    // client idle, and its worker must still retry; a tick that comes after Stop killed the timer
    // starts nothing.
    if (worker_.exists() || !healthTimerArmed_) {
        return;
    }
    // The cycle calls client methods from the worker's own thread.
    worker_.start([this] { workerCycle(); });
    // Repaints so drawIdle switches to the connecting bitmap, now that worker_.exists() is true.
    repaint();
}

bool MediaViewer::endWorker()
{
    if (!worker_.exists()) {
        return true;
    }
    // Waits at most kWorkerEndMs; false means the thread was abandoned while still in its cycle.
    const bool ended = worker_.end(kWorkerEndMs);
    repaint();
    return ended;
}

bool MediaViewer::waitForClientIdle(int64_t timeoutMs)
{
    // Polls every 100 ms: a 1000 ms timeoutMs makes about ten checks, and a client already idle
    // returns true at once.
    const int64_t deadline = platform::tickMs() + timeoutMs;
    while (client_->getState() != kClientIdle) {
        if (platform::tickMs() >= deadline) {
            return false;
        }
        platform::sleepMs(kClientPollMs);
    }
    return true;
}

void MediaViewer::workerCycle()
{
    client_->updateStatistics();
    client_->onTimer();
    reportFinishedRecordings();
}

void MediaViewer::reportFinishedRecordings()
{
    // One finished file of each recorder per call, so none waits for its recorder to be current.
    for (const std::wstring& path : client_->popFinishedFiles()) {
        const Variant argument(path);
        events_.fireEvent(pavexa::kOnMediaRecorded, {&argument});
    }
}

void MediaViewer::pump()
{
    {
        std::lock_guard lock(windowLock_);
        if (window_) {
            // The video shows only while the client plays and has pictures; otherwise drawIdle's
            // picture shows.
            window_->showVideo(client_->getState() == kClientPlaying && !client_->pictureMissing());
        }
    }
    // The word is computed outside statusLock_, and the event fires after the lock is released, so
    // a handler may call back into the control.
    const int32_t status = GetStatusWord();
    int32_t previous = 0;
    bool changed = false;
    {
        std::lock_guard lock(statusLock_);
        currentStatus_ = status;
        // Going from playing (3) to playing and recording (11) fires OnStatusChange(11, 3) once;
        // an unchanged word fires nothing.
        if (currentStatus_ != lastDeliveredStatus_) {
            previous = lastDeliveredStatus_;
            lastDeliveredStatus_ = currentStatus_;
            changed = true;
        }
    }
    if (changed) {
        fireStatusChange(status, previous);
    }

    // At most one queued event is delivered per tick, so ten queued events take about a second to
    // go out.
    if (std::optional<EventRecord> record = client_->eventQueue().pop()) {
        // An event the queue cannot format is dropped once popped.
        if (std::optional<std::wstring> text = client_->eventQueue().formatEvent(*record)) {
            const Variant argument(*text);
            events_.fireEvent(pavexa::kOnEvent, {&argument});
            if (client_->enableGetEvent()) {
                events_.fireEvent(pavexa::kOnNewEventFrame, {&argument});
            }
        }
    }

    // Likewise at most one finished request per tick.
    FireRequestAnswer();

    // A recording closed by Stop is closed after the worker ended: the pump reports it.
    if (!worker_.exists()) {
        reportFinishedRecordings();
    }

    // At most one message per tick; a popped message with empty text is dropped without an event.
    if (std::optional<ClientMessage> message = client_->messages().pop(); message && !message->text.empty()) {
        const Variant level(message->level);
        const Variant text(message->text);
        events_.fireEvent(pavexa::kOnError, {&level, &text});
    }
}

void MediaViewer::fireStatusChange(int32_t newStatus, int32_t oldStatus)
{
    // Sets both halves to the new word, so the next pump compares against it.
    SetStatusPair(newStatus, newStatus);
    const Variant now(newStatus);
    const Variant before(oldStatus);
    events_.fireEvent(pavexa::kOnStatusChange, {&now, &before});
}

void MediaViewer::SetStatusPair(int32_t current, int32_t lastDelivered)
{
    std::lock_guard lock(statusLock_);
    currentStatus_ = current;
    lastDeliveredStatus_ = lastDelivered;
}

int32_t MediaViewer::GetStatusWord() const
{
    // A client stopping from playing still counts as playing, so the word does not drop to idle
    // until the stop finishes.
    const bool playing = client_->isPlaying() || (client_->getState() == kClientStopping &&
                                                  client_->previousState() == kClientPlaying);
    MediaRecorder* recorder = client_->currentRecorder();
    const bool recording = recorder != nullptr && recorder->isRecording();
    return (playing ? kStatusPlaying : kStatusIdle) + (recording ? kStatusRecording : 0);
}

bool MediaViewer::QueueFinishedRequest(std::unique_ptr<FinishedRequest> request)
{
    // A null request is refused and nothing is queued.
    if (!request) {
        return false;
    }
    std::lock_guard lock(requestLock_);
    finishedRequests_.push_back(std::move(request));
    return true;
}

void MediaViewer::FireRequestAnswer()
{
    std::unique_ptr<FinishedRequest> request;
    {
        std::lock_guard lock(requestLock_);
        if (finishedRequests_.empty()) {
            return;
        }
        // Oldest first: requests are answered in the order they were queued.
        request = std::move(finishedRequests_.front());
        finishedRequests_.pop_front();
    }
    const Variant uid(request->uid);
    const Variant code(request->statusCode);
    // The answer is held as UTF-8 and widened for the event.
    const Variant body(platform::utf8::toWide(request->answer));
    events_.fireEvent(pavexa::kOnRequestResponsed, {&uid, &code, &body});
}

void MediaViewer::fireReconnect(int32_t transportType, bool forceMulticast)
{
    const Variant type(transportType);
    // The multicast flag goes out as a two-byte integer, 1 or 0.
    const Variant multicast = Variant::i2(forceMulticast ? 1 : 0);
    events_.fireEvent(pavexa::kOnReconnect, {&type, &multicast});
}

void MediaViewer::fireMediaInfo(const std::wstring& info)
{
    const Variant text(info);
    events_.fireEvent(pavexa::kOnMediaInfo, {&text});
}

void MediaViewer::fireNewImage()
{
    events_.fireEvent(pavexa::kOnNewImage, {});
}

void MediaViewer::fireNewVideoFrame(const uint8_t* picture, int32_t width, int32_t height,
                                    int32_t bitsPerPixel, int32_t format)
{
    // The host may read the picture during the call only.
    const Variant buffer = Variant::reference(const_cast<uint8_t*>(picture));
    const Variant widthArg(width);
    const Variant heightArg(height);
    const Variant depth(bitsPerPixel);
    const Variant formatArg(format);
    events_.fireEvent(pavexa::kOnNewVideoFrame, {&buffer, &widthArg, &heightArg, &depth, &formatArg});
}

void MediaViewer::fireNewAudioFrame(const WaveHeader& header)
{
    // A by-reference byte VARIANT designating the block's header (data pointer, byte count).
    const Variant buffer = Variant::reference(reinterpret_cast<uint8_t*>(const_cast<WaveHeader*>(&header)));
    events_.fireEvent(pavexa::kOnNewAudioFrame, {&buffer});
}

void MediaViewer::postMessage(int32_t level, std::wstring text)
{
    // Queued, not fired: the pump delivers it later as OnError on the GUI thread.
    client_->messages().post(level, std::move(text));
}

void MediaViewer::drawIdle(QPainter& painter, const QRect& bounds)
{
    if (client_->getState() == kClientPlaying) {
        // The video covers the window, unless the stream's pictures are lost.
        if (client_->pictureMissing()) {
            painter.fillRect(bounds, Qt::black);
            drawProblem(painter, bounds, kNoPicture);
        }
        return;
    }
    std::wstring file;
    // While the worker runs the control counts as connecting: its bitmap and the client's connect
    // problem are shown.
    const bool connecting = worker_.exists();
    {
        std::lock_guard lock(textLock_);
        file = connecting ? connectingBmp_ : backgroundBmp_;
    }
    // adjusted(0, 0, -1, -1) keeps the pen's outline inside the window: a 100x80 window draws from
    // (0,0) to (99,79).
    if (file.empty()) {
        painter.setBrush(kIdleGray);
        painter.drawRect(bounds.adjusted(0, 0, -1, -1));
    } else {
        // The window paints all of itself: the rim the picture leaves, and a picture that cannot be
        // loaded, would otherwise keep what was on the screen there before (another tile's frame).
        painter.fillRect(bounds, Qt::black);
        // The bitmap is loaded from its file on every paint.
        const QImage picture(QString::fromStdWString(file));
        if (!picture.isNull()) {
            painter.drawImage(QRect(bounds.left() + 1, bounds.top() + 1, bounds.right(), bounds.bottom()),
                              picture);
        }
    }
    if (connecting) {
        // The problem text overlays whichever picture was drawn above.
        drawProblem(painter, bounds, client_->connectProblem());
    }
}

void MediaViewer::drawProblem(QPainter& painter, const QRect& bounds, const std::wstring& problem)
{
    if (problem.empty()) {
        return;
    }
    // Below the middle, where the connecting picture leaves room, in a size the tile can take.
    QFont font = painter.font();
    font.setPixelSize(std::max(kProblemTextMinPixels, bounds.height() / kProblemTextLines));
    painter.setFont(font);
    painter.setPen(kProblemTextColour);
    // For a 240-pixel tile the text box starts 160 pixels down and is 80 pixels high.
    const QRect lowerThird(bounds.left(), bounds.top() + bounds.height() * 2 / 3, bounds.width(),
                           bounds.height() / 3);
    painter.drawText(lowerThird, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     QString::fromStdWString(problem));
}

void MediaViewer::onMouseButton(bool down, int32_t button, int32_t key, QPoint point)
{
    const Variant buttonArg(button);
    const Variant keyArg(key);
    const Variant x(point.x());
    const Variant y(point.y());
    events_.fireEvent(down ? pavexa::kOnMouseDown : pavexa::kOnMouseUp, {&buttonArg, &keyArg, &x, &y});
    // Every button fires MouseDown or MouseUp; only the left button goes on to the grab, click and
    // drag handling.
    if (button != 1) {
        return;
    }
    // While motion areas are drawn the window keeps the mouse, so a drag may leave it.
    if (ControlWindow* window = window_.data(); window != nullptr) {
        if (down && client_->motionAreasShown()) {
            window->grabMouse();
        } else if (!down && QWidget::mouseGrabber() == window) {
            window->releaseMouse();
        }
    }
    if (down) {
        // The press point is kept for OnClick and as the origin of the first pan step.
        pressPoint_ = point;
        leftButtonDown_ = true;
        dragged_ = false;
        return;
    }
    // A zoomed picture is dragged, not clicked.
    if (leftButtonDown_ && !client_->isZoomed()) {
        // OnClick carries where the button went down, not where it came up.
        const Variant pressX(pressPoint_.x());
        const Variant pressY(pressPoint_.y());
        events_.fireEvent(pavexa::kOnClick, {&pressX, &pressY});
    }
    std::lock_guard lock(windowLock_);
    // Only a drag, which set a cursor, restores it.
    if (dragged_ && window_) {
        window_->unsetCursor();
    }
    leftButtonDown_ = false;
    dragged_ = false;
}

void MediaViewer::onDrag(QPoint point)
{
    // Only a zoomed picture is panned, and only with the left button down.
    if (!leftButtonDown_ || !client_->isZoomed()) {
        return;
    }
    // Moving from (100,100) to (90,105) pans by (10,-5); the new point then becomes the origin, so
    // each step is relative to the last.
    const QPoint by = pressPoint_ - point;
    const bool panned = client_->pan(by.x(), by.y());
    pressPoint_ = point;
    dragged_ = true;
    std::lock_guard lock(windowLock_);
    if (window_) {
        // The open hand shows while a pan moves the picture, the arrow when the pan had no effect.
        window_->setCursor(panned ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
}

void MediaViewer::onDoubleClick(QPoint point)
{
    const Variant x(point.x());
    const Variant y(point.y());
    events_.fireEvent(pavexa::kOnDoubleClick, {&x, &y});
}

bool MediaViewer::onWheel(int32_t, int32_t delta, QPoint screenPoint)
{
    // The wheel counts only over the picture; elsewhere it is left unhandled.
    const QRect area = pictureArea();
    if (!area.contains(screenPoint)) {
        return false;
    }
    const QPoint at = screenPoint - area.topLeft();
    // Delta in notches: one 120-unit step zooms by 1, and a fine-grained delta under 120 rounds to
    // 0; the point is relative to the area's top-left.
    client_->zoom(delta / 120, at.x(), at.y());
    return true;
}

void MediaViewer::onGeometryChanged()
{
    client_->setBackground(false);
    repaint();
}

void MediaViewer::onContextMenu(QPoint screenPoint)
{
    HandleContextMenu(screenPoint);
}

// ---------------------------------------------------------------------------------------------
// Display colour depth

bool MediaViewer::EnsureTrueColorDisplay()
{
    // Held for the whole check and change, so controls in any process change the mode one at a
    // time.
    const DisplayModeLock lock(environment_.libraryName + L"_CHGSYSCOLORDEPTH");
    std::unique_ptr<DisplayModes> modes =
        environment_.makeDisplayModes ? environment_.makeDisplayModes() : nullptr;
    const std::optional<DisplayMode> current = modes ? modes->current() : std::nullopt;
    // Without a mode source or a screen, only a warning is posted, and the caller goes on.
    if (!current) {
        postMessage(kMessageWarning, kColorDepthFailure);
        return false;
    }
    // 24 bits or more already: nothing to change.
    if (current->bitsPerPixel >= 24) {
        return true;
    }
    // Takes the first listed mode with the same size and refresh rate and at least 24 bits;
    // reaching the list's end means no change.
    for (int32_t index = 0;; ++index) {
        const std::optional<DisplayMode> mode = modes->modeAt(index);
        if (!mode) {
            return false;
        }
        if (mode->width != current->width || mode->height != current->height ||
            mode->refreshRate != current->refreshRate || mode->bitsPerPixel < 24) {
            continue;
        }
        // Only the depth comes from the listed mode; size and refresh rate stay the current ones.
        DisplayMode wanted = *current;
        wanted.bitsPerPixel = mode->bitsPerPixel;
        switch (modes->apply(wanted)) {
        case kDisplayChangeSuccessful:
            return true;
        case kDisplayChangeRestart:
            // A change that needs a restart still counts as success, after telling the user.
            platform::ui::messageBox(nullptr, kRebootNeeded, environment_.libraryName.c_str(),
                                     platform::ui::MbOk);
            return true;
        default:
            postMessage(kMessageError, kColorDepthFailure);
            return false;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Helpers of the members

HRESULT MediaViewer::recordingMember(const std::function<bool()>& operation, VARIANT_BOOL* result)
{
    *result = client_->notifyingStatus(operation) ? VARIANT_TRUE : VARIANT_FALSE;
    // The member's result is VARIANT_TRUE when notifyingStatus returns true; the call itself
    // returns S_OK either way.
    return S_OK;
}

HRESULT MediaViewer::textOut(const std::wstring& text, BSTR* value)
{
    // An empty string is returned as a null BSTR, which COM treats as an empty string.
    if (text.empty()) {
        *value = nullptr;
        return S_OK;
    }
    *value = newBstr(text);
    // A failed allocation yields E_OUTOFMEMORY.
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
}
