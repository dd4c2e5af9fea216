#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Rebuilds the event database from the recordings on disk, on a thread of its own: the database
// is emptied, then every "*.mp4" file of the folders <media path>/<channel, two digits>/video is
// imported, channel 1 to 36 and within each the media paths in order, each file's events on its
// channel. A file that cannot be read, has no events, no length or no creation time adds nothing;
// no file is deleted. Cancelling stops it between two files, or within a file between two of its
// event samples read or two of its events entered.
//
// What the thread uses is its own: an object destroyed while the thread still runs abandons it,
// and the thread ends on its own, never killed and never with anything freed under it.
class DatabaseRebuild {
public:
    // Told, on the rebuild's thread, each file before it is imported; then the end.
    struct Listener {
        std::function<void(const std::string& path)> fileStarted;
        std::function<void()> finished;
    };

    // mediaPaths: the station's media paths; empty ones are skipped.
    DatabaseRebuild(std::vector<std::string> mediaPaths, Listener listener);
    // Cancels, waits up to the bound, and abandons a thread that has not ended by then.
    ~DatabaseRebuild();
    DatabaseRebuild(const DatabaseRebuild&) = delete;
    DatabaseRebuild& operator=(const DatabaseRebuild&) = delete;

    static constexpr std::chrono::milliseconds StopWait{3000};

    // False when the thread could not be started.
    bool start();
    void cancel();
    // True once the thread has ended (at once when it never started); false after the bound.
    bool waitForEnd(std::chrono::milliseconds bound);

private:
    struct State;
    const std::shared_ptr<State> state_;
    std::thread thread_;
};
