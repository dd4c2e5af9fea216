/*
 * Routes presses and releases on the main window's toolbar buttons to camera requests and form
 * actions, by control id. A press starts zooming or switches sound. A release is matched in a
 * fixed order: the layout table, then the PTZ table, then the channel-button range, then the
 * general commands, and only if none of those takes the id, the administrator commands. The single
 * agent lives in a file-scope pointer that getInstance creates and release deletes. Zoom starts on
 * the press, and the release sends the zoom stop request, so holding the button keeps zooming
 * until it is let go.
 */
#include "apps/station/liveview/main_form_ctrl_mao.h"

#include <cwchar>
#include <iterator>

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/app/outside_program.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/camera_web_page.h"
#include "apps/station/liveview/layouts.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/toolbar_ids.h"
#include "apps/station/liveview/viewer.h"

namespace KLV {

namespace {

using namespace ToolbarButtonId;

// Set by getInstance and cleared by release, so a getInstance after release builds a new agent.
MainFormCtrlMAO* theAgent = nullptr;

// Both strip scroll calls use this value, so back and forward move the channel buttons by the same
// amount.
constexpr int32_t StripStep = 12;
constexpr int32_t NoRotation = 0;
constexpr int32_t UpsideDown = 180;

struct LayoutButton {
    int32_t id;
    int32_t viewers;
};
// A released id found here arranges that many viewers; ids in no table fall through to the PTZ
// table and later checks.
constexpr LayoutButton layoutButtons[] = {{Layout1, 1},   {Layout4, 4},   {Layout6, 6},  {Layout9, 9},
                                          {Layout13, 13}, {Layout16, 16}, {Layout36, 36}};

struct PtzButton {
    int32_t id;
    const wchar_t* move;
};
// Each move word goes into the ptz.cgi move request, together with the form's current PTZ speed.
constexpr PtzButton ptzButtons[] = {
    {PtzUp, L"up"}, {PtzDown, L"down"}, {PtzLeft, L"left"}, {PtzRight, L"right"}, {PtzHome, L"home"},
};

// The press sends one of the two zoom requests, and the release of either button sends the stop
// request.
constexpr const wchar_t* ZoomInRequest = L"/ptz.cgi?rzoom=4&speed=4";
constexpr const wchar_t* ZoomOutRequest = L"/ptz.cgi?rzoom=-4&speed=4";
constexpr const wchar_t* ZoomStopRequest = L"/ptz.cgi?rzoom=0";

bool isAdministrator()
{
    const AppObject* app = AppObject::getInstance();
    return app != nullptr && app->isAdministrator();
}

// A camera request through the current viewer's control; the answer is not used.
void requestCamera(MainForm& form, const wchar_t* uri)
{
    // With no current viewer the request is dropped without a trace.
    if (Viewer* viewer = form.getCurrentViewer())
        viewer->RequestService(uri, L"");
}

void movePtz(MainForm& form, const wchar_t* move)
{
    // The longest request, "/ptz.cgi?move=right&speed=" plus an int of at most 11 characters, is
    // 37 characters, well inside 64.
    wchar_t uri[64];
    std::swprintf(uri, std::size(uri), L"/ptz.cgi?move=%ls&speed=%d", move, form.getPtzSpeed());
    requestCamera(form, uri);
}

void arrangeLayout(MainForm& form, int32_t viewers)
{
    ViewerLayout* layout = getViewerLayout(viewers);
    // The layout is arranged for the current view mode around the current viewer.
    layout->arrange(form.getViewMode(), form.getCurrentViewer());
    // The one-viewer layout skips form.update(); every other count calls it.
    form.onSequenceSelected();
    if (viewers != 1)
        form.update();
}

void rotate(Viewer& viewer)
{
    // Only a rotation of exactly 0 becomes 180; any other value, for example 90 or 180, goes back
    // to 0.
    viewer.SetRotation(viewer.GetRotation() == NoRotation ? UpsideDown : NoRotation);
}

void toggleSound(Viewer& viewer)
{
    // Both setters get the negation of the value GetMute returned.
    const bool soundOn = viewer.GetMute();
    viewer.SetMute(!soundOn);
    viewer.setAudioOn(!soundOn);
}

void openWebPage(MainForm& form, const Viewer& viewer)
{
    // An empty result means the host or the HTTP port is not valid; that is logged with the
    // channel number and no page opens.
    const std::optional<std::string> address =
        cameraWebAddress(viewer.getHost(), viewer.getPort(Viewer::HttpPortIndex));
    if (!address) {
        logWarn("channel[%d] the camera's web page is not opened: host \"%s\" or port %d is not valid",
                viewer.getNumber(), toUtf8(viewer.getHost()).c_str(), viewer.getPort(Viewer::HttpPortIndex));
        return;
    }
    openForOperator(&form, *address);
}

void selectChannelButton(MainForm& form, int32_t id)
{
    const std::vector<Viewer*> viewers = form.getViewers();
    // The bank selects a block of ViewerCount viewers and the button's offset from FirstChannel
    // picks one inside it; for example, bank 2 and the third button give 2 * ViewerCount + 2.
    // Positions past the end of the list are ignored.
    const size_t position =
        size_t(AppObject::getViewerBank()) * MainForm::ViewerCount + size_t(id - FirstChannel);
    if (position < viewers.size())
        form.selectViewer(viewers[position]);
}

// The commands for everyone.
bool runCommand(MainForm& form, int32_t id)
{
    // Returns true for every id it handles, including the zoom ids, so those never reach the
    // administrator commands.
    AppObject* app = AppObject::getInstance();
    Viewer* current = form.getCurrentViewer();
    switch (id) {
    case Exit:
        form.confirmExit();
        return true;
    case Record:
        form.toggleRecording();
        return true;
    case Snapshot:
        if (current != nullptr)
            current->takeSnapshot();
        return true;
    case Rotate:
        if (current != nullptr)
            rotate(*current);
        return true;
    case FullScreen:
        form.setViewMode(form.getViewMode() == ViewerMode::Normal ? ViewerMode::FullScreen
                                                                  : ViewerMode::Normal);
        return true;
    case Lock:
        if (app != nullptr)
            app->showLockForm();
        return true;
    case Log:
        if (app != nullptr)
            app->getAppCfgForm().showLogPage();
        return true;
    // A release of either zoom button stops the zoom that onLButtonDown started.
    case ZoomIn:
    case ZoomOut:
        requestCamera(form, ZoomStopRequest);
        return true;
    case Playback:
        if (app != nullptr)
            app->getPlaybackWindow().showCentred();
        return true;
    case Minimise:
        form.showMinimized();
        return true;
    case StripBack:
        form.scrollChannelButtonsLeft(StripStep);
        return true;
    case StripForward:
        form.scrollChannelButtonsRight(StripStep);
        return true;
    default:
        return false;
    }
}

// The commands for the administrator; nothing for anyone else.
void runAdministratorCommand(MainForm& form, int32_t id)
{
    AppObject* app = AppObject::getInstance();
    // Nothing runs without the application object or for a user who is not the administrator; the
    // switch can then use app without checks.
    if (app == nullptr || !isAdministrator())
        return;
    Viewer* current = form.getCurrentViewer();
    switch (id) {
    case WebPage:
        if (current != nullptr)
            openWebPage(form, *current);
        break;
    case Configuration:
        if (current != nullptr)
            app->getAppCfgForm().showChannelPage(current->getNumber());
        break;
    case EMap:
        app->getEMapWindow().showOnTop();
        break;
    case IpFinder:
        app->getIpFinder().show(&form);
        break;
    default:
        break;
    }
}

} // namespace

MainFormCtrlMAO* MainFormCtrlMAO::getInstance()
{
    // Created on the first call; later calls return the same object until release.
    if (theAgent == nullptr)
        theAgent = new MainFormCtrlMAO;
    return theAgent;
}

bool MainFormCtrlMAO::release()
{
    // Deleting a null pointer does nothing, so a second release is harmless and still returns
    // true.
    delete theAgent;
    theAgent = nullptr;
    return true;
}

bool MainFormCtrlMAO::onLButtonDown(UIControl* control, uint32_t, int32_t, int32_t)
{
    MainForm* form = MainForm::instance();
    // The event is reported as handled even when there is no form or control.
    if (form == nullptr || control == nullptr)
        return true;
    switch (control->getId()) {
    case ZoomIn:
        requestCamera(*form, ZoomInRequest);
        break;
    case ZoomOut:
        requestCamera(*form, ZoomOutRequest);
        break;
    case Sound:
        if (Viewer* current = form->getCurrentViewer())
            toggleSound(*current);
        break;
    default:
        break;
    }
    return true;
}

bool MainFormCtrlMAO::onLButtonUp(UIControl* control, uint32_t, int32_t, int32_t)
{
    MainForm* form = MainForm::instance();
    if (form == nullptr || control == nullptr)
        return true;
    const int32_t id = control->getId();
    // The layout ids are checked first, so an id that was also in a later table would only ever
    // arrange a layout.
    for (const LayoutButton& button : layoutButtons) {
        if (button.id == id) {
            arrangeLayout(*form, button.viewers);
            return true;
        }
    }
    for (const PtzButton& button : ptzButtons) {
        if (button.id == id) {
            movePtz(*form, button.move);
            return true;
        }
    }
    // Both ends are inclusive: FirstChannel and LastChannel are channel buttons.
    if (id >= FirstChannel && id <= LastChannel) {
        selectChannelButton(*form, id);
        return true;
    }
    // Only ids that runCommand does not know are tried as administrator commands.
    if (!runCommand(*form, id))
        runAdministratorCommand(*form, id);
    return true;
}

} // namespace KLV
