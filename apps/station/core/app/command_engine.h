#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/base/thread.h"

// The kind of a command; the engine does not look at it. No space-recycling command is ever
// created.
struct AOECommandType {
    static constexpr int32_t RecordFile = 1;
    static constexpr int32_t SpaceRecycle = 2;
    static constexpr int32_t FileList = 3;
    static constexpr int32_t DeleteEvent = 4;
    static constexpr int32_t DeleteFile = 5;
};

// A piece of slow work handed to the engine on the heap; the engine deletes it after executing it.
class CBaseAOECommand {
public:
    explicit CBaseAOECommand(int32_t type) : type_(type) {}
    CBaseAOECommand(const CBaseAOECommand&) = delete;
    CBaseAOECommand& operator=(const CBaseAOECommand&) = delete;
    virtual ~CBaseAOECommand() = default;

    // The command's work; the engine ignores the result.
    virtual int32_t execute() { return 0; }
    int32_t getType() const { return type_; }

private:
    const int32_t type_;
};

// Runs commands one at a time on a worker thread, priority 0 first, then 1, then 2, each
// priority in arrival order. The engine owns every command it accepted until it has executed and
// deleted it; commands still queued when the engine is destroyed run on the destroying thread.
// The worker is never killed: a worker that outlasts stop()'s wait is left to finish its command
// on its own.
class CActiveObjectEngine {
public:
    static constexpr int64_t StopWaitMs = 5000;

    // The process-wide engine, created on first use.
    static CActiveObjectEngine* getInstance();
    // Deletes it and clears the instance pointer.
    static bool destroyInstance();

    CActiveObjectEngine();
    CActiveObjectEngine(const CActiveObjectEngine&) = delete;
    CActiveObjectEngine& operator=(const CActiveObjectEngine&) = delete;
    // Stops, then executes and deletes every command still queued.
    virtual ~CActiveObjectEngine();

    // Marks the engine running and starts a worker unless one runs. False when the worker could
    // not be started: the engine still accepts commands, which wait for a later start or for
    // the engine's destruction.
    bool start();
    // False when the engine is not running (the caller keeps the command). A null command is
    // accepted and ignored. Priority 0 and 1 have their own queues; any other value counts as 2.
    bool push(CBaseAOECommand* command, int32_t priority);
    // Ends the worker after its current command, waiting up to 5000 ms for it; a worker that
    // does not end in time is abandoned, never killed.
    void stop();
    bool isRunning() const { return running_; }

private:
    struct Queues;
    struct Worker;

    const std::shared_ptr<Queues> queues_;
    std::unique_ptr<Worker> worker_;
    std::atomic<bool> running_{false};
};
