#pragma once

#include "platform/ui/dialog_template.h"

#include <map>
#include <string>

// The program's resources: string table and dialog templates. Exactly one resource module is
// current (the loaded language library, else the program's built-in resources); every string and
// dialog template is taken from it.
namespace platform::ui {

struct StringEntry {
    int id;
    const wchar_t* text;
};

// The tables a resource module is built from; they must outlive the module.
struct ResourceTables {
    const StringEntry* strings;
    int stringCount;
    const DialogTemplate* dialogs;
    int dialogCount;
    const MenuTemplate* menus = nullptr;
    int menuCount = 0;
};

class ResourceModule {
public:
    // productVersion: the version of the program the module belongs to, may be null.
    explicit ResourceModule(const ResourceTables& tables, const wchar_t* productVersion = nullptr);
    // Null when the module holds no such string or dialog.
    const wchar_t* findString(int id) const;
    const DialogTemplate* findDialog(int id) const;
    const MenuTemplate* findMenu(int id) const;
    // Empty when the module has none.
    std::wstring productVersion() const { return productVersion_ ? productVersion_ : L""; }

private:
    const wchar_t* productVersion_;
    std::map<int, const wchar_t*> strings_;
    std::map<int, const DialogTemplate*> dialogs_;
    std::map<int, const MenuTemplate*> menus_;
};

// The string of the application's title, the caption of message boxes raised through a window.
inline constexpr int kAppTitleStringId = 57344;

// Sets the current module (null for none); the module must outlive its use. Set it at start-up
// before other threads read strings.
void setResourceModule(const ResourceModule* module);
const ResourceModule* resourceModule();

// The text of a string id in the current module; empty when missing. Any thread.
std::wstring loadString(int id);
// Null when the current module has no such dialog.
const DialogTemplate* findDialogTemplate(int id);
const MenuTemplate* findMenuTemplate(int id);
std::wstring applicationTitle();
// The product version of the current module; empty without one.
std::wstring productVersion();

} // namespace platform::ui
