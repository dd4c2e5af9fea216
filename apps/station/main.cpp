// Zorvel, the operator's main program.
#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <unistd.h>

#include "apps/station/core/app/startup.h"
#include "apps/station/core/files/text_encoding.h"
#include "apps/station/liveview/emap_frame.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/liveview/microphone_talk_back.h"
#include "apps/station/recording/playback/playback_window.h"
#include "apps/station/recording/station_recorded_files.h"
#include "apps/station/recording/station_recording.h"
#include "apps/station/recording/task_clock.h"
#include "apps/station/res/languages/languages.h"
#include "apps/station/settings/ip_finder_form.h"
#include "apps/station/settings/station_settings.h"

namespace {

int exitPipe[2] = {-1, -1};

// SIGTERM and SIGINT ask the program to exit in order; the GUI thread hears it through a pipe.
void onExitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(exitPipe[1], &byte, 1);
}

void watchExitSignals(BrenlowZorvelApp& app)
{
    if (::pipe(exitPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(exitPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, [&app] {
        char byte;
        [[maybe_unused]] const ssize_t read = ::read(exitPipe[0], &byte, 1);
        app.requestExit();
    });
    struct sigaction action {};
    action.sa_handler = onExitSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    BrenlowZorvelApp app(*station_res::englishResources());
    app.setMainFormFactory(KLV::MainForm::makeMainForm);
    KLV::installStationSettings(app);
    app.setTalkBackFactory(KLV::MicrophoneTalkBack::overMainWindow);
    StationRecordedFiles recordedFiles;
    StationRecording recording(app, TaskClock::system());
    app.setPlaybackWindowFactory(makePlaybackWindow);
    app.setEMapWindowFactory(KLV::EMapPart::make);
    app.setIpFinderFactory(CIPFinderForm::makePart);
    watchExitSignals(app);

    std::vector<std::wstring> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(fromUtf8(argv[i]));
    return app.run(arguments);
}
