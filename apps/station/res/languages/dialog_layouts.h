#pragma once

#include "apps/station/res/languages/languages.h"
#include "platform/ui/dialog_template.h"

#include <iterator>

// The dialog templates and resources of one language: the layouts are the same in every language, the texts
// are the language's own.
namespace station_res {

struct DialogTexts {
    const wchar_t* loginCaption;
    const wchar_t* display;
    const wchar_t* configuration;
    const wchar_t* remove;
    const wchar_t* loginId;
    const wchar_t* password;
    const wchar_t* login;
    const wchar_t* lockCaption;
    const wchar_t* unlock;
    // The playback pages: the items of the event search's lists, one a line, and the Media page's
    // choices and buttons.
    const wchar_t* eventTypes;
    const wchar_t* triggerSources;
    const wchar_t* triggerStatuses;
    const wchar_t* pinStates;
    const wchar_t* video;
    const wchar_t* snapshot;
    const wchar_t* deleteFiles;
    const wchar_t* search;
    // The eMap's File menu and its popup.
    const wchar_t* fileMenu;
    const wchar_t* fileNew;
    const wchar_t* fileOpen;
    const wchar_t* fileSave;
    const wchar_t* fileSaveAs;
    const wchar_t* selectMapImage;
    const wchar_t* recentFile;
    const wchar_t* exit;
    const wchar_t* addCamera;
    const wchar_t* cameraOne;
    const wchar_t* removeCamera;
    // The IP finder.
    const wchar_t* ipFinderCaption;
    const wchar_t* deviceName;
    const wchar_t* ipAddress;
    const wchar_t* netmask;
    const wchar_t* gateway;
    const wchar_t* httpPort1;
    const wchar_t* mac;
    const wchar_t* httpPort2;
    const wchar_t* cameraId;
    const wchar_t* cameraPassword;
    const wchar_t* submit;
    const wchar_t* addGroup;
    const wchar_t* removeGroup;
    const wchar_t* audioBroadcast;
    const wchar_t* keyboardPort;
    const wchar_t* language;
    const wchar_t* duration;
};

template <const DialogTexts& T> struct DialogLayouts {
    using C = platform::ui::ControlClass;

    // The login dialog.
    static constexpr platform::ui::ControlTemplate login[] = {
        {C::Label, 2751, 12, 16, 100, 22, T.display, 0},
        {C::ComboBox, 2748, 116, 12, 212, 26, nullptr, platform::ui::StyleDropDownList},
        {C::Label, 2750, 12, 52, 100, 22, T.configuration, 0},
        {C::ComboBox, 2749, 116, 48, 136, 26, nullptr, 0},
        {C::PushButton, 2707, 258, 48, 70, 26, T.remove, 0},
        {C::Label, 3402, 12, 88, 100, 22, T.loginId, 0},
        {C::Edit, 3404, 116, 84, 212, 26, nullptr, 0},
        {C::Label, 3403, 12, 124, 100, 22, T.password, 0},
        {C::Edit, 3405, 116, 120, 212, 26, nullptr, platform::ui::StylePassword},
        {C::DefPushButton, 3401, 116, 164, 100, 30, T.login, 0},
    };
    // The screen lock.
    static constexpr platform::ui::ControlTemplate lock[] = {
        {C::Label, 3602, 12, 18, 90, 22, T.password, 0},
        {C::Edit, 3603, 106, 14, 180, 26, nullptr, platform::ui::StylePassword},
        {C::DefPushButton, 3601, 106, 54, 100, 30, T.unlock, 0},
    };
    // The Event page of the playback window; its texts come from the string table.
    static constexpr platform::ui::ControlTemplate eventSearch[] = {
        {C::GroupBox, 2737, 8, 4, 1054, 292, nullptr, 0},
        {C::CheckBox, 1030, 20, 24, 230, 22, nullptr, 0},
        {C::MonthCalendar, 1011, 20, 50, 250, 180, nullptr, 0},
        {C::TimePicker, 1015, 20, 236, 110, 26, nullptr, 0},
        {C::MonthCalendar, 1013, 282, 50, 250, 180, nullptr, 0},
        {C::TimePicker, 1018, 282, 236, 110, 26, nullptr, 0},
        {C::CheckBox, 1032, 548, 24, 110, 22, nullptr, 0},
        {C::ComboBox, 1009, 660, 22, 70, 26, nullptr, platform::ui::StyleDropDownList},
        {C::CheckBox, 1038, 548, 58, 110, 22, nullptr, 0},
        {C::ComboBox, 1040, 660, 56, 120, 26, T.eventTypes, platform::ui::StyleDropDownList},
        {C::GroupBox, 2733, 548, 90, 240, 140, nullptr, 0},
        {C::CheckBox, 1035, 560, 110, 220, 22, nullptr, 0},
        {C::ComboBox, 1007, 560, 134, 220, 26, T.triggerSources, platform::ui::StyleDropDownList},
        {C::CheckBox, 2713, 560, 168, 220, 22, nullptr, 0},
        {C::ComboBox, 2714, 560, 192, 220, 26, T.triggerStatuses, platform::ui::StyleDropDownList},
        {C::GroupBox, 2734, 800, 20, 250, 180, nullptr, 0},
        {C::CheckBox, 2715, 812, 42, 90, 22, nullptr, 0},
        {C::ComboBox, 2716, 904, 40, 136, 26, T.pinStates, platform::ui::StyleDropDownList},
        {C::CheckBox, 2723, 812, 76, 90, 22, nullptr, 0},
        {C::ComboBox, 2717, 904, 74, 136, 26, T.pinStates, platform::ui::StyleDropDownList},
        {C::CheckBox, 2725, 812, 110, 90, 22, nullptr, 0},
        {C::ComboBox, 2719, 904, 108, 136, 26, T.pinStates, platform::ui::StyleDropDownList},
        {C::CheckBox, 2727, 812, 144, 90, 22, nullptr, 0},
        {C::ComboBox, 2721, 904, 142, 136, 26, T.pinStates, platform::ui::StyleDropDownList},
        {C::PushButton, 1024, 548, 250, 110, 30, nullptr, 0},
        {C::PushButton, 2706, 666, 250, 120, 30, nullptr, 0},
        {C::PushButton, 2708, 794, 250, 120, 30, nullptr, 0},
        {C::PushButton, 2707, 922, 250, 128, 30, nullptr, 0},
        {C::ListView, 1026, 8, 304, 1054, 350, nullptr, 0},
        {C::Edit, 2732, 8, 662, 1054, 26, nullptr, platform::ui::StyleReadOnly},
    };
    // The playback window: its two pages go into the tab control.
    static constexpr platform::ui::ControlTemplate playback[] = {
        {C::TabControl, 2709, 5, 5, 1080, 750, nullptr, 0},
    };
    // The Media page of the playback window.
    static constexpr platform::ui::ControlTemplate filePlayback[] = {
        {C::MonthCalendar, 2718, 8, 8, 250, 180, nullptr, 0},
        {C::MonthCalendar, 2720, 266, 8, 250, 180, nullptr, 0},
        {C::ListBox, 2730, 524, 8, 80, 180, nullptr, 0},
        {C::RadioButton, 2722, 616, 8, 140, 22, T.video, platform::ui::StyleGroupStart},
        {C::RadioButton, 2724, 616, 34, 140, 22, T.snapshot, 0},
        {C::PushButton, 2726, 616, 70, 110, 30, nullptr, 0},
        {C::PushButton, 2728, 616, 106, 110, 30, T.deleteFiles, 0},
        {C::PushButton, 2731, 616, 142, 110, 30, T.search, 0},
        {C::ListView, 2729, 8, 196, 1054, 492, nullptr, 0},
    };
    // The IP finder: the cameras found, the chosen one's settings, and the login given to a
    // channel that has none.
    static constexpr platform::ui::ControlTemplate ipFinder[] = {
        {C::ListView, 2755, 10, 10, 360, 330, nullptr, 0},
        {C::Label, -1, 385, 14, 95, 22, T.deviceName, 0},
        {C::Edit, 2756, 485, 10, 170, 26, nullptr, platform::ui::StyleDisabled},
        {C::Label, -1, 385, 48, 95, 22, T.ipAddress, 0},
        {C::IpAddress, 2757, 485, 44, 170, 26, nullptr, platform::ui::StyleDisabled},
        {C::Label, -1, 385, 82, 95, 22, T.netmask, 0},
        {C::IpAddress, 2758, 485, 78, 170, 26, nullptr, platform::ui::StyleDisabled},
        {C::Label, -1, 385, 116, 95, 22, T.gateway, 0},
        {C::IpAddress, 2759, 485, 112, 170, 26, nullptr, platform::ui::StyleDisabled},
        {C::Label, -1, 385, 150, 95, 22, T.httpPort1, 0},
        {C::Edit, 2760, 485, 146, 170, 26, nullptr, platform::ui::StyleDisabled},
        {C::Label, -1, 385, 184, 95, 22, T.mac, 0},
        {C::Edit, 2761, 485, 180, 170, 26, nullptr, platform::ui::StyleDisabled},
        {C::Label, -1, 385, 218, 95, 22, T.httpPort2, 0},
        {C::Edit, 2762, 485, 214, 170, 26, nullptr, platform::ui::StyleDisabled},
        {C::Label, 2765, 385, 262, 95, 22, T.cameraId, 0},
        {C::Edit, 2767, 485, 258, 170, 26, nullptr, platform::ui::StyleDisabled},
        {C::Label, 2766, 385, 296, 95, 22, T.cameraPassword, 0},
        {C::Edit, 2764, 485, 292, 170, 26, nullptr,
         platform::ui::StyleDisabled | platform::ui::StylePassword},
        {C::PushButton, 2707, 485, 330, 80, 28, T.search, platform::ui::StyleDisabled},
        {C::PushButton, 2711, 575, 330, 80, 28, T.submit, platform::ui::StyleDisabled},
    };
    // The eMap's File menu and its popup on the map.
    static constexpr platform::ui::MenuItemTemplate eMapFile[] = {
        {0, T.fileMenu, 0},       {1, T.fileNew, 57600}, {1, T.fileOpen, 57601},      {1, T.fileSave, 57603},
        {1, T.fileSaveAs, 57604}, {1, nullptr, 0},       {1, T.selectMapImage, 3801}, {1, nullptr, 0},
        {1, T.recentFile, 57616}, {1, nullptr, 0},       {1, T.exit, 57665},
    };
    static constexpr platform::ui::MenuItemTemplate eMapPopup[] = {
        {0, L"eMap", 0},
        {1, T.addCamera, 0},
        {2, T.cameraOne, 10001},
        {1, T.removeCamera, 3901},
    };
    static constexpr platform::ui::MenuTemplate menus[] = {
        {129, eMapFile, int(std::size(eMapFile))},
        {155, eMapPopup, int(std::size(eMapPopup))},
    };
    // The configuration dialog; its tab control is made by the dialog, its pages follow.
    static constexpr platform::ui::ControlTemplate configuration[] = {
        {C::Label, 2003, 690, 5, 70, 15, nullptr, 0},
        {C::ListBox, 2002, 680, 25, 85, 395, nullptr, 0},
        {C::PushButton, 2004, 630, 427, 64, 25, nullptr, 0},
        {C::PushButton, 2005, 700, 427, 64, 25, nullptr, 0},
    };
    static constexpr platform::ui::ControlTemplate audioUpload[] = {
        {C::ComboBox, 2780, 20, 16, 220, 26, nullptr, platform::ui::StyleDropDownList},
        {C::PushButton, 2784, 250, 16, 130, 26, T.removeGroup, 0},
        {C::Edit, 2783, 20, 52, 220, 26, nullptr, 0},
        {C::PushButton, 2785, 250, 52, 130, 26, T.addGroup, 0},
        {C::ListBox, 2778, 20, 92, 200, 250, nullptr, 0},
        {C::PushButton, 2781, 235, 130, 60, 26, L">", 0},
        {C::PushButton, 2711, 235, 166, 60, 26, L"<", 0},
        {C::PushButton, 2712, 235, 202, 60, 26, L">>", 0},
        {C::PushButton, 2782, 235, 238, 60, 26, L"<<", 0},
        {C::ListBox, 2779, 310, 92, 200, 250, nullptr, 0},
        {C::PushButton, 2789, 525, 316, 130, 26, T.audioBroadcast, 0},
    };
    static constexpr platform::ui::ControlTemplate log[] = {
        {C::ListBox, 2648, 8, 8, 652, 330, nullptr, 0},
        {C::PushButton, 2649, 570, 346, 90, 26, nullptr, 0},
    };
    static constexpr platform::ui::ControlTemplate fundamental[] = {
        {C::Label, 2202, 10, 10, 160, 22, nullptr, 0},
        {C::ComboBox, 2201, 175, 8, 80, 26, nullptr, platform::ui::StyleDropDownList},
        {C::Label, 2203, 270, 10, 120, 22, nullptr, 0},
        {C::Edit, 2205, 395, 8, 90, 26, nullptr, platform::ui::StyleNumber},
        {C::Edit, 2206, 395, 8, 90, 26, nullptr, platform::ui::StyleNumber | platform::ui::StyleHidden},
        {C::ComboBox, 2743, 490, 8, 70, 26, nullptr, platform::ui::StyleDropDownList},
        {C::Label, 2689, 10, 42, 125, 22, nullptr, 0},
        {C::Edit, 2690, 140, 40, 230, 26, nullptr, 0},
        {C::PushButton, 2691, 375, 40, 60, 26, nullptr, 0},
        {C::Label, 2768, 440, 42, 135, 22, nullptr, 0},
        {C::ProgressBar, 2773, 580, 44, 80, 18, nullptr, 0},
        {C::Label, 2692, 10, 74, 125, 22, nullptr, 0},
        {C::Edit, 2693, 140, 72, 230, 26, nullptr, 0},
        {C::PushButton, 2694, 375, 72, 60, 26, nullptr, 0},
        {C::Label, 2769, 440, 74, 135, 22, nullptr, 0},
        {C::ProgressBar, 2774, 580, 76, 80, 18, nullptr, 0},
        {C::Label, 2695, 10, 106, 125, 22, nullptr, 0},
        {C::Edit, 2696, 140, 104, 230, 26, nullptr, 0},
        {C::PushButton, 2697, 375, 104, 60, 26, nullptr, 0},
        {C::Label, 2770, 440, 106, 135, 22, nullptr, 0},
        {C::ProgressBar, 2775, 580, 108, 80, 18, nullptr, 0},
        {C::Label, 2698, 10, 138, 125, 22, nullptr, 0},
        {C::Edit, 2699, 140, 136, 230, 26, nullptr, 0},
        {C::PushButton, 2700, 375, 136, 60, 26, nullptr, 0},
        {C::Label, 2771, 440, 138, 135, 22, nullptr, 0},
        {C::ProgressBar, 2776, 580, 140, 80, 18, nullptr, 0},
        {C::Label, 2701, 10, 170, 125, 22, nullptr, 0},
        {C::Edit, 2702, 140, 168, 230, 26, nullptr, 0},
        {C::PushButton, 2703, 375, 168, 60, 26, nullptr, 0},
        {C::Label, 2772, 440, 170, 135, 22, nullptr, 0},
        {C::ProgressBar, 2777, 580, 172, 80, 18, nullptr, 0},
        {C::CheckBox, 2704, 10, 200, 420, 22, nullptr, 0},
        {C::CheckBox, 2746, 10, 228, 420, 22, nullptr, 0},
        {C::Label, 2601, 10, 258, 150, 22, nullptr, 0},
        {C::ComboBox, 2747, 165, 256, 80, 26, nullptr, platform::ui::StyleDropDownList},
        {C::Label, 2207, 250, 258, 50, 22, nullptr, 0},
        {C::Label, 2744, 10, 292, 330, 22, nullptr, 0},
        {C::PushButton, 2707, 345, 290, 80, 26, nullptr, 0},
        {C::Label, 2790, 10, 326, 150, 22, T.keyboardPort, 0},
        {C::ComboBox, 2791, 165, 324, 260, 26, nullptr, platform::ui::StyleDropDownList},
        {C::Label, 2792, 10, 358, 150, 22, T.language, 0},
        {C::ComboBox, 2793, 165, 354, 200, 26, nullptr, platform::ui::StyleDropDownList},
    };
    static constexpr platform::ui::ControlTemplate channel[] = {
        {C::Label, 2401, 10, 12, 130, 22, nullptr, 0},
        {C::Edit, 2402, 145, 10, 200, 26, nullptr, 0},
        {C::Label, 2403, 10, 46, 130, 22, nullptr, 0},
        {C::Edit, 2404, 145, 44, 200, 26, nullptr, platform::ui::StyleNumber},
        {C::Label, 2417, 10, 80, 130, 22, nullptr, 0},
        {C::Edit, 2418, 145, 78, 200, 26, nullptr, 0},
        {C::Label, 2405, 10, 114, 130, 22, nullptr, 0},
        {C::Edit, 2406, 145, 112, 200, 26, nullptr, platform::ui::StyleNumber},
        {C::Label, 2407, 10, 148, 130, 22, nullptr, 0},
        {C::Edit, 2408, 145, 146, 200, 26, nullptr, 0},
        {C::Label, 2409, 10, 182, 130, 22, nullptr, 0},
        {C::Edit, 2410, 145, 180, 200, 26, nullptr, platform::ui::StylePassword},
        {C::Label, 2423, 360, 12, 150, 22, nullptr, 0},
        {C::ComboBox, 2425, 515, 10, 145, 26, L"UDP\nTCP\nHTTP\nmulticast", platform::ui::StyleDropDownList},
        {C::Label, 2433, 360, 46, 150, 22, nullptr, 0},
        {C::ComboBox, 2432, 515, 44, 145, 26, L"N/A\n150ms\n300ms", platform::ui::StyleDropDownList},
        {C::Label, 2427, 360, 80, 150, 22, nullptr, 0},
        {C::ComboBox, 2429, 515, 78, 145, 26, L"N/A\n8X\n16X", platform::ui::StyleDropDownList},
        {C::Label, 2428, 360, 114, 150, 22, nullptr, 0},
        {C::ComboBox, 2430, 515, 112, 145, 26,
         L"G.711a\nG.711u\nG.726/24K\nG.726/32K\nG.722/48K\nG.722/56K\nG.722/64K",
         platform::ui::StyleDropDownList},
        {C::Label, 2413, 360, 148, 150, 22, nullptr, 0},
        {C::Edit, 2414, 515, 146, 80, 26, nullptr, platform::ui::StyleNumber},
        {C::Label, 2421, 360, 182, 150, 22, nullptr, platform::ui::StyleHidden | platform::ui::StyleDisabled},
        {C::ComboBox, 2422, 515, 180, 145, 26, L"MP4\nAVI",
         platform::ui::StyleDropDownList | platform::ui::StyleHidden | platform::ui::StyleDisabled},
        {C::Label, 2411, 10, 220, 130, 22, nullptr, 0},
        {C::Edit, 2412, 145, 218, 440, 26, nullptr, platform::ui::StyleReadOnly},
        {C::PushButton, 2419, 590, 218, 70, 26, nullptr,
         platform::ui::StyleHidden | platform::ui::StyleDisabled},
        {C::Label, 2415, 10, 254, 130, 22, nullptr, 0},
        {C::Edit, 2416, 145, 252, 440, 26, nullptr, platform::ui::StyleReadOnly},
        {C::PushButton, 2420, 590, 252, 70, 26, nullptr,
         platform::ui::StyleHidden | platform::ui::StyleDisabled},
        {C::PushButton, 2426, 145, 300, 110, 28, nullptr, 0},
        {C::PushButton, 2424, 265, 300, 110, 28, nullptr, 0},
        {C::PushButton, 2431, 385, 300, 110, 28, nullptr, 0},
    };
    static constexpr platform::ui::ControlTemplate event[] = {
        {C::Label, 2654, 10, 12, 80, 22, nullptr, 0},
        {C::Edit, 2682, 95, 10, 220, 26, nullptr, 0},
        {C::GroupBox, 2661, 8, 44, 652, 218, nullptr, 0},
        {C::CheckBox, 2683, 20, 68, 150, 22, nullptr, 0},
        {C::CheckBox, 2684, 20, 98, 150, 22, nullptr, 0},
        {C::CheckBox, 2666, 180, 98, 75, 22, nullptr, 0},
        {C::CheckBox, 2667, 260, 98, 75, 22, nullptr, 0},
        {C::CheckBox, 2668, 340, 98, 75, 22, nullptr, 0},
        {C::CheckBox, 2669, 420, 98, 75, 22, nullptr, 0},
        {C::Label, 2688, 20, 130, 250, 22, nullptr, 0},
        {C::Label, 2673, 20, 160, 60, 22, nullptr, 0},
        {C::ComboBox, 2670, 85, 158, 130, 26, L"N/A\nstop\nstart\nstart/stop",
         platform::ui::StyleDropDownList},
        {C::Label, 2674, 230, 160, 60, 22, nullptr, 0},
        {C::ComboBox, 2671, 295, 158, 130, 26, L"N/A\nstop\nstart\nstart/stop",
         platform::ui::StyleDropDownList},
        {C::Label, 2675, 440, 160, 60, 22, nullptr, 0},
        {C::ComboBox, 2672, 505, 158, 130, 26, L"N/A\nstop\nstart\nstart/stop",
         platform::ui::StyleDropDownList},
        {C::Label, 2689, 20, 194, 250, 22, nullptr, 0},
        {C::Label, 2679, 20, 224, 60, 22, nullptr, 0},
        {C::ComboBox, 2676, 85, 222, 130, 26, L"N/A\nstop\nstart\nstart/stop",
         platform::ui::StyleDropDownList},
        {C::Label, 2680, 230, 224, 60, 22, nullptr, 0},
        {C::ComboBox, 2677, 295, 222, 130, 26, L"N/A\nstop\nstart\nstart/stop",
         platform::ui::StyleDropDownList},
        {C::Label, 2681, 440, 224, 60, 22, nullptr, 0},
        {C::ComboBox, 2678, 505, 222, 130, 26, L"N/A\nstop\nstart\nstart/stop",
         platform::ui::StyleDropDownList},
        {C::Label, 2662, 10, 278, 170, 22, nullptr, 0},
        {C::Edit, 2687, 185, 276, 80, 26, nullptr, 0},
        {C::Label, 2738, 10, 316, 650, 44, nullptr, 0},
    };
    static constexpr platform::ui::ControlTemplate scheduling[] = {
        {C::Label, 2603, 10, 12, 70, 22, nullptr, 0},
        {C::Edit, 2604, 85, 10, 60, 26, nullptr, 0},
        {C::Label, 2601, 160, 12, 70, 22, nullptr, 0},
        {C::Edit, 2602, 235, 10, 60, 26, nullptr, 0},
        {C::Label, 2607, 310, 12, 70, 22, nullptr, 0},
        {C::Edit, 2608, 385, 10, 60, 26, nullptr, 0},
        {C::Label, 2605, 460, 12, 70, 22, nullptr, 0},
        {C::Edit, 2606, 535, 10, 60, 26, nullptr, 0},
        {C::Label, 2609, 10, 48, 70, 22, nullptr, 0},
        {C::ComboBox, 2610, 85, 46, 160, 26, nullptr, platform::ui::StyleDropDownList},
        {C::Label, 2613, 260, 48, 120, 22, T.duration, 0},
        {C::Edit, 2612, 385, 46, 90, 26, nullptr, 0},
        {C::ListBox, 2614, 10, 84, 450, 280, nullptr, 0},
        {C::PushButton, 2615, 475, 84, 100, 28, nullptr, 0},
        {C::PushButton, 2616, 475, 120, 100, 28, nullptr, 0},
        {C::PushButton, 2617, 475, 156, 100, 28, nullptr, 0},
    };
    static constexpr platform::ui::ControlTemplate user[] = {
        {C::ComboBox, 2801, 20, 20, 220, 26, nullptr, platform::ui::StyleDropDownList},
        {C::Label, 2803, 20, 64, 180, 22, nullptr, 0},
        {C::Edit, 2804, 205, 60, 220, 26, nullptr, platform::ui::StylePassword},
        {C::Label, 2805, 20, 100, 180, 22, nullptr, 0},
        {C::Edit, 2806, 205, 96, 220, 26, nullptr, platform::ui::StylePassword},
        {C::Label, 2807, 20, 136, 180, 22, nullptr, 0},
        {C::Edit, 2808, 205, 132, 220, 26, nullptr, platform::ui::StylePassword},
        {C::PushButton, 2802, 205, 176, 160, 28, nullptr, 0},
    };
    static constexpr platform::ui::ControlTemplate about[] = {
        {C::Label, 2741, 20, 20, 620, 24, nullptr, 0},  {C::Label, 2739, 20, 60, 140, 22, nullptr, 0},
        {C::Label, 2743, 170, 60, 300, 22, nullptr, 0}, {C::Label, 2740, 20, 90, 140, 22, nullptr, 0},
        {C::Label, 2744, 170, 90, 300, 22, nullptr, 0}, {C::Label, 2742, 20, 130, 620, 60, nullptr, 0},
    };
    static constexpr platform::ui::DialogTemplate dialogs[] = {
        // The main window: its controls are made by the window itself for the display it covers.
        {172, nullptr, 1024, 768, platform::ui::DialogPopup, nullptr, 0},
        {3400, T.loginCaption, 340, 206, platform::ui::DialogPopup, login, int(std::size(login))},
        {3600, T.lockCaption, 300, 96, platform::ui::DialogPopup, lock, int(std::size(lock))},
        {159, nullptr, 1070, 696, platform::ui::DialogChild, eventSearch, int(std::size(eventSearch))},
        {161, nullptr, 1090, 760, platform::ui::DialogPopup, playback, int(std::size(playback))},
        {3603, nullptr, 1070, 696, platform::ui::DialogChild, filePlayback, int(std::size(filePlayback))},
        {175, T.ipFinderCaption, 665, 370, platform::ui::DialogPopup, ipFinder, int(std::size(ipFinder))},
        {2000, nullptr, 775, 460, platform::ui::DialogPopup, configuration, int(std::size(configuration))},
        {2200, nullptr, 667, 384, platform::ui::DialogChild, fundamental, int(std::size(fundamental))},
        {2400, nullptr, 667, 380, platform::ui::DialogChild, channel, int(std::size(channel))},
        {3601, nullptr, 667, 380, platform::ui::DialogChild, event, int(std::size(event))},
        {2600, nullptr, 667, 380, platform::ui::DialogChild, scheduling, int(std::size(scheduling))},
        {2800, nullptr, 667, 380, platform::ui::DialogChild, user, int(std::size(user))},
        {178, nullptr, 667, 380, platform::ui::DialogChild, audioUpload, int(std::size(audioUpload))},
        {157, nullptr, 667, 380, platform::ui::DialogChild, log, int(std::size(log))},
        {3604, nullptr, 667, 380, platform::ui::DialogChild, about, int(std::size(about))},
    };
};

// The resources of the language whose dialog texts are Texts and whose string table is strings.
template <const DialogTexts& Texts, size_t N>
const platform::ui::LanguageResources* languageResources(const platform::ui::StringEntry (&strings)[N])
{
    using Layouts = DialogLayouts<Texts>;
    static const platform::ui::LanguageResources resources{{strings, int(N), Layouts::dialogs,
                                                            int(std::size(Layouts::dialogs)), Layouts::menus,
                                                            int(std::size(Layouts::menus))},
                                                           ProductVersion};
    return &resources;
}

} // namespace station_res
