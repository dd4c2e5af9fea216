// What the operator is told when the event database is damaged, and how the program goes on.
#include "apps/station/recording/event_database.h"

#include <gtest/gtest.h>

#include "apps/station/recording/tests/database_fixture.h"
#include "apps/station/res/languages/languages.h"
#include "platform/ui/gui_dispatcher.h"
#include "platform/ui/message_box.h"
#include "tools/testsupport/event_loop.h"

namespace {

// Each row in these tests gets kBase plus its channel number, so every row has its own timestamp.
constexpr int32_t kBase = 1'600'000'000;

// One message box that the presenter was asked to show, with whether the request arrived on the
// GUI thread.
struct Box {
    std::wstring text;
    std::wstring caption;
    bool onGuiThread;
};

// SetUp loads the English resources so the box texts resolve, and it swaps the message-box
// presenter for one that records each request instead of showing it.
class RowGuardTest : public DatabaseFixture {
protected:
    void SetUp() override
    {
        DatabaseFixture::SetUp();
        platform::ui::setResourceModule(&resources_);
        // The presenter answers IdOk at once, so no box can block the test. Each box is recorded
        // with the thread it came on, so the test can check that boxes reach the GUI thread.
        platform::ui::setMessageBoxPresenter([this](const platform::ui::MessageBoxRequest& request) {
            boxes_.push_back({request.text, request.caption, platform::ui::isGuiThread()});
            return int(platform::ui::IdOk);
        });
    }
    // Undoes SetUp in reverse order: it clears the presenter, then the resource module, then the
    // fixture. Later tests therefore do not record into this test's boxes_.
    void TearDown() override
    {
        platform::ui::setMessageBoxPresenter({});
        platform::ui::setResourceModule(nullptr);
        DatabaseFixture::TearDown();
    }

    // Boxes are posted from this thread, so the first turn of the event loop shows all of them.
    void expectOneRebuildBox()
    {
        ASSERT_TRUE(testsupport::processEventsUntil([this] { return !boxes_.empty(); }));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].text, L"Suggest rebuild database.");
        EXPECT_EQ(boxes_[0].caption, L"Database Error");
        EXPECT_TRUE(boxes_[0].onGuiThread);
    }

    // The search runs from an initial row that has only the channel set, up to an initial row. It
    // expects a 0 result and returns how many rows matched.
    static int32_t found(EventDatabase& database, int32_t channel)
    {
        EventSearchRow from = initEventSearchRow();
        from.Channel = channel;
        EXPECT_EQ(database.search(from, initEventSearchRow()), 0);
        return database.getResultCount();
    }

    platform::ui::ResourceModule resources_{station_res::englishResources()->tables};
    std::vector<Box> boxes_;
};

TEST_F(RowGuardTest, ARowWithoutItsLastColumnSuggestsARebuildOnceAndRowsWaitForTheNextOpening)
{
    {
        EventDatabase database;
        for (int32_t channel : {1, 2})
            ASSERT_EQ(database.addEventMedia(eventRecord({.channel = channel, .timestamp = kBase + channel}),
                                             ("c" + std::to_string(channel) + ".mp4").c_str()),
                      0);
        // Writes a row straight into the file, outside EventDatabase. Only Channel is given, and
        // Timestamp is NULL.
        RawDatabase(databaseFile()).execute("INSERT INTO EventTable (Channel, Timestamp) VALUES (1, NULL)");

        EXPECT_EQ(found(database, 1), 0) << "the NULL row comes first, and no row after it is used";
        EXPECT_EQ(found(database, 2), 0);
        // Adding still succeeds, with 0, while the damaged row is present. The two searches and
        // this add together must produce exactly one box.
        ASSERT_EQ(database.addEventMedia(eventRecord({.channel = 3, .timestamp = kBase + 3}), "c3.mp4"), 0);
        expectOneRebuildBox();
    }
    // A new object opens the file again. The row of channel 2 from before and the row of channel 3
    // added after the damage are both found now.
    EventDatabase reopened;
    EXPECT_EQ(found(reopened, 2), 1);
    EXPECT_EQ(found(reopened, 3), 1);
    // Turns the event loop for 50 ms, so that a box posted late would be counted before the check.
    testsupport::processEventsFor(std::chrono::milliseconds(50));
    EXPECT_EQ(boxes_.size(), 1u) << "no box after the reopening";
}

TEST_F(RowGuardTest, AFileThatIsNoDatabaseIsReportedOnceAndKeptUntilARebuild)
{
    // 4096 bytes that are all 'n': a file that is no database.
    const std::string notes(4096, 'n');
    std::filesystem::create_directories(std::filesystem::path(databaseFile()).parent_path());
    writeFile(databaseFile(), notes);
    // Each of the two openings answers every call with Closed, false or nullopt, yet both together
    // are expected to post only one box.
    for (int opening = 0; opening < 2; ++opening) {
        EventDatabase database;
        EXPECT_EQ(database.search(initEventSearchRow(), initEventSearchRow()), EventDatabase::Closed);
        EXPECT_EQ(database.addEventMedia(eventRecord({}), "a.mp4"), EventDatabase::Closed);
        EXPECT_FALSE(database.deleteEvent(1));
        EXPECT_EQ(database.getEventMediaPaths(1), std::nullopt);
        EventSearchRow row = initEventSearchRow();
        row.EventID = 1;
        row.Path = "a.mp4";
        EXPECT_EQ(database.purgeEvent(row), EventDatabase::Closed);
        EXPECT_EQ(database.deleteMedia(row), EventDatabase::Closed);
        EXPECT_FALSE(database.purgeMissingMedia(nullptr));
    }
    expectOneRebuildBox();
    // The unusable file is left untouched, byte for byte.
    EXPECT_EQ(readFile(databaseFile()), notes);

    EventDatabase database;
    // resetDatabase replaces the file. After it, adding and searching work again.
    ASSERT_EQ(database.resetDatabase(), 0);
    ASSERT_EQ(database.addEventMedia(eventRecord({.channel = 4, .timestamp = kBase}), "a.mp4"), 0);
    EXPECT_EQ(found(database, 4), 1);
}

} // namespace
