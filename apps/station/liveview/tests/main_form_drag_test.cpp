// Dropping one viewer's channel onto another tile, with the stand-in controls reporting the press
// and the release: when the main window asks, and that one move at a time runs.
#include <QComboBox>
#include <QCoreApplication>

#include "apps/station/liveview/tests/main_form_fixture.h"
#include "platform/ui/message_box.h"
#include "tools/testsupport/event_loop.h"

using namespace main_form_test;
using platform::com::Variant;

namespace {

constexpr platform::com::DISPID OnMouseDown = 0x00000005;
constexpr platform::com::DISPID OnMouseUp = 0x00000006;
constexpr platform::com::DISPID OnFullScreen = 0x00FF0007;

class MainFormDragTest : public MainFormTest {
protected:
    MainFormDragTest()
    {
        KLV::getChannel(1)->setIP(L"10.0.0.1");
        KLV::getChannel(1)->setStreamingURL(L"/cam1");
        platform::ui::setMessageBoxPresenter([this](const platform::ui::MessageBoxRequest& request) {
            asked.push_back(request.text);
            return answer;
        });
    }
    ~MainFormDragTest() override { platform::ui::setMessageBoxPresenter({}); }

    QRect tile(int number) const { return viewer(number).hostedControl()->widget()->geometry(); }
    // A press on one tile and its release over another; the release arrives at the pressed tile's
    // control with the point in that tile.
    void drag(int from, int to)
    {
        fake_media_viewer::fire(viewer(from), OnMouseDown, Variant(1), Variant(0), Variant(10), Variant(10));
        const QPoint over = tile(to).center() - tile(from).topLeft();
        fake_media_viewer::fire(viewer(from), OnMouseUp, Variant(1), Variant(0), Variant(over.x()),
                                Variant(over.y()));
        // The drop asks once the control is done with the release.
        QCoreApplication::processEvents();
    }

    std::vector<std::wstring> asked;
    int answer = platform::ui::IdNo;
};

TEST_F(MainFormDragTest, TheDropAsksOnlyForAnAdministratorsMoveOfACameraOntoAnotherTile)
{
    ASSERT_NE(form->getState(), FormFailed);
    const std::wstring switchChannels = L"Do you want to switch channels?";
    const std::wstring moveChannel = L"Do you want to move this channel?";
    struct Row {
        const char* what;
        int from;
        int to;
        std::function<void()> before;
        std::vector<std::wstring> asked;
    };
    const Row rows[] = {
        {"a camera onto a camera", 1, 2, [] {}, {switchChannels}},
        {"a camera onto an empty tile", 2, 3, [] {}, {moveChannel}},
        {"the same tile", 1, 1, [] {}, {}},
        {"an empty tile", 3, 1, [] {}, {}},
        {"a guest's drag", 1, 2, [this] { app.setUser(KLV::User::GuestIndex); }, {}},
        {"the release after a full-screen double click",
         1,
         2,
         [this] { fake_media_viewer::fire(viewer(1), OnFullScreen); },
         {}},
        {"a cycling layout",
         1,
         2,
         [this] {
             for (Viewer* each : form->getViewers())
                 fake_media_viewer::answer(*each, Variant::boolean(true));
             form->item<QComboBox>(112)->setCurrentIndex(1);
         },
         {}},
    };
    for (const Row& row : rows) {
        row.before();
        asked.clear();
        drag(row.from, row.to);
        EXPECT_EQ(asked, row.asked) << row.what;
        app.setUser(KLV::User::AdministratorIndex);
    }
    for (Viewer* each : form->getViewers())
        fake_media_viewer::answer(*each, Variant());
    // No changed nothing.
    EXPECT_EQ(KLV::getChannel(1)->getIP(), L"10.0.0.1");
    EXPECT_EQ(KLV::getChannel(2)->getStreamingURL(), L"/cam2");
    EXPECT_EQ(KLV::getChannel(3)->getIP(), L"");
}

TEST_F(MainFormDragTest, ADropWhileAMoveIsPendingAsksNothingAndTheMoveRunsOnTheWorker)
{
    ASSERT_NE(form->getState(), FormFailed);
    answer = platform::ui::IdYes;
    fake_media_viewer::closeStopGate(viewer(1), true);
    drag(1, 2);
    ASSERT_EQ(asked.size(), 1u);
    // The worker now waits in the source viewer's Stop.
    drag(2, 1);
    EXPECT_EQ(asked.size(), 1u) << "one move at a time";

    fake_media_viewer::closeStopGate(viewer(1), false);
    answer = platform::ui::IdNo;
    ASSERT_TRUE(testsupport::processEventsUntil([&] {
        if (asked.size() < 2)
            drag(2, 1);
        return asked.size() == 2;
    })) << "the next drop asks once the move ran";
    EXPECT_EQ(KLV::getChannel(1)->getIP(), L"127.0.0.1");
    EXPECT_EQ(KLV::getChannel(1)->getStreamingURL(), L"/cam2");
    EXPECT_EQ(KLV::getChannel(2)->getIP(), L"10.0.0.1");
    EXPECT_EQ(KLV::getChannel(2)->getStreamingURL(), L"/cam1");
    // Both tiles play their new cameras.
    EXPECT_EQ(viewer(1).mediaUrl(), L"rtsp://127.0.0.1:554/cam2");
    EXPECT_EQ(viewer(2).mediaUrl(), L"rtsp://10.0.0.1:554/cam1");
}

} // namespace
