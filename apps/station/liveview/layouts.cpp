#include "apps/station/liveview/layouts.h"

#include "apps/station/core/config/app_config.h"
#include "apps/station/liveview/layout_host.h"

namespace KLV {
namespace {

using enum LayoutGroup;
using enum SelectedPlacement;

LayoutHost* host = nullptr;

} // namespace

ViewerLayout1::ViewerLayout1() : SingletonLayout({1, 1, 1, FromSelected, FillCell, false}) {}
ViewerLayout4::ViewerLayout4() : SingletonLayout({4, 2, 2, AlignedBlock, SelectionFrame, false}) {}
ViewerLayout6::ViewerLayout6() : SingletonLayout({6, 3, 3, FromSelected, BigCell, false}) {}
ViewerLayout9::ViewerLayout9() : SingletonLayout({9, 3, 3, AlignedBlock, SelectionFrame, false}) {}
ViewerLayout13::ViewerLayout13() : SingletonLayout({13, 4, 4, FromSelected, BigCell, false}) {}
ViewerLayout16::ViewerLayout16() : SingletonLayout({16, 4, 4, AlignedBlock, SelectionFrame, true}) {}
ViewerLayout36::ViewerLayout36() : SingletonLayout({36, 6, 6, AlignedBlock, SelectionFrame, true}) {}

ViewerLayout* getViewerLayout(int32_t count)
{
    switch (count) {
    case 1:
        return ViewerLayout1::getInstance();
    case 4:
        return ViewerLayout4::getInstance();
    case 6:
        return ViewerLayout6::getInstance();
    case 9:
        return ViewerLayout9::getInstance();
    case 13:
        return ViewerLayout13::getInstance();
    case 16:
        return ViewerLayout16::getInstance();
    case 36:
        return ViewerLayout36::getInstance();
    default:
        return nullptr;
    }
}

void setLayoutHost(LayoutHost* layoutHost)
{
    host = layoutHost;
}
LayoutHost* layoutHost()
{
    return host;
}

LayoutSettings configuredLayoutSettings()
{
    LayoutSettings settings;
    AppConfig* config = AppConfig::getInstance();
    if (config == nullptr)
        return settings;
    DisplayMonitorRecord display;
    if (config->getSelectedDisplay(&display)) {
        settings.displayWidth = display.width();
        settings.displayHeight = display.height();
    }
    settings.playKeyFrameOnly = config->decodesKeyFramesOnly();
    settings.renderFPSFactor = config->getRenderFPSFactor();
    return settings;
}

} // namespace KLV
