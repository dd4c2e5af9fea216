/*
 * Rebuilds the event database on a worker thread whose whole working set lives in a State shared
 * by that thread and the owning DatabaseRebuild, so either side can end first. run empties the
 * database, walks channels 1 to 36 and, within each, the media paths in order, importing every
 * "*.mp4" file, then calls the finished listener and marks itself ended under the mutex. cancel
 * only sets an atomic flag, which is read before each file and by the reading and entering calls.
 * waitForEnd blocks on the condition variable until ended is set or the bound passes.
 */
#include "apps/station/recording/playback/database_rebuild.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "apps/station/recording/event_database.h"
#include "apps/station/recording/recording_events.h"
#include "platform/base/files.h"

namespace {

constexpr int32_t kFirstChannel = 1;
constexpr int32_t kLastChannel = 36;

// Channel numbers are zero-padded to two digits, so channel 7 of "/m" gives "/m/07/video" and
// channel 36 gives "/m/36/video".
std::string videoFolder(const std::string& mediaPath, int32_t channel)
{
    char number[8];
    std::snprintf(number, sizeof number, "%02d", channel);
    return mediaPath + "/" + number + "/video";
}

} // namespace

struct DatabaseRebuild::State {
    std::vector<std::string> mediaPaths;
    Listener listener;
    std::atomic<bool> cancelled{false};
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;

    // finished is called before ended is set, even after a cancel, so a caller waiting in
    // waitForEnd returns only once the listener has been told.
    void run()
    {
        EventDatabase database;
        database.resetDatabase();
        importAll(database);
        if (listener.finished)
            listener.finished();
        std::lock_guard lock(mutex);
        ended = true;
        endedChanged.notify_all();
    }

    void importAll(EventDatabase& database)
    {
        // Channel is the outer loop, so channel 1 of every media path is imported before channel 2
        // of any.
        for (int32_t channel = kFirstChannel; channel <= kLastChannel; ++channel) {
            for (const std::string& mediaPath : mediaPaths) {
                if (mediaPath.empty())
                    continue;
                const std::string folder = videoFolder(mediaPath, channel);
                for (const platform::fs::FileEntry& entry : platform::fs::list(folder, "*.mp4")) {
                    // Checked before each file, so a cancel takes effect at the next file at the
                    // latest.
                    if (cancelled)
                        return;
                    if (entry.isDirectory)
                        continue;
                    const std::string path = folder + "/" + entry.name;
                    if (listener.fileStarted)
                        listener.fileStarted(path);
                    importRecording(database, channel, path);
                }
            }
        }
    }

    void importRecording(EventDatabase& database, int32_t channel, const std::string& path)
    {
        // The lambda lets the reader stop part way through a file; an empty result or a recording
        // that is not kept adds nothing.
        const std::optional<RecordingEvents> events =
            readRecordingEvents(path, channel, [this] { return cancelled.load(); });
        if (!events || !isKeptRecording(*events))
            return;
        // A file without a creation time is skipped whole, before any of its events are entered.
        const std::optional<int64_t> created = platform::fs::creationTime(path);
        if (!created)
            return;
        enterRecordingEvents(database, path, *events, *created, [this] { return cancelled.load(); });
    }
};

DatabaseRebuild::DatabaseRebuild(std::vector<std::string> mediaPaths, Listener listener)
    : state_(std::make_shared<State>())
{
    state_->mediaPaths = std::move(mediaPaths);
    state_->listener = std::move(listener);
}

// The flag is set first so a running thread heads for its end; after StopWait (3 s) a thread that
// has not ended is detached, and its own copy of state_ keeps State alive until it finishes.
DatabaseRebuild::~DatabaseRebuild()
{
    cancel();
    if (!thread_.joinable())
        return;
    if (waitForEnd(StopWait))
        thread_.join();
    else
        thread_.detach();
}

// A joinable thread blocks a second start, and a finished thread is still joinable until joined,
// so one object runs at most once.
bool DatabaseRebuild::start()
{
    if (thread_.joinable())
        return false;
    try {
        // The lambda holds its own shared_ptr to State, which is what lets the thread outlive a
        // detaching destructor.
        thread_ = std::thread([state = state_] { state->run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void DatabaseRebuild::cancel()
{
    state_->cancelled = true;
}

// The predicate form returns at once if ended was set before the wait began and ignores spurious
// wakeups.
bool DatabaseRebuild::waitForEnd(std::chrono::milliseconds bound)
{
    if (!thread_.joinable())
        return true;
    std::unique_lock lock(state_->mutex);
    return state_->endedChanged.wait_for(lock, bound, [this] { return state_->ended; });
}
