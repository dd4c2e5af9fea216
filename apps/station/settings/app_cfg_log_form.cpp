/*
 * Shows the log store's lines in a list and empties the store on Clear. refill copies the lines
 * under the store's lock; onClear clears the store, reshows the now-empty list, then saves the
 * store.
 */
#include "apps/station/settings/app_cfg_log_form.h"

#include "apps/station/core/logging/log_store.h"
#include "apps/station/settings/settings_ids.h"

#include <QListWidget>

namespace KLV {

AppCfgLogForm::AppCfgLogForm(QWidget* parent) : ConfigurationPage(DialogId, parent) {}

void AppCfgLogForm::onInitDialog()
{
    setItemText(ClearButton, loadString(SettingsString::Clear));
}

bool AppCfgLogForm::refill()
{
    auto* list = item<QListWidget>(LogList);
    if (!list)
        return true;
    list->clear();
    LogDAO* store = LogDAO::getInstance();
    if (!store)
        return true;
    // The list scrolls sideways to the end of its longest line by itself.
    ThreadSyncGuard guard(*store);
    for (const std::wstring& line : store->lines())
        list->addItem(QString::fromStdWString(line));
    return true;
}

void AppCfgLogForm::enable(bool enabled)
{
    if (QWidget* clear = item(ClearButton))
        clear->setEnabled(enabled);
}

void AppCfgLogForm::onClear()
{
    LogDAO* store = LogDAO::getInstance();
    if (!store)
        return;
    store->clear();
    refill();
    store->save();
}

void AppCfgLogForm::onCommand(int id)
{
    if (id == ClearButton)
        onClear();
}

} // namespace KLV
