#include "apps/station/liveview/main_form.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <cwchar>

#include "apps/station/core/accounts/lock_screen.h"
#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/app_use_case.h"
#include "apps/station/core/app/command_engine.h"
#include "apps/station/core/app/station_parts.h"
#include "apps/station/core/app/string_ids.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/core/config/displays.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/forms/image.h"
#include "apps/station/core/forms/image_button.h"
#include "apps/station/core/forms/image_toggle.h"
#include "apps/station/core/forms/pure_static.h"
#include "apps/station/core/logging/log_store.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/channel.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/liveview/drop_down_list.h"
#include "apps/station/liveview/joystick.h"
#include "apps/station/liveview/layouts.h"
#include "apps/station/liveview/main_form_ctrl_mao.h"
#include "apps/station/liveview/recorded_files.h"
#include "apps/station/liveview/toolbar_ids.h"
#include "apps/station/liveview/viewer.h"
#include "platform/base/clock.h"
#include "platform/base/keep_awake.h"
#include "platform/base/session_watch.h"
#include "platform/com/control_host.h"
#include "platform/ui/control_id.h"
#include "platform/ui/gui_dispatcher.h"

namespace KLV {

namespace {

// The smallest type a drop-down list's items are shown in.
constexpr int SmallestItemPixels = 9;

int widestItem(const QComboBox& box, const QFont& font)
{
    const QFontMetrics metrics(font);
    int widest = 0;
    for (int i = 0; i < box.count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(box.itemText(i)));
    return widest;
}

// A drop-down list of fixed items shows its widest item whole: in a smaller type, down to a
// readable size, when its box is narrow; its dropped list is always wide enough.
void fitItems(QComboBox& box)
{
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.rect = QRect(QPoint(), box.size());
    const int room =
        box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box).width();
    QFont font = box.font();
    for (int pixels = QFontInfo(font).pixelSize();
         widestItem(box, font) > room && pixels > SmallestItemPixels;)
        font.setPixelSize(--pixels);
    box.setFont(font);
    box.view()->setMinimumWidth(widestItem(box, font) + 2 * box.view()->frameWidth() +
                                box.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

MainForm* theMainForm = nullptr;
LiveViewTasks* theTasks = nullptr;
std::atomic<RecordedFiles*> theRecordedFiles{nullptr};

using namespace ToolbarButtonId;

constexpr int32_t VisibleChannelButtons = 13;
constexpr int32_t CaptionString = 128;
constexpr int32_t FirstSequenceString = 13;
constexpr int32_t SequenceIntervalString = 14;
constexpr int32_t TalkOffString = 180;
constexpr int StatusTextPixels = 11;

// A picture button of the toolbar and its tooltip (string id with its English text; 0: none).
struct ToolbarButton {
    int32_t id;
    const wchar_t* picture;
    int32_t tipId;
    const wchar_t* tip;
};

// In creation order after the exit button and the channel strip.
constexpr ToolbarButton toolbarButtons[] = {
    {StripBack, L"btn_move_ch_left", 0, nullptr},
    {StripForward, L"btn_move_ch_right", 0, nullptr},
    {1002, L"btn_vl1", 0, nullptr},
    {1003, L"btn_vl4", 0, nullptr},
    {1004, L"btn_vl6", 0, nullptr},
    {1005, L"btn_vl9", 0, nullptr},
    {1006, L"btn_vl13", 0, nullptr},
    {1008, L"btn_vl16", 0, nullptr},
    {1044, L"btn_vl36", 0, nullptr},
    {Playback, L"btn_play", 61500, L"Playback"},
    {1010, L"btn_record", 61501, L"Record"},
    {1012, L"btn_snapshot", 61502, L"Snapshot"},
    {1014, L"btn_rotate", 61503, L"Rotate"},
    {1016, L"btn_full_scr", 61504, L"FullScreen"},
    {1017, L"btn_lock", 61505, L"Lock"},
    {1019, L"btn_ch_src_cfg", 61506, L"Web Browser"},
    {1020, L"btn_app_cfg", 61507, L"Config"},
    {1021, L"btn_emap", 61508, L"eMap"},
    {Log, L"btn_ext_app", 61509, L"Log"},
    {1023, L"btn_move_cam_up", 61510, L"PT Up"},
    {1025, L"btn_move_cam_down", 61511, L"PT Down"},
    {1027, L"btn_move_cam_left", 61512, L"PT Left"},
    {1028, L"btn_move_cam_right", 61513, L"PT Right"},
    {1029, L"btn_move_cam_home", 61514, L"PT Home"},
    {1031, L"btn_move_cam_up_left", 0, nullptr},
    {1033, L"btn_move_cam_up_right", 0, nullptr},
    {1034, L"btn_move_cam_down_left", 0, nullptr},
    {1036, L"btn_move_cam_down_right", 0, nullptr},
    {1037, L"btn_zoom_in", 61515, L"PTZ Zoom In"},
    {1039, L"btn_zoom_out", 61516, L"PTZ Zoom Out"},
};
constexpr ToolbarButton exitButton{Exit, L"btn_exit", 61517, L"Shut down Dacro36"};
constexpr ToolbarButton soundToggle{Sound, L"btn_audio_toggle", 61518, L"Audio turn on / of"};
constexpr ToolbarButton minimiseButton{Minimise, L"btn_min", 61519, L"Minilize Dacro36"};
constexpr ToolbarButton ipFinderButton{IpFinder, L"btn_info", 61520, L"IP Finder"};

constexpr const wchar_t* barPictures[] = {L"bg_t1", L"bg_t2",  L"bg_tel", L"bg_b1",
                                          L"bg_b2", L"bg_bel", L"bg_r1",  L"bg_rel"};
constexpr int32_t FirstBarPicture = 1201;

std::wstring picturePath(const wchar_t* name)
{
    return L"./image/" + std::wstring(name) + L".gif";
}

} // namespace

MainForm* MainForm::getInstance()
{
    if (theMainForm == nullptr) {
        theMainForm = new MainForm;
        if (!theMainForm->create())
            theMainForm->setState(FormFailed);
    }
    return theMainForm;
}

MainForm* MainForm::instance()
{
    return theMainForm;
}

void MainForm::setLiveViewTasks(LiveViewTasks* tasks)
{
    theTasks = tasks;
}

void MainForm::setRecordedFiles(RecordedFiles* files)
{
    theRecordedFiles = files;
}

RecordedFiles* MainForm::recordedFiles()
{
    return theRecordedFiles;
}

SystemSources SystemSources::computer()
{
    return {platform::tickMs, platform::sysinfo::ProcessorLoad::readStat, queryMediaDisk};
}

MainForm::MainForm() : Form(DialogId, nullptr)
{
    theMainForm = this;
    setChannelViewers(this);
    setLayoutHost(this);
    setLiveViewSettings(this);
    CActiveObjectEngine::getInstance()->start();
    keepAwake_ = platform::KeepAwake::acquire("Zorvel", "live camera view");
    // Every warning and error makes the Log button blink; one hand-over at a time.
    setLogAlertHandler([this, guard = QPointer<QObject>(this)] {
        if (!logAlertPosted_.exchange(true))
            platform::ui::postToGui(guard, [this] {
                logAlertPosted_ = false;
                setLogAlert(true);
            });
    });
}

MainForm::~MainForm()
{
    setLogAlertHandler({});
    shutDownLiveView();
    MainFormCtrlMAO::release();
    for (ViewerLayout* layout : {static_cast<ViewerLayout*>(ViewerLayout1::getInstance()),
                                 static_cast<ViewerLayout*>(ViewerLayout4::getInstance()),
                                 static_cast<ViewerLayout*>(ViewerLayout6::getInstance()),
                                 static_cast<ViewerLayout*>(ViewerLayout9::getInstance()),
                                 static_cast<ViewerLayout*>(ViewerLayout13::getInstance()),
                                 static_cast<ViewerLayout*>(ViewerLayout16::getInstance()),
                                 static_cast<ViewerLayout*>(ViewerLayout36::getInstance())})
        layout->destroy();
    if (layoutHost() == this)
        setLayoutHost(nullptr);
    if (channelViewers() == this)
        setChannelViewers(nullptr);
    if (liveViewSettings() == this)
        setLiveViewSettings(nullptr);
    if (theMainForm == this)
        theMainForm = nullptr;
    if (RecordedFiles* files = recordedFiles())
        files->holdEventDatabase(false);
    keepAwake_.reset();
}

void MainForm::onInitDialog()
{
    if (RecordedFiles* files = recordedFiles())
        files->holdEventDatabase(true);
    setCaption(loadString(CaptionString).c_str());
    DisplayMonitorRecord display;
    AppConfig* config = AppConfig::getInstance();
    if (config != nullptr && config->getSelectedDisplay(&display))
        setGeometry(display.left, display.top, display.right - display.left, display.bottom - display.top);
    else
        resize(AppUseCase::MinDisplayWidth, AppUseCase::MinDisplayHeight);
    // The window covers the display itself: a window manager's frame would push its bottom rows
    // off the screen.
    setWindowFlag(Qt::FramelessWindowHint);
    show();

    createViewers();
    if (viewers_.empty()) {
        setState(FormFailed);
        return;
    }
    sessionWatch_ =
        platform::SessionWatch::start([this](platform::SessionChange change) { onSessionChange(change); });
    createControls();

    if (ViewerLayout* configured = getViewerLayout(config != nullptr ? config->getViewerLayout() : 0))
        layout_ = configured;
    getLayout()->arrange(viewMode_, viewers_.front());
    selectViewer(viewers_.front());

    if (getChannelRegistry().isEmpty() && !loadAllChannels(nullptr)) {
        setState(FormFailed);
        return;
    }
    AppUseCase* useCase = AppUseCase::getInstance();
    useCase->applyFreeSpaceLimit();
    useCase->applyArchiveOverwritable();
    useCase->applyPlayKeyFrameOnly();
    useCase->applyRenderFPSFactor();
    useCase->applyJoystickPort();
    for (Viewer* viewer : viewers_)
        viewer->applyChannel(getChannel(viewer->getNumber()));
    if (theTasks != nullptr && !theTasks->start()) {
        setState(FormFailed);
        return;
    }
    for (Viewer* viewer : viewers_) {
        if (!viewer->getHost().empty())
            viewer->connect();
    }
    setTimer(StatusTimer, 1000);
}

void MainForm::createViewers()
{
    for (int32_t number = 1; number <= ViewerCount; ++number) {
        Viewer* viewer = Viewer::createControl(number, this);
        if (viewer == nullptr)
            continue;
        viewer->SetBackgroundBMP(L"./image/background.bmp");
        viewer->SetConnectingBMP(L"./image/connecting.bmp");
        viewer->hostedControl()->connectEvents(Viewer::EventInterface, makeEventSink());
        viewers_.push_back(viewer);
    }
}

void MainForm::createControls()
{
    const auto addButton = [this](const ToolbarButton& entry, bool visible) {
        const ControlRect r = getControlRect(entry.id);
        ImageButton* button =
            entry.id == Sound ? ImageToggle::create(entry.id, ButtonNormal, r.x, r.y, r.width, r.height, this,
                                                    picturePath(entry.picture).c_str(), visible, true)
                              : ImageButton::create(entry.id, ButtonNormal, r.x, r.y, r.width, r.height, this,
                                                    picturePath(entry.picture).c_str(), visible);
        if (button == nullptr)
            return static_cast<ImageButton*>(nullptr);
        button->setAgent(MainFormCtrlMAO::getInstance());
        if (entry.tip != nullptr) {
            const std::wstring tip = loadString(entry.tipId);
            button->setToolTip(QString::fromStdWString(tip.empty() ? entry.tip : tip));
        }
        buttons_[entry.id] = button;
        return button;
    };

    addButton(exitButton, true);
    for (int32_t k = 0; k < ViewerCount; ++k) {
        const std::wstring name = L"btn_" + std::to_wstring(k + 1);
        channelButtons_[k] =
            addButton({FirstChannel + k, name.c_str(), 0, nullptr}, k < VisibleChannelButtons);
    }
    for (const ToolbarButton& entry : toolbarButtons)
        addButton(entry, true);
    addButton(soundToggle, true);
    addButton(minimiseButton, true);

    for (int32_t i = 0; i < int32_t(std::size(barPictures)); ++i) {
        const int32_t id = FirstBarPicture + i;
        Image* picture = Image::create(id);
        if (picture == nullptr)
            continue;
        const ControlRect r = getControlRect(id);
        picture->load(picturePath(barPictures[i]).c_str(), ImageFileGif);
        picture->setDrawRect(r.x, r.y, r.width, r.height);
        pictures_[id] = picture;
    }

    const auto placeControl = [this](QWidget* widget, int32_t id) {
        const ControlRect r = getControlRect(id);
        // A drop-down list's rectangle holds its dropped list too; the closed list is one line.
        const bool dropDown = qobject_cast<QComboBox*>(widget) != nullptr;
        widget->setGeometry(r.x, r.y, r.width,
                            dropDown ? std::min(r.height, widget->sizeHint().height()) : r.height);
        platform::ui::setControlId(widget, id);
        widget->show();
    };
    // The status texts stand in light type on the dark top bar; the date, time and load fit the
    // line's 300 pixels in a small type.
    QPalette statusPalette = palette();
    statusPalette.setColor(QPalette::WindowText, Qt::white);
    QFont statusFont = font();
    statusFont.setPixelSize(StatusTextPixels);
    statusText_ = new CPureStatic(this);
    statusText_->setFont(statusFont);
    statusText_->setPalette(statusPalette);
    placeControl(statusText_, StatusText);
    diskUsage_ = new QProgressBar(this);
    diskUsage_->setRange(0, 100);
    diskUsage_->setValue(0);
    placeControl(diskUsage_, DiskUsage);
    ptzSpeed_ = new QSlider(Qt::Horizontal, this);
    ptzSpeed_->setRange(4, 50);
    ptzSpeed_->setValue(20);
    placeControl(ptzSpeed_, PtzSpeed);
    freeSpaceText_ = new CPureStatic(this);
    freeSpaceText_->setPalette(statusPalette);
    placeControl(freeSpaceText_, FreeSpaceText);
    addButton(ipFinderButton, true);
    talkButton_ = new QPushButton(QString::fromStdWString(loadString(TalkOffString)), this);
    placeControl(talkButton_, TalkButton);
    QObject::connect(talkButton_, &QPushButton::clicked, [this] { toggleTalkBack(); });
    audioGroups_ = new DropDownList(this);
    audioGroups_->setDropDownHandler([this] { fillAudioGroups(); });
    placeControl(audioGroups_, AudioGroupList);
    sequence_ = new QComboBox(this);
    sequence_->addItem(QString::fromStdWString(loadString(FirstSequenceString)));
    const std::wstring format = loadString(SequenceIntervalString);
    for (int seconds = 5; seconds <= 30; seconds += 5) {
        wchar_t item[64];
        std::swprintf(item, std::size(item), format.c_str(), seconds);
        sequence_->addItem(QString::fromWCharArray(item));
    }
    sequence_->setCurrentIndex(0);
    placeControl(sequence_, SequenceList);
    fitItems(*sequence_);
    QObject::connect(sequence_, &QComboBox::currentIndexChanged, [this] { onSequenceSelected(); });
}

void MainForm::destroyControls()
{
    for (auto& [id, button] : buttons_)
        button->destroy();
    buttons_.clear();
    channelButtons_.fill(nullptr);
    for (auto& [id, picture] : pictures_)
        picture->release();
    pictures_.clear();
    for (QWidget* widget : std::initializer_list<QWidget*>{statusText_, diskUsage_, ptzSpeed_, freeSpaceText_,
                                                           talkButton_, audioGroups_, sequence_})
        delete widget;
    statusText_ = nullptr;
    diskUsage_ = nullptr;
    ptzSpeed_ = nullptr;
    freeSpaceText_ = nullptr;
    talkButton_ = nullptr;
    audioGroups_ = nullptr;
    sequence_ = nullptr;
}

void MainForm::placeChannelStrip()
{
    for (int32_t k = 0; k < ViewerCount; ++k) {
        ImageButton* button = channelButtons_[strip_.channelAt(k) - 1];
        if (button == nullptr)
            continue;
        const ControlRect r = getControlRect(FirstChannel + k);
        button->setRect(r.x, r.y, r.width, r.height);
        if (k < VisibleChannelButtons)
            button->show();
        else
            button->hide();
    }
}

void MainForm::setToolbarVisible(bool visible)
{
    for (auto& [id, button] : buttons_)
        visible ? button->show() : button->hide();
    for (QWidget* widget : std::initializer_list<QWidget*>{statusText_, diskUsage_, ptzSpeed_, freeSpaceText_,
                                                           talkButton_, audioGroups_, sequence_}) {
        if (widget != nullptr)
            widget->setVisible(visible);
    }
}

Viewer* MainForm::getViewer(int32_t number) const
{
    if (shuttingDown_ || number < 1 || number > ViewerCount)
        return nullptr;
    for (Viewer* viewer : viewers_) {
        if (viewer->getNumber() == number)
            return viewer;
    }
    return nullptr;
}

Viewer* MainForm::getViewerOfChannel(const Channel* channel) const
{
    return channel != nullptr ? getViewer(channel->getNumber()) : nullptr;
}

std::vector<Viewer*> MainForm::getViewers() const
{
    return shuttingDown_ ? std::vector<Viewer*>() : viewers_;
}

int32_t MainForm::indexOfViewer(const Viewer* viewer) const
{
    if (viewer == nullptr || shuttingDown_)
        return -1;
    for (size_t i = 0; i < viewers_.size(); ++i) {
        if (viewers_[i] == viewer)
            return int32_t(i);
    }
    return -1;
}

Viewer* MainForm::getCurrentViewer() const
{
    return shuttingDown_ ? nullptr : current_;
}

Viewer* MainForm::selectViewer(Viewer* viewer)
{
    if (viewer == nullptr || shuttingDown_)
        return getCurrentViewer();
    current_ = viewer;
    if (!getLayout()->isSequence())
        getLayout()->arrange(viewMode_, viewer);
    viewer->focus();
    if (auto* toggle = dynamic_cast<ImageToggle*>(buttons_.count(Sound) ? buttons_.at(Sound) : nullptr))
        toggle->setOn(viewer->GetMute());
    if (viewer->getBank() != AppObject::getViewerBank())
        AppObject::setViewerBank(viewer->getBank());
    update();
    return current_;
}

ViewerLayout* MainForm::getLayout() const
{
    return layout_ != nullptr ? layout_ : ViewerLayout36::getInstance();
}

void MainForm::setLayout(ViewerLayout* layout)
{
    if (layout != nullptr)
        layout_ = layout;
}

void MainForm::setViewMode(int32_t mode)
{
    if (mode == viewMode_)
        return;
    if (mode == ViewerMode::Normal) {
        setToolbarVisible(true);
        placeChannelStrip();
    } else if (!buttons_.empty()) {
        setToolbarVisible(false);
    }
    viewMode_ = mode;
    getLayout()->setSequence(false);
    getLayout()->arrange(viewMode_, current_);
    onSequenceSelected();
    update();
}

ControlRect MainForm::getControlRect(int32_t id) const
{
    const LayoutSettings settings = configuredLayoutSettings();
    return KLV::getControlRect(id, settings.displayWidth, settings.displayHeight);
}

int32_t MainForm::getPtzSpeed() const
{
    return ptzSpeed_ != nullptr ? ptzSpeed_->value() : 20;
}

void MainForm::setLogAlert(bool on)
{
    if (const auto found = buttons_.find(Log); found != buttons_.end())
        found->second->setState(on ? ButtonAlert : ButtonNormal);
}

std::vector<LayoutViewer*> MainForm::layoutViewers()
{
    std::vector<LayoutViewer*> viewers;
    for (Viewer* viewer : getViewers())
        viewers.push_back(viewer);
    return viewers;
}

LayoutViewer* MainForm::currentLayoutViewer()
{
    return getCurrentViewer();
}

LayoutSettings MainForm::layoutSettings()
{
    return configuredLayoutSettings();
}

ChannelViewer* MainForm::viewerOfChannel(int32_t channelNumber)
{
    return getViewer(channelNumber);
}

bool MainForm::setViewerFreeSpaceLimit(int32_t number, int32_t megabytes)
{
    Viewer* viewer = getViewer(number);
    return viewer != nullptr && viewer->SetFreeSpaceLimit(megabytes);
}

bool MainForm::setViewerFreeSpaceRecycle(int32_t number, bool on)
{
    Viewer* viewer = getViewer(number);
    return viewer != nullptr && viewer->SetFreeSpaceRecycle(on);
}

bool MainForm::setChannelFolders(int32_t number, const std::wstring& videoFolder,
                                 const std::wstring& snapshotFolder)
{
    Channel* channel = getChannel(number);
    if (channel != nullptr) {
        channel->setMediaFilePath(videoFolder.c_str());
        channel->setSnapshotFilePath(snapshotFolder.c_str());
    }
    Viewer* viewer = getViewer(number);
    if (viewer == nullptr)
        return false;
    viewer->SetMediaFilePath(videoFolder.c_str());
    viewer->SetSnapshotFilePath(snapshotFolder.c_str());
    return true;
}

bool MainForm::setViewerKeyFramesOnly(int32_t number, bool keyFramesOnly)
{
    Viewer* viewer = getViewer(number);
    return viewer != nullptr && viewer->ControlDecoding(keyFramesOnly ? ViewerLayout::DecodeKeyFramesOnly
                                                                      : ViewerLayout::DecodeAllFrames,
                                                        0);
}

bool MainForm::setViewerRenderFPSFactor(int32_t number, int32_t factor)
{
    Viewer* viewer = getViewer(number);
    return viewer != nullptr && viewer->SetRenderFPSFactor(factor);
}

int32_t MainForm::currentViewerNumber()
{
    const Viewer* current = getCurrentViewer();
    return current != nullptr ? current->getNumber() : 0;
}

void MainForm::setSystemSources(SystemSources sources)
{
    sources_ = std::move(sources);
}

void MainForm::onCancel()
{
    setViewMode(ViewerMode::Normal);
    update();
}

void MainForm::onTimer(int id)
{
    if (id == StatusTimer)
        onStatusTimer();
}

void MainForm::setJoystick(bool enabled, int32_t portChoice)
{
    if (joystickOpen_) {
        destroyJoystick();
        joystickOpen_ = false;
    }
    if (enabled) {
        createJoystick(this, portChoice);
        joystickOpen_ = true;
    }
}

void MainForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (viewMode_ == ViewerMode::Normal) {
        const int l = 0, t = 0, r = width(), b = height();
        const QColor shadow = palette().color(QPalette::Shadow);
        const auto strip = [&](int left, int top, int right, int bottom) {
            painter.fillRect(QRect(left, top, right - left, bottom - top), shadow);
        };
        strip(l, t + 40, r - 112, t + 42);
        strip(r - 116, t + 40, r - 108, b - 40);
        strip(l, b - 46, r - 108, b - 38);
        strip(l, t + 40, 4, b - 38);
        for (auto& [id, picture] : pictures_)
            drawImage(&painter, picture);
    }
    for (const LayoutFrame& frame : frames_.frames()) {
        QPen pen(frame.white ? Qt::white : Qt::black, frame.penWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.x, frame.y, frame.width, frame.height);
    }
}

void MainForm::showEvent(QShowEvent* event)
{
    Form::showEvent(event);
    update();
}

void MainForm::closeEvent(QCloseEvent* event)
{
    event->ignore();
    // Only the unlock password ends a lock; the window manager's close of this window must not.
    if (!LockForm::isLocked())
        exitSession();
}

void MainForm::exitSession()
{
    if (!shutDown_) {
        // The lines of the viewers' events come first.
        sinkLog_.end();
        logInfo("%s", toUtf8(loadString(StringId::SystemShutdown)).c_str());
        LogDAO::getInstance()->save();
        if (AppObject* app = AppObject::getInstance()) {
            app->getPlaybackWindow().hide();
            app->getAppCfgForm().hide();
            app->getEMapWindow().hide();
        }
        hide();
        shutDownLiveView();
        // The recordings closed meanwhile wait in the engine: destroying it runs their commands.
        CActiveObjectEngine::getInstance()->stop();
        CActiveObjectEngine::destroyInstance();
    }
    endModal(platform::ui::IdOk);
}

void MainForm::shutDownLiveView()
{
    if (shutDown_)
        return;
    shutDown_ = true;
    sessionWatch_.reset();
    stopTimer(StatusTimer);
    setJoystick(false, 0);
    if (talkBack_ != nullptr) {
        setTalkBack(false, {});
        talkBack_.reset();
    }
    moveWorker_.end();
    sinkLog_.end();
    // The recording tasks call viewers: they are stopped and awaited before any viewer goes.
    if (theTasks != nullptr)
        theTasks->stopAndWait();
    stopRecordingsAndAwaitHandOver();
    shuttingDown_ = true;
    current_ = nullptr;
    mutedViewer_ = nullptr;
    for (Viewer* viewer : viewers_) {
        viewer->StopRecord();
        viewer->Stop();
    }
    for (Viewer* viewer : viewers_)
        viewer->destroy();
    viewers_.clear();
    destroyControls();
}

void MainForm::stopRecordingsAndAwaitHandOver()
{
    std::vector<Viewer*> recording;
    for (Viewer* viewer : viewers_) {
        if (viewer->isRecording())
            recording.push_back(viewer);
    }
    std::unique_lock lock(handOverLock_);
    for (Viewer* viewer : recording)
        awaitedRecordings_.insert(Viewer::ControlIdBase + viewer->getNumber());
    lock.unlock();
    for (Viewer* viewer : recording) {
        if (!viewer->StopRecord()) {
            lock.lock();
            awaitedRecordings_.erase(Viewer::ControlIdBase + viewer->getNumber());
            lock.unlock();
        }
    }
    // Each control hands its closed file over from its one-second worker.
    lock.lock();
    handedOver_.wait_for(lock, std::chrono::milliseconds(RecordingHandOverWaitMs),
                         [this] { return awaitedRecordings_.empty(); });
    awaitedRecordings_.clear();
}

void MainForm::muteCurrentViewer()
{
    Viewer* viewer = getCurrentViewer();
    if (viewer == nullptr)
        return;
    mutedViewer_ = viewer;
    mutedHadSound_ = viewer->GetMute();
    viewer->SetMute(false);
}

void MainForm::restoreMutedViewer()
{
    mutedViewer_->SetMute(mutedViewer_->isAudioOn());
    mutedViewer_ = nullptr;
}

void MainForm::reconnectAfterSessionChange(bool reconnect)
{
    destroyControls();
    createControls();
    if (viewMode_ != ViewerMode::Normal)
        setToolbarVisible(false);
    if (!reconnect)
        return;
    for (Viewer* viewer : getViewers()) {
        viewer->Stop();
        viewer->connect();
    }
}

void MainForm::onSessionChange(platform::SessionChange change)
{
    using platform::SessionChange;
    AppConfig* config = AppConfig::getInstance();
    switch (change) {
    case SessionChange::ConsoleConnect:
        if (mutedViewer_ != nullptr && mutedHadSound_) {
            restoreMutedViewer();
            consoleDisconnected_ = false;
        }
        if (config != nullptr)
            config->enumerateDisplays();
        showMaximized();
        reconnectAfterSessionChange(remoteSession_);
        remoteSession_ = false;
        break;
    case SessionChange::ConsoleDisconnect:
        consoleDisconnected_ = true;
        muteCurrentViewer();
        break;
    case SessionChange::RemoteConnect:
        if (AppObject* app = AppObject::getInstance())
            app->getAppUseCase()->checkDisplayRequirement();
        if (config != nullptr)
            config->enumerateDisplays();
        showMaximized();
        reconnectAfterSessionChange(true);
        remoteSession_ = true;
        break;
    case SessionChange::RemoteDisconnect:
        remoteSession_ = true;
        break;
    case SessionChange::SessionLock:
        muteCurrentViewer();
        break;
    case SessionChange::SessionUnlock:
        if (mutedViewer_ != nullptr && mutedHadSound_ && !consoleDisconnected_)
            restoreMutedViewer();
        break;
    }
    update();
}

} // namespace KLV
