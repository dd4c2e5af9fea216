#include "platform/ui/resources.h"

#include <atomic>

namespace platform::ui {

namespace {
std::atomic<const ResourceModule*> currentModule{nullptr};
}

ResourceModule::ResourceModule(const ResourceTables& tables, const wchar_t* productVersion)
    : productVersion_(productVersion)
{
    for (int i = 0; i < tables.stringCount; ++i) {
        if (tables.strings[i].text)
            strings_.emplace(tables.strings[i].id, tables.strings[i].text);
    }
    for (int i = 0; i < tables.dialogCount; ++i)
        dialogs_.emplace(tables.dialogs[i].id, &tables.dialogs[i]);
    for (int i = 0; i < tables.menuCount; ++i)
        menus_.emplace(tables.menus[i].id, &tables.menus[i]);
}

const wchar_t* ResourceModule::findString(int id) const
{
    const auto found = strings_.find(id);
    return found == strings_.end() ? nullptr : found->second;
}

const DialogTemplate* ResourceModule::findDialog(int id) const
{
    const auto found = dialogs_.find(id);
    return found == dialogs_.end() ? nullptr : found->second;
}

const MenuTemplate* ResourceModule::findMenu(int id) const
{
    const auto found = menus_.find(id);
    return found == menus_.end() ? nullptr : found->second;
}

void setResourceModule(const ResourceModule* module)
{
    currentModule.store(module);
}

const ResourceModule* resourceModule()
{
    return currentModule.load();
}

std::wstring loadString(int id)
{
    const ResourceModule* module = currentModule.load();
    const wchar_t* text = module ? module->findString(id) : nullptr;
    return text ? std::wstring(text) : std::wstring();
}

const DialogTemplate* findDialogTemplate(int id)
{
    const ResourceModule* module = currentModule.load();
    return module ? module->findDialog(id) : nullptr;
}

const MenuTemplate* findMenuTemplate(int id)
{
    const ResourceModule* module = currentModule.load();
    return module ? module->findMenu(id) : nullptr;
}

std::wstring applicationTitle()
{
    return loadString(kAppTitleStringId);
}

std::wstring productVersion()
{
    const ResourceModule* module = currentModule.load();
    return module ? module->productVersion() : std::wstring();
}

} // namespace platform::ui
