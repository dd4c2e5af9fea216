// How the log tells the losses of pictures the viewers' controls report.
#include "apps/station/liveview/picture_loss_log.h"

#include <gtest/gtest.h>

#include "apps/station/res/languages/languages.h"
#include "platform/ui/resources.h"

namespace {

using KLV::PictureLossLog;
using KLV::PictureLossReport;

// Installs the English resource tables for the test's lifetime and removes them afterwards, so the
// reworded texts come from them.
class PictureLossTest : public ::testing::Test {
protected:
    PictureLossTest() { platform::ui::setResourceModule(&resources_); }
    ~PictureLossTest() override { platform::ui::setResourceModule(nullptr); }

    platform::ui::ResourceModule resources_{station_res::englishResources()->tables};
};

TEST_F(PictureLossTest, TheControlsReportsAreWordedInTheOperatorsLanguage)
{
    struct Row {
        const wchar_t* report;
        std::optional<PictureLossReport> read;
    };
    // Only the control's exact lowercase wording is read, and its seconds become the number. Known
    // reasons are reworded, and an unknown reason passes through. A trailing extra, a missing
    // number, an over-long count with an empty reason, a capital letter or another message yields
    // nothing.
    const Row rows[] = {
        {L"no picture for 3 s, the tile shows none until one comes: the camera sends no pictures",
         PictureLossReport{false, 3, "no picture for 3 s: the camera sends no pictures"}},
        {L"no picture for 15 s, the tile shows none until one comes: the decoder refuses the camera's "
         L"pictures "
         L"(Invalid data found when processing input)",
         PictureLossReport{
             false, 15,
             "no picture for 15 s: the decoder refuses the camera's pictures (Invalid data found "
             "when processing input)"}},
        {L"no picture for 3 s, the tile shows none until one comes: the decoder finds the camera's pictures "
         L"damaged",
         PictureLossReport{false, 3, "no picture for 3 s: the camera's pictures are damaged"}},
        {L"no picture for 3 s, the tile shows none until one comes: a reason of its own",
         PictureLossReport{false, 3, "no picture for 3 s: a reason of its own"}},
        {L"pictures again after 20 s", PictureLossReport{true, 20, "pictures again after 20 s without"}},
        {L"pictures again after 20 s, at last", std::nullopt},
        {L"pictures again after s", std::nullopt},
        {L"no picture for 99999999999 s, the tile shows none until one comes: ", std::nullopt},
        {L"No picture for 3 s, the tile shows none until one comes: the camera sends no pictures",
         std::nullopt},
        {L"stop recording due to space full", std::nullopt},
    };
    // has_value must agree, and the fields are compared only when both hold a report.
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.report, row.report + wcslen(row.report)));
        const std::optional<PictureLossReport> read = KLV::pictureLossReport(row.report);
        ASSERT_EQ(read.has_value(), row.read.has_value());
        if (read) {
            EXPECT_EQ(read->ended, row.read->ended);
            EXPECT_EQ(read->seconds, row.read->seconds);
            EXPECT_EQ(read->text, row.read->text);
        }
    }
}

// A flood of losses on one channel: the first is told with its end, those within the minute after
// it are gathered and told in one line a minute after it, with the one under way then; another
// channel's losses are told as they come.
TEST_F(PictureLossTest, AFloodOfLossesIsToldAtMostOnceAMinutePerChannel)
{
    // lost is the start of a loss, and back(n) its end after n seconds.
    const PictureLossReport lost{false, 3, "lost"};
    const auto back = [](int seconds) { return PictureLossReport{true, seconds, "back"}; };
    struct Event {
        int64_t atMs;
        int32_t channel;
        std::optional<PictureLossReport> report; // none: the log's timer
        std::vector<PictureLossLog::Line> told;
    };
    // On channel 1, the loss at 0 and its end at 4000 are told. The losses at 10000 and 20000 come
    // within a minute of it and are held. At 60000 the timer tells one summary, 2 losses and 7 + 8
    // = 15 s, then the loss from 50000 still under way, whose end at 70000 is told. The 13 s loss
    // from 80000 waits for the summary at 125000. Channel 2 is told as its losses come.
    const Event events[] = {
        {0, 1, lost, {{1, "lost"}}},
        {4000, 1, back(7), {{1, "back"}}},
        {10000, 1, lost, {}},
        {14000, 1, back(7), {}},
        {15000, 2, lost, {{2, "lost"}}},
        {20000, 1, lost, {}},
        {25000, 1, back(8), {}},
        {25000, 2, back(13), {{2, "back"}}},
        {50000, 1, lost, {}},
        {59000, 0, std::nullopt, {}},
        {60000,
         0,
         std::nullopt,
         {{1, "more losses of pictures: 2, 15 s without pictures in all"}, {1, "lost"}}},
        {61000, 0, std::nullopt, {}},
        {70000, 1, back(23), {{1, "back"}}},
        {80000, 1, lost, {}},
        {90000, 1, back(13), {}},
        {125000, 0, std::nullopt, {{1, "more losses of pictures: 1, 13 s without pictures in all"}}},
        {190000, 1, lost, {{1, "lost"}}},
    };
    // One log serves all events, so each channel's state carries through the sequence.
    PictureLossLog log;
    for (const Event& event : events) {
        SCOPED_TRACE("at " + std::to_string(event.atMs) + " ms");
        // Events without a report call due(), the log's timer, which returns whatever lines are
        // owed at that moment.
        const std::vector<PictureLossLog::Line> told =
            event.report ? log.report(event.channel, *event.report, event.atMs) : log.due(event.atMs);
        ASSERT_EQ(told.size(), event.told.size());
        for (size_t i = 0; i < told.size(); ++i) {
            EXPECT_EQ(told[i].channel, event.told[i].channel);
            EXPECT_EQ(told[i].text, event.told[i].text);
        }
    }
}

} // namespace
