#pragma once

#include "shared/event_record.h"
#include "shared/thread_sync.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Hands camera event records from the streaming thread to the control's timer. Holds copies, so
// the producer may reuse its buffer at once. Bounded: when full, the oldest record is dropped and
// counted, so a flood of events cannot exhaust memory.
class EventQueue : public ThreadSync {
public:
    static constexpr size_t kDefaultCapacity = 256;

    explicit EventQueue(size_t capacity = kDefaultCapacity);
    ~EventQueue() override;

    // False for a null record, a record of Kind 1 or 2, or a closed queue.
    virtual bool push(const EventRecord* record);
    // The oldest record; empty when there is none or the queue is closed.
    virtual std::optional<EventRecord> pop();
    // The host's text of a record; empty when the record cannot be formatted.
    virtual std::optional<std::wstring> formatEvent(const EventRecord& record);

    // Records dropped because the queue was full.
    uint64_t droppedCount();

private:
    std::vector<EventRecord> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    uint64_t dropped_ = 0;
    bool closed_ = false;
};
