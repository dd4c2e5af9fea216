#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/station/core/app/app_object.h"
#include "platform/ui/language_library.h"

class QTimer;

// The main program's life: start-up (locale, language, displays, login), the session in the main
// window, and the shut-down in order. Runs on the GUI thread inside a running QApplication.
class BrenlowZorvelApp : public KLV::AppObject {
public:
    // builtin: the program's own resources, used when no language library loads.
    explicit BrenlowZorvelApp(const platform::ui::LanguageResources& builtin);
    ~BrenlowZorvelApp() override;

    // Runs start-up, the session and shut-down with the program's arguments (without the
    // program's name). 0 after a session; 1 when start-up, the login or the main window failed.
    int run(const std::vector<std::wstring>& arguments);
    // Releases what start-up set up, in order; the log store writes "log.bin".
    bool shutdown() override;
    // Ends the session, or the login, from the GUI thread: whatever window is open is closed.
    void requestExit();

private:
    void loadLanguage();
    bool logIn(const std::vector<std::wstring>& arguments);
    void closeOpenWindows();

    platform::ui::ResourceModule builtinModule_;
    std::unique_ptr<platform::ui::LanguageLibrary> languageLibrary_;
    bool exitRequested_ = false;
    QTimer* exitTimer_ = nullptr;
};
