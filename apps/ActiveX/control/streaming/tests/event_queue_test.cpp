/*
 * Tests EventQueue, which copies records on push and returns them in FIFO order on pop. Push
 * refuses null and kinds 1 and 2; a bounded queue drops its oldest entry and counts each drop;
 * formatEvent renders a record as text.
 */
#include "apps/ActiveX/control/streaming/event_queue.h"

#include <gtest/gtest.h>

namespace {

EventRecord recordWithChannel(int32_t channel)
{
    EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
    record.Channel = channel;
    return record;
}

TEST(EventQueueTest, DeliversCopiesInOrderAndRefusesUnreportableKinds)
{
    EventQueue queue;
    EventRecord record = recordWithChannel(1);
    ASSERT_TRUE(queue.push(&record));
    // Popping channel 1 later shows that push kept a copy rather than the caller's buffer.
    record.Channel = 2; // the producer reuses its buffer at once
    ASSERT_TRUE(queue.push(&record));
    for (int32_t kind : {1, 2}) {
        record.Kind = kind;
        EXPECT_FALSE(queue.push(&record));
    }
    EXPECT_FALSE(queue.push(nullptr));

    EXPECT_EQ(queue.pop()->Channel, 1);
    EXPECT_EQ(queue.pop()->Channel, 2);
    EXPECT_FALSE(queue.pop().has_value());
}

TEST(EventQueueTest, FullQueueDropsOldestAndCountsDrops)
{
    // With a capacity of 4, ten pushes all succeed, six of them displace the oldest entry, and
    // channels 6 to 9 remain.
    EventQueue queue(4);
    for (int32_t channel = 0; channel < 10; ++channel) {
        EventRecord record = recordWithChannel(channel);
        EXPECT_TRUE(queue.push(&record));
    }
    EXPECT_EQ(queue.droppedCount(), 6u);
    for (int32_t channel = 6; channel < 10; ++channel)
        EXPECT_EQ(queue.pop()->Channel, channel);
    EXPECT_FALSE(queue.pop().has_value());
    EventRecord record = recordWithChannel(10);
    // Once drained, the queue takes new records normally.
    EXPECT_TRUE(queue.push(&record));
    EXPECT_EQ(queue.pop()->Channel, 10);
}

TEST(EventQueueTest, FormatsThroughEventText)
{
    EventQueue queue;
    EventRecord record = recordWithChannel(0);
    setEventName(record, "Door");
    EXPECT_EQ(queue.formatEvent(record),
              std::optional<std::wstring>(L"Door||T||xxxx||0||-1||x||1970||1||1||0||0||0||0"));
}

} // namespace
