#pragma once

#include <cstdint>

// Dialog templates: the layout of a dialog as plain data, so that a language library can export
// its templates as constant tables. Rectangles are in pixels of the dialog's client area.
namespace platform::ui {

enum class ControlClass {
    PushButton,
    DefPushButton, // the button that Enter presses
    CheckBox,
    RadioButton,
    GroupBox,
    Label,
    Edit,
    ComboBox,
    ListBox,
    ProgressBar,
    Slider,
    MonthCalendar,
    TimePicker,
    ListView, // report form: columns of texts, one row per item
    TabControl,
    IpAddress, // an IPv4 address: four octet fields
};

// Style flags of a control; combine with |.
enum ControlStyle : uint32_t {
    StyleNone = 0,
    StyleHidden = 1u << 0,
    StyleDisabled = 1u << 1,
    StylePassword = 1u << 2,     // edit
    StyleReadOnly = 1u << 3,     // edit
    StyleMultiline = 1u << 4,    // edit
    StyleDropDownList = 1u << 5, // combo box without an edit field; its text lists the items, one a line
    StyleVertical = 1u << 6,     // slider, progress bar
    StyleGroupStart = 1u << 7,   // radio button: starts a new exclusive group
    StyleCenter = 1u << 8,       // label
    StyleRight = 1u << 9,        // label
    StyleNumber = 1u << 10,      // edit: digits only can be typed
};

// Style flags of a dialog.
enum DialogStyle : uint32_t {
    DialogPopup = 0,      // a window of its own, owned by its parent
    DialogChild = 1u << 0 // a page inside its parent, without a frame
};

struct ControlTemplate {
    ControlClass controlClass;
    int id;
    int x, y, width, height;
    const wchar_t* text; // may be null
    uint32_t style;
};

struct DialogTemplate {
    int id;
    const wchar_t* caption; // may be null
    int width, height;
    uint32_t style;
    const ControlTemplate* controls;
    int controlCount;
};

// One entry of a menu template: an item with its command, a separator (no text), or a submenu,
// which an entry is when the entries after it are one level deeper; those are its items.
struct MenuItemTemplate {
    int level; // 0 for the menu's own entries
    const wchar_t* text;
    int command;
};

struct MenuTemplate {
    int id;
    const MenuItemTemplate* items;
    int itemCount;
};

// Command ids of the standard buttons, which are also the results of modal runs and message boxes.
enum CommandId : int { IdOk = 1, IdCancel = 2, IdAbort = 3, IdRetry = 4, IdIgnore = 5, IdYes = 6, IdNo = 7 };

} // namespace platform::ui
