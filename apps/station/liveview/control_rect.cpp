#include "apps/station/liveview/control_rect.h"

#include <algorithm>
#include <optional>

namespace KLV {
namespace {

constexpr int32_t DesignWidth = 1024;
constexpr int32_t DesignHeight = 768;

struct Placement {
    ControlRect rect;
    bool shifted;
};

ControlRect edges(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return {left, top, right - left, bottom - top};
}

// The base rectangle of an id and whether the bars and the tool column shift it.
std::optional<Placement> basePlacement(int32_t id, int32_t extraWidth, int32_t extraHeight,
                                       int32_t displayHeight)
{
    const int32_t W = extraWidth;
    const int32_t H = extraHeight;
    // Below 1024 pixels the tool column is full: the talk button, the group list and the slider
    // stand in the top bar right of the logo's title, and the sequence list, as wide as its
    // texts need, in the free left part of the bottom bar beside the layout buttons.
    const bool talkControlsInToolColumn = displayHeight >= 1024;
    if (id >= 1701 && id <= 1736)
        return Placement{{472 + 31 * (id - 1701), H + 728, 31, 40}, false};
    switch (id) {
    case 104:
        return Placement{edges(280, 13, 580, 32), true};
    case 106:
        return Placement{edges(580, 15, 755, 33), false};
    case 108:
        return Placement{displayHeight <= DesignHeight ? edges(224, 7, 276, 32)
                                                       : edges(W + 920, H + 536, W + 1008, H + 561),
                         false};
    case 109:
        return Placement{edges(760, 15, 890, 35), false};
    case 110:
        return Placement{talkControlsInToolColumn ? edges(W + 915, H + 476, W + 1015, H + 501)
                                                  : edges(96, 7, 166, 32),
                         false};
    case 111:
        return Placement{talkControlsInToolColumn ? edges(W + 915, H + 506, W + 1015, H + 631)
                                                  : edges(168, 7, 218, 132),
                         false};
    case 112:
        return talkControlsInToolColumn ? Placement{edges(W + 915, H + 446, W + 1015, H + 571), false}
                                        : Placement{edges(10, 734, 170, 859), true};
    case 1001:
        return Placement{{912, 718, 56, 49}, true};
    case 1002:
        return Placement{{178, 728, 38, 40}, true};
    case 1003:
        return Placement{{216, 728, 38, 40}, true};
    case 1004:
        return Placement{{254, 728, 38, 40}, true};
    case 1005:
        return Placement{{292, 728, 38, 40}, true};
    case 1006:
        return Placement{{330, 728, 38, 40}, true};
    case 1008:
        return Placement{{368, 728, 38, 40}, true};
    case 1044:
        return Placement{{406, 728, 38, 40}, true};
    case 1010:
        return Placement{{912, 70, 112, 55}, true};
    case 1012:
        return Placement{{912, 125, 112, 55}, true};
    case 1014:
        return Placement{{912, 180, 112, 55}, true};
    case 1016:
        return Placement{{912, 235, 112, 55}, true};
    case 1017:
        return Placement{{912, 290, 112, 55}, true};
    case 1019:
        return Placement{{912, 345, 112, 55}, true};
    case 1020:
        return Placement{{912, 400, 112, 55}, true};
    case 1021:
        return Placement{{912, 455, 112, 55}, true};
    case 1022:
        return Placement{{912, 510, 112, 55}, true};
    case 1042:
        return Placement{{912, 15, 112, 55}, true};
    case 1023:
        return Placement{{951, 566, 38, 37}, true};
    case 1025:
        return Placement{{951, 636, 38, 34}, true};
    case 1027:
        return Placement{{912, 602, 39, 34}, true};
    case 1028:
        return Placement{{989, 602, 35, 34}, true};
    case 1029:
        return Placement{{951, 602, 38, 34}, true};
    case 1031:
        return Placement{{912, 566, 39, 36}, true};
    case 1033:
        return Placement{{989, 566, 35, 36}, true};
    case 1034:
        return Placement{{912, 636, 39, 34}, true};
    case 1036:
        return Placement{{989, 636, 35, 34}, true};
    case 1037:
        return Placement{{912, 670, 56, 49}, true};
    case 1039:
        return Placement{{968, 670, 56, 49}, true};
    case 1041:
        return Placement{{968, 718, 56, 49}, true};
    case 1043:
        return Placement{{1009, 0, 15, 15}, true};
    case 1045:
        return Placement{{994, 0, 15, 15}, true};
    case 1201:
        return Placement{{0, 0, 280, 40}, true};
    case 1202:
        return Placement{{282, 0, 630, 40}, true};
    case 1203:
        return Placement{{280, 0, W + 2, 40}, true};
    case 1204:
        return Placement{{0, 728, 178, 40}, true};
    case 1205:
        return Placement{{406, 728, 4, 40}, true};
    case 1206:
        return Placement{{906, 728, W + 6, 40}, true};
    case 1207:
        return Placement{{912, 0, 82, 15}, true};
    case 1208:
        return Placement{{912, 565, 112, H + 1}, true};
    case 1903:
        return Placement{{441, H + 728, 31, 40}, false};
    case 1904:
        return Placement{{875, H + 728, 31, 40}, false};
    default:
        return std::nullopt;
    }
}

// Shifted by the first region of the design that holds the top-left corner.
ControlRect shift(ControlRect rect, int32_t W, int32_t H)
{
    const bool inBars = rect.x >= 0 && rect.x <= 911;
    if (inBars && rect.y >= 0 && rect.y <= 39) {
        if (rect.x >= 282)
            rect.x += W;
    } else if (inBars && rect.y >= 728 && rect.y <= 767) {
        rect.y += H;
    } else if (rect.x >= 912 && rect.x <= 1023 && rect.y >= 0 && rect.y <= 727) {
        rect.x += W;
        if (rect.y >= 566)
            rect.y += H;
    }
    return rect;
}

} // namespace

ControlRect getControlRect(int32_t id, int32_t displayWidth, int32_t displayHeight)
{
    const int32_t W = std::max(displayWidth - DesignWidth, 0);
    const int32_t H = std::max(displayHeight - DesignHeight, 0);
    const auto placement = basePlacement(id, W, H, displayHeight);
    if (!placement)
        return {};
    return placement->shifted ? shift(placement->rect, W, H) : placement->rect;
}

} // namespace KLV
