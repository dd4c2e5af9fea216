/*
 * A bounded ring of EventRecord copies under the ThreadSync lock: push writes at head_ plus
 * count_, pop reads at head_.
 */
#include "apps/ActiveX/control/streaming/event_queue.h"

#include "shared/event_text.h"

// Capacity 0 becomes 1, keeping the modulo by ring_.size() defined.
EventQueue::EventQueue(size_t capacity) : ring_(capacity > 0 ? capacity : 1) {}

EventQueue::~EventQueue()
{
    ThreadSyncGuard guard(*this);
    closed_ = true;
    count_ = 0;
}

bool EventQueue::push(const EventRecord* record)
{
    if (record == nullptr || record->Kind == 1 || record->Kind == 2)
        return false;
    ThreadSyncGuard guard(*this);
    if (closed_)
        return false;
    // Full ring: capacity 4, head_ 2 moves to 3 and the write lands at (3+3)%4 = 2, the oldest
    // record's slot.
    if (count_ == ring_.size()) {
        head_ = (head_ + 1) % ring_.size();
        --count_;
        ++dropped_;
    }
    ring_[(head_ + count_) % ring_.size()] = *record;
    ++count_;
    return true;
}

std::optional<EventRecord> EventQueue::pop()
{
    ThreadSyncGuard guard(*this);
    if (closed_ || count_ == 0)
        return std::nullopt;
    const EventRecord record = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    return record;
}

std::optional<std::wstring> EventQueue::formatEvent(const EventRecord& record)
{
    return formatEventText(record);
}

uint64_t EventQueue::droppedCount()
{
    ThreadSyncGuard guard(*this);
    return dropped_;
}
