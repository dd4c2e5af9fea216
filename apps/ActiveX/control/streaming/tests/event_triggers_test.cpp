// The trigger list: which camera records a trigger lets through, the order of look-up, removal,
// names, and changes from the host's thread while the streaming thread matches (run this under
// ThreadSanitizer too).
#include "apps/ActiveX/control/streaming/event_triggers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Character fields as int32 values: a camera may set bits above the character's byte.
struct Pins {
    // p1 to p4 fill HWInputsP1 to HWInputsP4 in that order.
    int32_t p1, p2, p3, p4;
};

// With the default pins all 'x', only the source, channel and status decide the cases that test
// software inputs.
EventRecord cameraRecord(int32_t source, int32_t channel, int32_t status, Pins pins = {'x', 'x', 'x', 'x'})
{
    EventRecord record = makeDefaultEventRecord(EventRecordOwner::Control);
    record.SWInputSource = source;
    record.SWInputChannel = channel;
    record.SWInputStatus = status;
    record.HWInputsP1 = pins.p1;
    record.HWInputsP2 = pins.p2;
    record.HWInputsP3 = pins.p3;
    record.HWInputsP4 = pins.p4;
    return record;
}

TEST(EventTriggersTest, MatchingTable)
{
    // Each case places one trigger at index 3, so a match must report Channel 3.
    struct Case {
        const char* name;
        Pins triggerPins;
        int32_t triggerSource, triggerChannel;
        int32_t triggerStatus;
        EventRecord record;
        bool matches;
    };
    // The rules shown here: trigger pin '1' needs '1'; '2' takes '0' or '1' but not 'x'; '0' needs
    // '0'; 'x' takes anything. Sources must be equal, and source 6 never matches even when equal.
    // A trigger channel of -1 takes any channel (the boot case sees 7). Status 'x' takes '0' or
    // '1', '2' takes '1' but not 'x', and only the low byte of each value is compared.
    const Case cases[] = {
        {"pins 1xxx: closed first pin",
         {'1', 'x', 'x', 'x'},
         0,
         -1,
         'x',
         cameraRecord(0, -1, 'x', {'1', '0', '0', '0'}),
         true},
        {"pins 1xxx: open first pin",
         {'1', 'x', 'x', 'x'},
         0,
         -1,
         'x',
         cameraRecord(0, -1, 'x', {'0', '1', '1', '1'}),
         false},
        {"pin 2 takes 0",
         {'2', 'x', 'x', 'x'},
         0,
         -1,
         'x',
         cameraRecord(0, -1, 'x', {'0', 'x', 'x', 'x'}),
         true},
        {"pin 2 takes 1",
         {'2', 'x', 'x', 'x'},
         0,
         -1,
         'x',
         cameraRecord(0, -1, 'x', {'1', 'x', 'x', 'x'}),
         true},
        {"pin 2 refuses x",
         {'2', 'x', 'x', 'x'},
         0,
         -1,
         'x',
         cameraRecord(0, -1, 'x', {'x', 'x', 'x', 'x'}),
         false},
        {"pin 0 needs 0",
         {'x', 'x', 'x', '0'},
         0,
         -1,
         'x',
         cameraRecord(0, -1, 'x', {'1', '1', '1', '1'}),
         false},
        {"boot", {'x', 'x', 'x', 'x'}, 1, -1, 'x', cameraRecord(1, 7, '0'), true},
        {"motion area 1 start", {'x', 'x', 'x', 'x'}, 3, 1, '1', cameraRecord(3, 1, '1'), true},
        {"motion area 2", {'x', 'x', 'x', 'x'}, 3, 1, '1', cameraRecord(3, 2, '1'), false},
        {"motion stop", {'x', 'x', 'x', 'x'}, 3, 1, '1', cameraRecord(3, 1, '0'), false},
        {"motion either, stop", {'x', 'x', 'x', 'x'}, 3, 1, 'x', cameraRecord(3, 1, '0'), true},
        {"status 2, start", {'x', 'x', 'x', 'x'}, 5, 0, '2', cameraRecord(5, 0, '1'), true},
        {"status 2, x", {'x', 'x', 'x', 'x'}, 5, 0, '2', cameraRecord(5, 0, 'x'), false},
        {"other source", {'x', 'x', 'x', 'x'}, 3, 1, 'x', cameraRecord(5, 1, '1'), false},
        {"alarm trigger, motion record", {'x', 'x', 'x', 'x'}, 0, -1, 'x', cameraRecord(3, 1, '1'), false},
        {"motion trigger, alarm record", {'x', 'x', 'x', 'x'}, 3, -1, 'x', cameraRecord(0, -1, 'x'), false},
        {"unknown source 6", {'x', 'x', 'x', 'x'}, 6, 0, 'x', cameraRecord(6, 0, '1'), false},
        // States are compared by their low bytes.
        {"start in the low byte", {'x', 'x', 'x', 'x'}, 3, 1, '1', cameraRecord(3, 1, 0x100 + '1'), true},
        {"a trigger's start in the low byte",
         {'x', 'x', 'x', 'x'},
         3,
         1,
         0x100 + '1',
         cameraRecord(3, 1, '0'),
         false},
        {"stop in the low byte, start wanted",
         {'x', 'x', 'x', 'x'},
         3,
         1,
         '1',
         cameraRecord(3, 1, 0x100 + '0'),
         false},
        {"a pin's low byte",
         {'0', 'x', 'x', 'x'},
         0,
         -1,
         'x',
         cameraRecord(0, -1, 'x', {0x100 + '0', 0, 0, 0}),
         true},
    };
    for (const Case& c : cases) {
        EventTriggerList triggers;
        // Both configuration calls must succeed on a fresh list for the case to mean anything.
        ASSERT_TRUE(triggers.configHardwareInputs(3, c.triggerPins.p1, c.triggerPins.p2, c.triggerPins.p3,
                                                  c.triggerPins.p4));
        ASSERT_TRUE(triggers.configSoftwareInput(3, c.triggerSource, c.triggerChannel, c.triggerStatus));
        // The match returns the trigger's record: its index as Channel, Enabled 1 and an empty
        // name, since nothing else was configured.
        const auto found = triggers.match(c.record);
        EXPECT_EQ(found.has_value(), c.matches) << c.name;
        if (found) {
            EXPECT_EQ(found->Channel, 3) << c.name;
            EXPECT_EQ(found->Enabled, 1) << c.name << ": a new trigger is enabled";
            EXPECT_STREQ(found->Name, "") << c.name;
        }
    }
}

TEST(EventTriggersTest, TheFirstEnabledTriggerWinsAndRemovalKeepsTheOthersInOrder)
{
    EventTriggerList triggers;
    // Three identical triggers on source 3, channel 0, any status, so only enabled state and order
    // choose the winner.
    for (int32_t index : {1, 2, 3})
        triggers.configSoftwareInput(index, 3, 0, 'x');
    triggers.configEnabled(1, false);
    triggers.configBestEffort(2, 20, 0);
    triggers.configBestEffort(3, 30, 0);
    const auto first = triggers.match(cameraRecord(3, 0, '1'));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Channel, 2) << "the disabled trigger ahead is skipped";
    EXPECT_EQ(first->BestEffortDuration, 20);
    EXPECT_EQ(first->IncludeBestEffort, 1);

    // Removing trigger 2 passes the match on to trigger 3, and removing 3 as well leaves only the
    // disabled trigger 1, so nothing matches.
    triggers.remove(2);
    EXPECT_EQ(triggers.match(cameraRecord(3, 0, '1'))->Channel, 3);
    triggers.remove(3); // the last one
    EXPECT_FALSE(triggers.match(cameraRecord(3, 0, '1')));
    triggers.configEnabled(1, true);
    EXPECT_EQ(triggers.match(cameraRecord(3, 0, '1'))->Channel, 1);
    // Removing an index that holds no trigger still reports success and leaves trigger 1 in place.
    EXPECT_TRUE(triggers.remove(9)) << "an index without triggers";
    EXPECT_TRUE(triggers.match(cameraRecord(3, 0, '1')));

    triggers.configBestEffort(1, 0, 0);
    EXPECT_EQ(triggers.match(cameraRecord(3, 0, '1'))->IncludeBestEffort, 0);
    triggers.configBestEffort(1, 10, 0);
    EXPECT_EQ(triggers.match(cameraRecord(3, 0, '1'))->IncludeBestEffort, 1);
}

TEST(EventTriggersTest, NamesAreCutAtACharacterBoundaryAndTakenLiterally)
{
    EventTriggerList triggers;
    // Names keep at most 31 bytes: 40 'a's become 31.
    triggers.configName(0, std::string(40, 'a'));
    triggers.configSoftwareInput(0, 1, -1, 'x');
    EXPECT_EQ(std::string(triggers.match(cameraRecord(1, 0, 'x'))->Name), std::string(31, 'a'));
    // Thirty 'a's plus the 3-byte euro sign need 33 bytes, so the whole character is dropped
    // rather than cut mid-sequence, leaving 30 bytes.
    triggers.configName(0, std::string(30, 'a') + "\xE2\x82\xAC"); // a euro sign would need 33 bytes
    EXPECT_EQ(std::string(triggers.match(cameraRecord(1, 0, 'x'))->Name), std::string(30, 'a'));
    // Percent signs are stored as given, with no format expansion.
    triggers.configName(0, "100% %s");
    EXPECT_STREQ(triggers.match(cameraRecord(1, 0, 'x'))->Name, "100% %s");
}

TEST(EventTriggersTest, TheHostChangesTriggersWhileTheStreamMatches)
{
    EventTriggerList triggers;
    std::atomic<bool> done{false};
    std::atomic<int> matched{0};
    // The streaming thread matches a motion record in a loop while the host thread rewrites the
    // triggers; matched is only counted, so the test checks for a clean run and the final state.
    std::thread streaming([&] {
        const EventRecord motion = cameraRecord(3, 0, '1');
        while (!done)
            if (const auto trigger = triggers.match(motion))
                matched += trigger->BestEffortDuration > 0;
    });
    // Each round reconfigures index round % 8, and every third round removes index (round + 4) %
    // 8.
    for (int round = 0; round < 2000; ++round) {
        triggers.configSoftwareInput(round % 8, 3, 0, '1');
        triggers.configBestEffort(round % 8, 1 + round % 30, 0);
        triggers.configName(round % 8, "motion");
        if (round % 3 == 0)
            triggers.remove((round + 4) % 8);
    }
    done = true;
    streaming.join();
    // In the last rounds 1997 to 1999, indexes 5, 6 and 7 are configured, and round 1998 removes
    // only index 2. A trigger therefore remains to match, and every configured trigger was named
    // "motion".
    const auto last = triggers.match(cameraRecord(3, 0, '1'));
    ASSERT_TRUE(last);
    EXPECT_STREQ(last->Name, "motion");
}

} // namespace
