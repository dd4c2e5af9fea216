/*
 * Tests ImageButton and ImageToggle: which picture each state shows, which mouse actions reach the
 * agent, how alerts blink, where the caption goes, how dragging works and how the toggle flips.
 * The fixture writes btn.gif in red, btn_c.gif in green and btn_f.gif in blue; the tests show
 * normal using the base picture, pressed using the green one and hover using the blue one. Events
 * go through QApplication::sendEvent, so each is handled before the next check runs. The picture
 * shown is read from the centre pixel of a grab of the widget.
 */
#include "apps/station/core/forms/image_button.h"
#include "apps/station/core/forms/image_toggle.h"
#include "apps/station/core/forms/tests/picture_fixture.h"
#include "tools/testsupport/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

#include <functional>
#include <set>
#include <vector>

namespace {

using KLV::ImageButton;
using KLV::ImageToggle;

constexpr unsigned kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// One recorded agent call. The defaulted == lets EXPECT_EQ compare whole vectors of calls.
struct AgentCall {
    std::string what;
    int x, y;
    bool operator==(const AgentCall&) const = default;
};

// GoogleTest calls this to print an AgentCall in failure messages.
void PrintTo(const AgentCall& call, std::ostream* out)
{
    *out << call.what << " (" << call.x << ", " << call.y << ")";
}

// Records each left button, right button press and move it receives and returns true, as the
// default handlers do. Right button releases go to the default handler and are not recorded.
class RecordingAgent : public KLV::UIControlMsgAgent {
public:
    std::vector<AgentCall> calls;
    bool onLButtonDown(KLV::UIControl*, uint32_t, int32_t x, int32_t y) override
    {
        return note("down", x, y);
    }
    bool onLButtonUp(KLV::UIControl*, uint32_t, int32_t x, int32_t y) override { return note("up", x, y); }
    bool onLButtonDblClk(KLV::UIControl*, uint32_t, int32_t x, int32_t y) override
    {
        return note("double", x, y);
    }
    bool onRButtonDown(KLV::UIControl*, uint32_t, int32_t x, int32_t y) override
    {
        return note("right down", x, y);
    }
    bool onMouseMove(KLV::UIControl*, uint32_t, int32_t x, int32_t y) override { return note("move", x, y); }

private:
    bool note(const char* what, int x, int y)
    {
        calls.push_back({what, x, y});
        return true;
    }
};

// Builds the event with its local position and the matching global position, then delivers it at
// once.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// grab() renders the widget as it would appear, and the mask drops the alpha byte.
unsigned centreColour(QWidget* widget)
{
    const QImage shot = widget->grab().toImage();
    return shot.pixel(shot.width() / 2, shot.height() / 2) & 0xFFFFFF;
}

class PictureButtonTest : public testing::Test {
protected:
    // Children need a shown parent. The real cursor is parked at (0, 0), outside the parent, so no
    // hover starts on its own.
    void SetUp() override
    {
        parent.setGeometry(100, 100, 300, 200);
        parent.show();
        base = pictures.addGif("btn.gif", kRed);
        pictures.addGif("btn_c.gif", kGreen);
        pictures.addGif("btn_f.gif", kBlue);
        QCursor::setPos(0, 0);
    }
    QWidget parent;
    PictureFolder pictures;
    std::wstring base;
    RecordingAgent agent;
};

TEST_F(PictureButtonTest, HoverAndPressShowTheirPicturesAndLeavingReturnsToNormal)
{
    // A width and height of -1 give the button the picture's own size, here the fixture's default
    // 20 x 10.
    ImageButton* button = ImageButton::create(0, ButtonNormal, 10, 20, -1, -1, &parent, base.c_str(), true);
    ASSERT_NE(button, nullptr);
    button->setAgent(&agent);
    EXPECT_EQ(button->geometry(), QRect(10, 20, 20, 10)); // the picture's own size
    EXPECT_EQ(centreColour(button), kRed);

    // The button goes back to normal once the real cursor is away from it, so the cursor is placed
    // inside before the hover move is sent.
    QCursor::setPos(button->mapToGlobal(QPoint(5, 5)));
    sendMouse(button, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(button->getState(), ButtonHover);
    EXPECT_EQ(centreColour(button), kBlue);

    sendMouse(button, QEvent::MouseButtonPress, {6, 4}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(button->getState(), ButtonPressed);
    EXPECT_EQ(centreColour(button), kGreen);
    // The release returns to hover, not normal, because the cursor is still over the button.
    sendMouse(button, QEvent::MouseButtonRelease, {6, 4}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(button->getState(), ButtonHover);

    QCursor::setPos(0, 0);
    // No event is sent here; the loop waits until the button notices the cursor has gone.
    EXPECT_TRUE(testsupport::processEventsUntil([&] { return button->getState() == ButtonNormal; }));
    EXPECT_EQ(centreColour(button), kRed);
    // Moving the cursor may add moves of its own; the buttons are reported once each.
    std::vector<AgentCall> buttons;
    // Every move reported must be the one sent at (5, 5).
    for (const AgentCall& call : agent.calls) {
        if (call.what != "move")
            buttons.push_back(call);
        else
            EXPECT_EQ(call, (AgentCall{"move", 5, 5}));
    }
    // The press and release at (6, 4) each reach the agent once, and in that order.
    EXPECT_EQ(buttons, (std::vector<AgentCall>{{"down", 6, 4}, {"up", 6, 4}}));
}

TEST_F(PictureButtonTest, DisabledIsFinalAndFallsBackToTheBasePicture)
{
    // An explicit 40 x 30 size, and id 7 kept as given.
    ImageButton* button = ImageButton::create(7, ButtonNormal, 0, 0, 40, 30, &parent, base.c_str(), true);
    ASSERT_NE(button, nullptr);
    button->setAgent(&agent);
    EXPECT_EQ(button->getId(), 7);
    // setState returns the state the button ends up in.
    EXPECT_EQ(button->setState(ButtonDisabled), ButtonDisabled);
    EXPECT_EQ(centreColour(button), kRed); // there is no btn_d.gif
    // Asking for normal returns disabled again, so disabled cannot be left this way.
    EXPECT_EQ(button->setState(ButtonNormal), ButtonDisabled);
    sendMouse(button, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton);
    sendMouse(button, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(button, QEvent::MouseButtonDblClick, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(button->getState(), ButtonDisabled);
    // While disabled, no move, press or double click reaches the agent.
    EXPECT_TRUE(agent.calls.empty());
}

TEST_F(PictureButtonTest, AlertBlinksBetweenBaseAndPressedPicturesUntilChanged)
{
    ImageButton* button = ImageButton::create(0, ButtonNormal, 0, 0, 40, 30, &parent, base.c_str(), true);
    ASSERT_NE(button, nullptr);
    // Alert alternates the base picture (red) and the pressed picture (green). The loop keeps
    // grabbing until it has seen both.
    button->setState(ButtonAlert);
    std::set<unsigned> seen;
    EXPECT_TRUE(testsupport::processEventsUntil([&] {
        seen.insert(centreColour(button));
        return seen.size() == 2;
    }));
    EXPECT_EQ(seen, (std::set<unsigned>{kRed, kGreen}));
    sendMouse(button, QEvent::MouseMove, {5, 5}, Qt::NoButton, Qt::NoButton); // no hover while alerting
    EXPECT_EQ(button->getState(), ButtonAlert);

    // The first processEvents delivers what is pending. Five grabs 100 ms apart, all red, show the
    // blinking has stopped.
    button->setState(ButtonNormal);
    QApplication::processEvents();
    for (int i = 0; i < 5; ++i) {
        testsupport::processEventsFor(std::chrono::milliseconds(100));
        EXPECT_EQ(centreColour(button), kRed);
    }
}

TEST_F(PictureButtonTest, CaptionIsWrittenOverThePictureInItsRectangle)
{
    ImageButton* button = ImageButton::create(0, ButtonNormal, 0, 0, 60, 30, &parent, base.c_str(), true);
    ASSERT_NE(button, nullptr);
    button->setCaption(L"12");
    // A null caption is ignored and the previous caption stays.
    button->setCaption(nullptr);
    EXPECT_STREQ(button->getCaption(), L"12");
    // The caption rectangle is the right half, 30 pixels from the left edge, of the 60-pixel-wide
    // button.
    button->setCaptionRect(30, 0, 30, 30);
    const QImage shot = button->grab().toImage();
    int written[2] = {0, 0}; // pixels other than the picture's red, left and right half
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            written[x >= 30] += (shot.pixel(x, y) & 0xFFFFFF) != kRed;
    }
    EXPECT_EQ(written[0], 0);
    EXPECT_GT(written[1], 10);
}

TEST_F(PictureButtonTest, DraggingKeepsThePressPointUnderTheCursor)
{
    // The button sits at (50, 40) with a size of 20 x 10.
    ImageButton* button = ImageButton::create(0, ButtonNormal, 50, 40, 20, 10, &parent, base.c_str(), true);
    ASSERT_NE(button, nullptr);
    button->setDraggable(true);
    button->setAgent(&agent);
    sendMouse(button, QEvent::MouseButtonPress, {4, 3}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(button->isDragging());
    sendMouse(button, QEvent::MouseMove, {30, 23}, Qt::NoButton, Qt::LeftButton);
    // The press point (4, 3) must stay under the cursor at (30, 23): x is 50 + 30 - 4 = 76 and y
    // is 40 + 23 - 3 = 60.
    EXPECT_EQ(button->pos(), QPoint(76, 60));
    EXPECT_EQ(button->getRect().x, 76);
    EXPECT_EQ(button->size(), QSize(20, 10));
    sendMouse(button, QEvent::MouseButtonRelease, {4, 3}, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(button->isDragging());
    // The agent still receives the press, the move and the release while the button is dragged.
    EXPECT_EQ(agent.calls, (std::vector<AgentCall>{{"down", 4, 3}, {"move", 30, 23}, {"up", 4, 3}}));
}

TEST_F(PictureButtonTest, ToggleFlipsOnEachPressAndKeepsItsPicture)
{
    // The last argument false makes the toggle start off.
    ImageToggle* toggle =
        ImageToggle::create(0, ButtonNormal, 0, 0, 40, 30, &parent, base.c_str(), true, false);
    ASSERT_NE(toggle, nullptr);
    toggle->setAgent(&agent);
    EXPECT_EQ(centreColour(toggle), kRed);
    sendMouse(toggle, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    sendMouse(toggle, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton, Qt::NoButton);
    sendMouse(toggle, QEvent::MouseMove, {6, 6}, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(toggle->isOn());
    EXPECT_EQ(toggle->getState(), ButtonPressed);
    EXPECT_EQ(centreColour(toggle), kGreen);
    // Only the press reaches the agent; the release and the move that follow are not reported.
    EXPECT_EQ(agent.calls, (std::vector<AgentCall>{{"down", 5, 5}}));

    sendMouse(toggle, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton, Qt::LeftButton);
    // A second press turns the toggle off and shows the base picture again.
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(centreColour(toggle), kRed);
    toggle->setState(ButtonHover);
    toggle->setState(ButtonAlert);
    // Hover and alert are ignored, and the toggle stays in normal.
    EXPECT_EQ(toggle->getState(), ButtonNormal);
    toggle->setOn(true);
    EXPECT_EQ(toggle->getState(), ButtonPressed);

    // A toggle created on shows the pressed picture from the start.
    ImageToggle* startsOn =
        ImageToggle::create(0, ButtonNormal, 0, 0, 40, 30, &parent, base.c_str(), true, true);
    ASSERT_NE(startsOn, nullptr);
    EXPECT_EQ(centreColour(startsOn), kGreen);
}

} // namespace
