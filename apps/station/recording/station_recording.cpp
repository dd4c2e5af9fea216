/*
 * Wires recording into the application object and the main window. The constructor installs
 * factories for the schedule task and the storage-space manager, registers this object as
 * live-view task runner and channel schedule service, and hooks configuration, channel and
 * record-file callbacks; the destructor removes them again, the archive registrar first. The main
 * window calls start, and later stopAndWait before its viewers go. runningManager_ is set only
 * between the two, so the registrar, called from the command engine's thread, reaches the manager
 * only while it runs. Both tasks are looked up through the application object on each use.
 */
#include "apps/station/recording/station_recording.h"

#include "apps/station/core/app/app_object.h"
#include "apps/station/core/config/app_config.h"
#include "apps/station/liveview/channel_dao.h"
#include "apps/station/liveview/channel_registry.h"
#include "apps/station/recording/rec_schedule.h"
#include "apps/station/recording/rec_schedule_dao.h"
#include "apps/station/recording/record_file_commands.h"
#include "apps/station/recording/schedule_task.h"

namespace {
// The schedule task is awaited as its own stopAndDelete would; the manager likewise.
constexpr uint32_t StopPollMs = 100;
// The schedule task gets 100 polls of 100 ms, about 10 s, to stop; the manager gets 10 polls,
// about 1 s.
constexpr uint32_t ScheduleTaskStopPolls = 100;
constexpr uint32_t StorageStopPolls = 10;
} // namespace

StationRecording::StationRecording(KLV::AppObject& app, TaskClock& clock,
                                   StorageSpaceManager::SpaceProvider space)
    : app_(app)
{
    // The clock is captured by reference, so it must outlive every task these factories make.
    app_.setScheduleTaskFactory([&clock] { return ScheduleTask::create(0, clock); });
    // Each call hands create its own copy of the space provider.
    app_.setStorageSpaceFactory(
        [&clock, space = std::move(space)] { return StorageSpaceManager::create(0, clock, space); });
    KLV::MainForm::setLiveViewTasks(this);
    KLV::setChannelScheduleService(this);
    // The channels release their schedules through this service: they go while it is still here.
    app_.setChannelRelease({[] {
                                KLV::ChannelDAO::getInstance()->release();
                                RecScheduleDAO::getInstance()->release();
                            },
                            KLV::freeChannelRegistry});
    // setCurrentPath ignores an index outside the media path range; with no manager yet the index
    // is dropped.
    KLV::AppConfig::getInstance()->setFirstMediaPathHandler([](int32_t index) {
        if (StorageSpaceManager* manager = storageSpaceManager())
            manager->setCurrentPath(index);
    });
    // An empty path is returned while there is no application object.
    KLV::ChannelDAO::getInstance()->setMediaPathSource([] {
        KLV::AppObject* app = KLV::AppObject::getInstance();
        return app ? app->getCurrentMediaPath() : std::wstring();
    });
    // This can run on the command engine's thread, hence the atomic load; a creation time of 0
    // makes addArchive read the time from the file.
    CRecFileProcessAOECommand::setArchiveRegistrar([this](const std::string& path, int64_t creationTime) {
        if (StorageSpaceManager* manager = runningManager_.load())
            manager->addArchive(path, creationTime);
    });
}

StationRecording::~StationRecording()
{
    CRecFileProcessAOECommand::setArchiveRegistrar({});
    KLV::MainForm::setLiveViewTasks(nullptr);
    KLV::setChannelScheduleService(nullptr);
    app_.setChannelRelease({});
    app_.setScheduleTaskFactory({});
    app_.setStorageSpaceFactory({});
}

ScheduleTask* StationRecording::scheduleTask()
{
    KLV::AppObject* app = KLV::AppObject::getInstance();
    // The cast holds because the application object's tasks come from the factories installed
    // above.
    return app ? static_cast<ScheduleTask*>(app->getScheduleTask()) : nullptr;
}

StorageSpaceManager* StationRecording::storageSpaceManager()
{
    KLV::AppObject* app = KLV::AppObject::getInstance();
    return app ? static_cast<StorageSpaceManager*>(app->getStorageSpaceManager()) : nullptr;
}

bool StationRecording::start()
{
    ScheduleTask* schedules = scheduleTask();
    if (schedules == nullptr)
        return false;
    // With no manager the start still succeeds; only the schedule task is required.
    schedules->start();
    if (StorageSpaceManager* storage = storageSpaceManager()) {
        storage->setMainWindow(KLV::MainForm::instance());
        storage->start();
        // Published only after the manager started, so registrations never reach a manager that is
        // not running.
        runningManager_ = storage;
    }
    return true;
}

void StationRecording::stopAndWait()
{
    // Cleared first so that no recording is listed while the manager stops.
    runningManager_ = nullptr;
    ScheduleTask* schedules = scheduleTask();
    StorageSpaceManager* storage = storageSpaceManager();
    // Both are asked to stop before either is awaited, so the two stops overlap and the whole wait
    // stays near 11 s at most.
    if (schedules != nullptr)
        schedules->stop();
    if (storage != nullptr)
        storage->stop();
    if (schedules != nullptr)
        schedules->waitForState(TaskState::Stopped, StopPollMs, ScheduleTaskStopPolls);
    if (storage != nullptr)
        storage->waitForState(TaskState::Stopped, StopPollMs, StorageStopPolls);
}

RecSchedule* StationRecording::createSchedule(int32_t id)
{
    RecSchedule* schedule = RecSchedule::create(id);
    // A failed create returns null with no listener set.
    if (schedule != nullptr)
        schedule->setListener(RecScheduleMAO::getInstance());
    return schedule;
}

void StationRecording::releaseSchedule(RecSchedule* schedule)
{
    if (schedule != nullptr)
        schedule->release();
}

bool StationRecording::registerSchedule(KLV::Channel* channel, RecSchedule* schedule)
{
    // The schedule must not be null; its channel is set even when no task exists or addSchedule
    // fails.
    schedule->setChannel(channel);
    ScheduleTask* task = scheduleTask();
    return task != nullptr && task->addSchedule(schedule);
}

bool StationRecording::unregisterSchedule(RecSchedule* schedule)
{
    ScheduleTask* task = scheduleTask();
    return task != nullptr && task->removeSchedule(schedule);
}

bool StationRecording::loadSchedules(KLV::Channel* channel, const wchar_t* configName)
{
    return RecScheduleDAO::getInstance()->load(channel, configName);
}

bool StationRecording::saveSchedules(KLV::Channel* channel, const wchar_t* configName)
{
    return RecScheduleDAO::getInstance()->save(channel, configName);
}
