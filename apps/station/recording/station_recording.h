#pragma once

#include <atomic>

#include "apps/station/liveview/channel_schedules.h"
#include "apps/station/liveview/main_form.h"
#include "apps/station/recording/storage_space_manager.h"

namespace KLV {
class AppObject;
}
class ScheduleTask;
class TaskClock;

// Plugs the recording schedules and the storage-space manager into the station for its
// lifetime: the application object makes the schedule task and the manager, the main window
// starts them and awaits their stop before its viewers go, the channels make, register and store
// their schedules through it, a loaded configuration's first media path becomes the manager's
// current path, the channels' folders follow the current media path, and every recording that
// record-file processing keeps is listed for recycling. Made by the program before the channels
// load; GUI thread.
class StationRecording : private KLV::LiveViewTasks, private KLV::ChannelScheduleService {
public:
    explicit StationRecording(KLV::AppObject& app, TaskClock& clock,
                              StorageSpaceManager::SpaceProvider space = platform::fs::space);
    ~StationRecording() override;
    StationRecording(const StationRecording&) = delete;
    StationRecording& operator=(const StationRecording&) = delete;

    // The application object's tasks as made here; null when there is none.
    static ScheduleTask* scheduleTask();
    static StorageSpaceManager* storageSpaceManager();

private:
    // KLV::LiveViewTasks.
    bool start() override;
    void stopAndWait() override;
    // KLV::ChannelScheduleService.
    RecSchedule* createSchedule(int32_t id) override;
    void releaseSchedule(RecSchedule* schedule) override;
    bool registerSchedule(KLV::Channel* channel, RecSchedule* schedule) override;
    bool unregisterSchedule(RecSchedule* schedule) override;
    bool loadSchedules(KLV::Channel* channel, const wchar_t* configName) override;
    bool saveSchedules(KLV::Channel* channel, const wchar_t* configName) override;

    KLV::AppObject& app_;
    // The manager while the main window runs it, for the command engine's thread.
    std::atomic<StorageSpaceManager*> runningManager_{nullptr};
};
