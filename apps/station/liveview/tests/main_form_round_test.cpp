// The main window's one-second round on the computer's readings the test gives: the status line's
// processor load, the disk gauge, the overload guard, the serial keyboard's viewer and the sequence.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

#include <deque>

#include "apps/station/core/forms/image_button.h"
#include "apps/station/core/logging/logging.h"
#include "apps/station/liveview/tests/artefacts.h"
#include "apps/station/liveview/tests/main_form_fixture.h"
#include "tools/testsupport/event_loop.h"

using namespace main_form_test;
using platform::com::Variant;

namespace {

// Disk sizes in the rows are given in these units, so 2048 * MB with 1023 * MB free is a disk just
// over half used.
constexpr uint64_t MB = 1024 * 1024;

// Steers the computer's readings from the test: a clock it sets, processor lines it queues and one
// disk answer, with rounds run only when a test calls runStatusRound.
class MainFormRoundTest : public MainFormTest {
protected:
    MainFormRoundTest()
    {
        // The test runs the round itself.
        form->stopTimer(MainForm::StatusTimer);
        KLV::SystemSources sources;
        sources.tickMs = [this] { return now; };
        // Each call first notes the effective key-frame state and the operator's setting, so entry
        // n of the two vectors is what round n found before it read the load.
        sources.processorStat = [this] {
            keyFramesOnlyAtRound.push_back(config->decodesKeyFramesOnly());
            operatorSettingAtRound.push_back(config->getPlayKeyFrameOnly());
            if (statLines.empty())
                return std::string();
            std::string line = statLines.front();
            statLines.pop_front();
            return line;
        };
        // Logs each path the round asks about and returns the test's disk, where nullopt plays a
        // failed query.
        sources.mediaDisk = [this](const std::string& path) {
            askedPaths.push_back(path);
            return disk;
        };
        form->setSystemSources(sources);
    }

    // Controls are found by item id: 104 holds the status line, 109 the free-space text and 106
    // the disk gauge.
    std::wstring statusText() const { return form->item<QLabel>(104)->text().toStdWString(); }
    std::wstring freeSpaceText() const { return form->item<QLabel>(109)->text().toStdWString(); }
    int diskUsage() const { return form->item<QProgressBar>(106)->value(); }
    // Empties every viewer's log of calls.
    void forgetCalls() const
    {
        for (Viewer* each : form->getViewers())
            fake_media_viewer::calls(*each);
    }
    // The numbers of the viewers that received a call since the last look.
    std::vector<int> viewersCalled() const
    {
        // Reading a viewer's log empties it, so a viewer counts only if it was called since the
        // previous read.
        std::vector<int> called;
        for (Viewer* each : form->getViewers()) {
            if (!fake_media_viewer::calls(*each).empty())
                called.push_back(each->getNumber());
        }
        return called;
    }

    int64_t now = 1'000'000;
    std::deque<std::string> statLines;
    std::vector<bool> keyFramesOnlyAtRound;
    std::vector<bool> operatorSettingAtRound; // what the Fundamental page shows and Save writes
    std::optional<KLV::MediaDisk> disk;
    std::vector<std::string> askedPaths;
};

TEST_F(MainFormRoundTest, TheStatusLineShowsTheDateTimeAndTheLoadBetweenTwoReadings)
{
    ASSERT_NE(form->getState(), FormFailed);
    struct Row {
        const char* stat;
        int load;
    };
    // Load is the growth of the busy fields over the growth of busy plus idle: from 150 0 0 1250
    // to 250 0 50 1250 busy grows 150 and idle 0, giving 100; the next row adds 1 busy and 2 idle,
    // 1 of 3, shown as 33.
    const Row rows[] = {
        {"cpu 100 0 0 900 0 0 0 0", 0}, // no earlier reading
        {"cpu 150 0 0 950 0 0 0 0", 50},
        {"cpu 150 0 0 1250 0 0 0 0", 0},
        {"cpu 250 0 50 1250 0 0 0 0", 100},
        {"cpu 251 0 50 1252 0 0 0 0", 33},
        {"unreadable", 0},
    };
    // The line must be a weekday, a month name, a two-digit day, the year and the time, then
    // exactly seven spaces before CPU:n%; the group captures n.
    const QRegularExpression line(R"(^[A-Z][a-z]+day [A-Z][a-z]+ \d\d \d{4} \d\d:\d\d:\d\d {7}CPU:(\d+)%$)");
    for (const Row& row : rows) {
        statLines.push_back(row.stat);
        form->runStatusRound();
        const QRegularExpressionMatch match = line.match(QString::fromStdWString(statusText()));
        ASSERT_TRUE(match.hasMatch()) << statusText();
        EXPECT_EQ(match.captured(1).toInt(), row.load) << row.stat;
    }
}

TEST_F(MainFormRoundTest, TheDiskGaugeShowsTheCurrentMediaPathsDiskAndKeepsItsLastReadingOtherwise)
{
    ASSERT_NE(form->getState(), FormFailed);
    config->setMediaPath(0, L"/srv/cameras");
    config->setMediaPath(2, L"/srv/more");
    struct Row {
        int32_t currentPath;
        std::optional<KLV::MediaDisk> disk;
        int usage;
        const wchar_t* text;
    };
    // Usage is the used share cut to a whole percent: 1025 of 2048 MB used gives 50, 1023 used
    // gives 49.95 and so 49. 1023 MB free stays in MB while 1025 MB reads 1.00 GB. Rows three to
    // five leave the gauge and the text as the second row set them.
    const Row rows[] = {
        {0, KLV::MediaDisk{"/srv", 2048 * MB, 1023 * MB}, 50, L"/srv Free 1023.00 MB"},
        {2, KLV::MediaDisk{"/", 2048 * MB, 1025 * MB}, 49, L"/ Free 1.00 GB"},
        {0, KLV::MediaDisk{"/", 0, 0}, 49, L"/ Free 1.00 GB"},        // a disk of no size
        {0, std::nullopt, 49, L"/ Free 1.00 GB"},                     // the query failed
        {1, KLV::MediaDisk{"/", 100 * MB, 0}, 49, L"/ Free 1.00 GB"}, // no media path: not asked
        {0, KLV::MediaDisk{"/srv", 100 * MB, 100 * MB}, 0, L"/srv Free 100.00 MB"},
    };
    // Indexed by the row's currentPath; media path 1 is never set, so for it the round must not
    // ask about any disk.
    const std::string paths[] = {"/srv/cameras", "", "/srv/more"};
    app.getStorageSpaceManager();
    for (const Row& row : rows) {
        app.storageSpace->currentPath = row.currentPath;
        disk = row.disk;
        askedPaths.clear();
        form->runStatusRound();
        EXPECT_EQ(diskUsage(), row.usage) << "media path " << row.currentPath;
        EXPECT_EQ(freeSpaceText(), row.text);
        EXPECT_EQ(askedPaths, paths[row.currentPath].empty()
                                  ? std::vector<std::string>()
                                  : std::vector<std::string>{paths[row.currentPath]});
    }
}

TEST_F(MainFormRoundTest, OneSecondAtFullLoadDecodesKeyFramesOnlyUntilTheTwentyEighthSecondAfter)
{
    ASSERT_NE(form->getState(), FormFailed);
    // Round 0 reads the base, round 1 the full load, then half load for good.
    uint64_t busy = 0, total = 0;
    // The stat fields are running totals, so each reading adds its deltas to the sums:
    // reading(100, 0) after the base is full load, each reading(50, 50) after it is half.
    const auto reading = [&](uint64_t busyDelta, uint64_t idleDelta) {
        busy += busyDelta;
        total += busyDelta + idleDelta;
        return "cpu " + std::to_string(busy) + " 0 0 " + std::to_string(total - busy) + " 0 0 0 0";
    };
    statLines.push_back(reading(0, 0));
    statLines.push_back(reading(100, 0));
    for (int second = 0; second < 32; ++second)
        statLines.push_back(reading(50, 50));

    forgetCalls();
    const std::wstring warning =
        L"warn: CPU load reached 99%: only key frames are decoded for at least 30 seconds";
    const size_t warningsBefore = station_parts_test::logLinesEndingWith(warning).size();
    form->runStatusRound();
    form->runStatusRound();
    // Every viewer but the current one decodes key frames only.
    EXPECT_EQ(fake_media_viewer::calls(viewer(2)), L"ControlDecoding(9901,0)\n");
    // The current viewer, viewer 1 from the fixture, logs a second call after the first one, which
    // viewer 2 does not.
    EXPECT_EQ(fake_media_viewer::calls(viewer(1)), L"ControlDecoding(9901,0)\nControlDecoding(10901,0)\n");
    EXPECT_EQ(station_parts_test::logLinesEndingWith(warning).size(), warningsBefore + 1);
    for (int round = 2; round < 34; ++round)
        form->runStatusRound();

    // What each round found before it ran: on from round 2, off again from round 30 (round 29 is
    // the 28th after round 1).
    ASSERT_EQ(keyFramesOnlyAtRound.size(), 34u);
    for (size_t round = 0; round < keyFramesOnlyAtRound.size(); ++round)
        EXPECT_EQ(keyFramesOnlyAtRound[round], round >= 2 && round <= 29) << "round " << round;
    EXPECT_EQ(operatorSettingAtRound, std::vector<bool>(34, false))
        << "the protection is never the operator's setting";
    // The earlier read emptied viewer 2's log, so position 0 means the first call it got after
    // round 1 is the one the current viewer received in the round of the warning.
    EXPECT_EQ(fake_media_viewer::calls(viewer(2)).find(L"ControlDecoding(10901,0)"), 0u);
    EXPECT_EQ(station_parts_test::logLinesEndingWith(warning).size(), warningsBefore + 1);
}

TEST_F(MainFormRoundTest, TheGuardLeavesAnOperatorsKeyFramesOnlySettingAlone)
{
    ASSERT_NE(form->getState(), FormFailed);
    config->setPlayKeyFrameOnly(true);
    // From 0 0 0 0 to 100 0 0 0 is full load and the next line half, while the operator already
    // asked for key frames: the guard must neither clear nor take over that setting.
    statLines = {"cpu 0 0 0 0", "cpu 100 0 0 0", "cpu 150 0 0 50"};
    for (int round = 0; round < 3; ++round)
        form->runStatusRound();
    EXPECT_EQ(keyFramesOnlyAtRound, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(config->getPlayKeyFrameOnly());
    EXPECT_TRUE(config->decodesKeyFramesOnly());
}

TEST_F(MainFormRoundTest, TheRoundMakesTheSerialKeyboardsViewerCurrentOnce)
{
    ASSERT_NE(form->getState(), FormFailed);
    // The pending number is taken only by a round; until then viewer 1 stays current, and once
    // taken it is not applied again, so a later selection survives the next round.
    form->setPendingKeyboardViewer(7);
    EXPECT_EQ(form->getCurrentViewer(), &viewer(1)) << "taken by the round";
    form->runStatusRound();
    EXPECT_EQ(form->getCurrentViewer(), &viewer(7));
    form->selectViewer(&viewer(3));
    form->runStatusRound();
    EXPECT_EQ(form->getCurrentViewer(), &viewer(3));
}

TEST_F(MainFormRoundTest, TheSequenceStepsWhenMoreThanItsIntervalPassed)
{
    ASSERT_NE(form->getState(), FormFailed);
    for (Viewer* each : form->getViewers())
        fake_media_viewer::answer(*each, Variant::boolean(true)); // connected
    auto* sequence = form->item<QComboBox>(112);
    ASSERT_EQ(sequence->count(), 7);
    // Entry n steps after n * 5000 ms counted from its choice: at exactly that time no viewer is
    // called, one millisecond later all 36 are. Entry 3 stays put at 15000 ms and steps at 15001.
    for (int index = 1; index <= 6; ++index) {
        sequence->setCurrentIndex(0);
        sequence->setCurrentIndex(index);
        ASSERT_TRUE(form->getLayout()->isSequence()) << index;
        now += int64_t(index) * 5000;
        forgetCalls();
        form->runStatusRound();
        EXPECT_TRUE(viewersCalled().empty()) << "interval " << index << " has not passed yet";
        now += 1;
        form->runStatusRound();
        EXPECT_EQ(viewersCalled().size(), 36u) << "interval " << index << ": the layout stepped";
    }
    // Nothing records now: the exit has no recordings to wait for.
    for (Viewer* each : form->getViewers())
        fake_media_viewer::answer(*each, Variant());
    // The layout of all viewers does not cycle.
    sequence->setCurrentIndex(0);
    click(1044);
    sequence->setCurrentIndex(3);
    EXPECT_FALSE(form->getLayout()->isSequence());
}

TEST_F(MainFormRoundTest, AWarningMakesTheLogButtonBlinkBesideTheStatusLineAndTheGauge)
{
    ASSERT_NE(form->getState(), FormFailed);
    form->show();
    app.getStorageSpaceManager();
    config->setMediaPath(0, L"/srv/cameras");
    // 4096 MB with 1536 MB free is 2560 MB used, 62.5 percent cut to 62, and 1.50 GB free; the
    // readings then give 30 busy of 100, so 30 percent.
    disk = KLV::MediaDisk{"/srv", 4096 * MB, 1536 * MB};
    statLines = {"cpu 0 0 0 0", "cpu 30 0 0 70"};
    form->runStatusRound();
    form->runStatusRound();
    logWarn("%s", "a warning for the operator");
    auto* logButton = dynamic_cast<KLV::ImageButton*>(form->item(1022));
    // The alert state and the blinking come through the event loop, so both are awaited rather
    // than checked at once.
    ASSERT_TRUE(testsupport::processEventsUntil([&] { return logButton->getState() == ButtonAlert; }));

    // The button alternates between its two pictures.
    const QImage first = logButton->grab().toImage();
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return logButton->grab().toImage() != first; }));
    const QImage window = form->grab().toImage();
    saveArtefact(window, "main_window_status_round.png");
    EXPECT_NE(statusText().find(L"CPU:30%"), std::wstring::npos);
    EXPECT_EQ(diskUsage(), 62);
    EXPECT_EQ(freeSpaceText(), L"/srv Free 1.50 GB");
}

} // namespace
