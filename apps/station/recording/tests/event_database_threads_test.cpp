// Searches on one thread while another adds, deletes and resets: each search is busy or sees a
// consistent database. Worth running under ThreadSanitizer too (-fsanitize=thread).
#include "apps/station/recording/event_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "apps/station/recording/tests/database_fixture.h"

namespace {

// Timestamps start here, so a row's event number is its Timestamp minus kBase; the writer's 400
// events reach kBase + 399.
constexpr int32_t kBase = 1'600'000'000;
constexpr int32_t kChannels = 4;

using EventDatabaseThreadsTest = DatabaseFixture;

// Event i is on channel i % 4 + 1 at kBase + i, recorded in "i.mp4".
EventRecord event(int32_t i)
{
    return eventRecord({.channel = i % kChannels + 1, .timestamp = kBase + i, .durationSeconds = 1});
}

TEST_F(EventDatabaseThreadsTest, SearchesAreBusyOrSeeWholeChanges)
{
    std::atomic<bool> writing{true};
    // The writer works through its own EventDatabase object, while the test thread searches
    // through a second one.
    std::thread writer([&] {
        EventDatabase database;
        for (int32_t i = 0; i < 400; ++i) {
            const std::string path = mediaFolder() + "/" + std::to_string(i) + ".mp4";
            EXPECT_EQ(database.addEventMedia(event(i), path.c_str()), 0);
            // Every seventh event deletes the media of the event three before it: at i = 6 that is
            // 3.mp4, and at i = 13 it is 10.mp4.
            if (i % 7 == 6) {
                EventSearchRow row = initEventSearchRow();
                row.Path = mediaFolder() + "/" + std::to_string(i - 3) + ".mp4";
                EXPECT_EQ(database.deleteMedia(row), 0);
            }
            if (i % 11 == 10) {
                EXPECT_TRUE(database.deleteEvent(i));
            }
            // Resets happen at i = 100, 201 and 302, and adding goes on after each one.
            if (i % 101 == 100) {
                EXPECT_EQ(database.resetDatabase(), 0);
            }
        }
        writing = false;
    });

    EventDatabase database;
    int searches = 0, busy = 0;
    // The searches == 0 test makes at least one search run even when the writer finishes first.
    while (writing || searches == 0) {
        EventSearchRow from = initEventSearchRow();
        // Odd searches filter by channel: search 1 asks for channel 2 and search 3 for channel 4,
        // so only channels 2 and 4 are ever filtered on. Even searches leave Channel as
        // initEventSearchRow sets it.
        if (searches % 2 == 1)
            from.Channel = searches % kChannels + 1;
        const int32_t code = database.search(from, initEventSearchRow());
        ++searches;
        // A busy answer still counts as a search. It has no result to check and is retried after
        // yielding.
        if (code == EventDatabase::Busy) {
            ++busy;
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(code, 0);
        std::set<int32_t> ids;
        int32_t previous = 0;
        for (int32_t i = 0; const EventSearchRow* row = database.getResult(i); ++i) {
            const int32_t number = row->Timestamp - kBase;
            // previous starts at 0 and must grow strictly, so rows come in time order and no
            // timestamp appears twice.
            ASSERT_GT(row->Timestamp, previous) << "by time, each event once";
            // The channel must match the event number taken from the same row's timestamp: kBase +
            // 6 needs channel 3. A row mixing fields of two events would fail here.
            ASSERT_EQ(row->Channel, number % kChannels + 1);
            ASSERT_EQ(row->Duration, 1);
            if (from.Channel != -1) {
                ASSERT_EQ(row->Channel, from.Channel);
            }
            ASSERT_TRUE(ids.insert(row->EventID).second);
            previous = row->Timestamp;
        }
    }
    writer.join();
    // The counts are only reported; no number of busy answers is asserted.
    std::printf("%d searches, %d busy\n", searches, busy);
}

} // namespace
