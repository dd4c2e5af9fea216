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
    static constexpr platform::ui::DialogTemplate dialogs[] = {
        // The main window: its controls are made by the window itself for the display it covers.
        {172, nullptr, 1024, 768, platform::ui::DialogPopup, nullptr, 0},
        {3400, T.loginCaption, 340, 206, platform::ui::DialogPopup, login, int(std::size(login))},
        {3600, T.lockCaption, 300, 96, platform::ui::DialogPopup, lock, int(std::size(lock))},
        {159, nullptr, 1070, 696, platform::ui::DialogChild, eventSearch, int(std::size(eventSearch))},
        {161, nullptr, 1090, 760, platform::ui::DialogPopup, playback, int(std::size(playback))},
        {3603, nullptr, 1070, 696, platform::ui::DialogChild, filePlayback, int(std::size(filePlayback))},
        {175, T.ipFinderCaption, 665, 370, platform::ui::DialogPopup, ipFinder, int(std::size(ipFinder))},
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
