/*
 * Checks three mice against the same kind of recorder: one that update() polls and that gathers a
 * frame's motion into one move, one fed by window messages, and a raw-input one that picks reports
 * by device id. Each fixture initializes its mice on the test window and attaches the recorder.
 * Input goes in as SDL events or as messages built by hand. A recorded move gives x, y and the
 * elapsed milliseconds, so scaling and timing are checked together.
 */
#include "Driver/input_MouseDX7.h"
#include "Driver/input_MouseRaw.h"
#include "Driver/input_MouseWin32.h"

#include "Platform/input/inp_Cursor.h"
#include "tests/Driver/input_TestWindow.h"

namespace {

using input_test::Events;

class MouseDX7Test : public input_test::InputWindow {
protected:
  void SetUp() override
  {
    InputWindow::SetUp();
    ASSERT_TRUE(mouse.initialize(0));
    mouse.listeners().add_listener(&rec);
    mouse.update();  // acquires
  }
  void TearDown() override
  {
    mouse.listeners().remove_listener(&rec);
    mouse.uninitialize();
    InputWindow::TearDown();
  }
  MouseDX7 mouse;
};

TEST_F(MouseDX7Test, InitializationNotesTheUnknownKind)
{
  EXPECT_TRUE(log.contains(LogLevel::Note, "MouseDX7", "mouse initialized, using not specified mouse \"system mouse\"\n"));
  EXPECT_TRUE(log.contains("switched to relative mode, calibrated data\n"));
}

TEST_F(MouseDX7Test, OneMoveAFrameTimedByTheRecordsAndCarriedAtTheSameStamp)
{
  mouse.set_sensitivity(2.0f);
  clock.advance_ms(10);
  motion(100, 100, 3, -2);
  mouse.update();
  // Listeners get the motion times the sensitivity, 3 * 2 and -2 * 2, and the 10 ms since the
  // previous stamp. The state keeps the unscaled counts.
  EXPECT_EQ(rec.take(), (Events{"move 6 -4 10"}));
  EXPECT_EQ(mouse.state_x(), 3);
  EXPECT_EQ(mouse.state_y(), -2);

  motion(101, 100, 1, 0);  // same stamp as the report before: kept back
  mouse.update();
  EXPECT_EQ(rec.take(), Events{});
  clock.advance_ms(5);
  motion(102, 100, 1, 1);
  mouse.update();
  // The motion kept back is added to the new one: (1 + 1, 0 + 1) * 2 gives 4 and 2, over the 5 ms
  // since the last stamp.
  EXPECT_EQ(rec.take(), (Events{"move 4 2 5"}));
  mouse.update();  // nothing moved
  EXPECT_EQ(rec.take(), Events{});
  // The state holds one frame's motion only, so a frame without any sets it back to 0.
  EXPECT_EQ(mouse.state_x(), 0);
}

TEST_F(MouseDX7Test, WheelIsOneStepAFrameAndButtonsComeFirstInOrder)
{
  clock.advance_ms(8);
  // Two notches in one frame raise one event that carries only the direction, while the state
  // keeps the full amount, -2 * 120 = -240.
  wheel(-2);
  mouse.update();
  EXPECT_EQ(rec.take(), (Events{"wheel -1 8"}));
  EXPECT_EQ(mouse.state_z(), -240);

  clock.advance_ms(4);
  // Queued before the buttons, yet reported after them: the frame's motion is sent as one move at
  // the end.
  motion(10, 10, 5, 0);
  mouse_button(SDL_BUTTON_LEFT, true);
  mouse_button(SDL_BUTTON_LEFT, false);
  mouse_button(SDL_BUTTON_MIDDLE, true);
  mouse_button(SDL_BUTTON_X1, true);  // a fourth button has no event
  mouse.update();
  EXPECT_EQ(rec.take(), (Events{"bdown 0", "bup 0", "bdown 2", "move 5 0 4"}));
  EXPECT_FALSE(mouse.button(Mouse::Left));
  EXPECT_TRUE(mouse.button(Mouse::Middle));
  mouse_button(SDL_BUTTON_MIDDLE, false);
}

TEST_F(MouseDX7Test, SensitivityIsClampedAndAbsoluteModeRefused)
{
  struct Case {
    float set, stored;
    const char* warning;
  };
  // Values below 0 become 0.1 and those above 10 become 10, each with a warning. Zero itself is
  // accepted and stored without one.
  const Case cases[] = {
      {-2.0f, 0.1f, "attempt to set negative sensitivity, forcing to 0.1\n"},
      {25.0f, 10.0f, "attempt to set too big sensitivity (25.000000), forcing to 10.000000\n"},
      {0.0f, 0.0f, nullptr},
      {3.5f, 3.5f, nullptr},
  };
  for (const Case& c : cases) {
    // The rows without a warning expect an empty log, so the earlier rows' lines have to go.
    log.clear();
    mouse.set_sensitivity(c.set);
    EXPECT_FLOAT_EQ(mouse.get_sensitivity(), c.stored);
    if (c.warning) EXPECT_TRUE(log.contains(LogLevel::Warning, "MouseDX7", c.warning)) << c.set;
    else EXPECT_TRUE(log.lines().empty()) << c.set;
  }
  log.clear();
  mouse.set_mode(Mouse::Absolute);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "MouseDX7", "can't operate in absolute mode, ignoring set-mode\n"));
  EXPECT_EQ(mouse.mode(), uint32_t(Mouse::Relative));
  log.clear();
  mouse.set_mode(Mouse::Relative);
  EXPECT_TRUE(log.lines().empty());
}

// Losing the focus loses the device; back in focus it is acquired again without a word.
TEST_F(MouseDX7Test, FocusRoundTripReacquiresSilently)
{
  focus(false);
  clock.advance_ms(3);
  motion(50, 50, 7, 0);  // while away: not the game's
  mouse.update();
  mouse.update();
  EXPECT_EQ(rec.take(), Events{});
  focus(true);
  mouse.update();
  clock.advance_ms(3);
  motion(51, 50, 1, 0);
  mouse.update();
  // The 7 counts moved without the focus are dropped, but the time runs on: 3 ms away and 3 ms
  // after give 6.
  EXPECT_EQ(rec.take(), (Events{"move 1 0 6"}));
  // Losing the focus is part of normal use, so no step of it may be logged as an error.
  for (const auto& line : log.lines()) EXPECT_NE(line.level, LogLevel::Error) << line.text;
}

class MouseWin32Test : public input_test::InputWindow {
protected:
  void SetUp() override
  {
    InputWindow::SetUp();
    ASSERT_TRUE(mouse.initialize(0));
    mouse.listeners().add_listener(&rec);
  }
  void TearDown() override
  {
    mouse.listeners().remove_listener(&rec);
    mouse.uninitialize();
    InputWindow::TearDown();
  }
  MouseWin32 mouse;
};

TEST_F(MouseWin32Test, AbsoluteMovesAreCursorDistancesAfterASilentFirst)
{
  // Has no effect on the moves below, because absolute moves are plain cursor distances: 25 - 20 =
  // 5 and 28 - 30 = -2.
  mouse.set_sensitivity(3.0f);
  motion(20, 30, 0, 0);
  EXPECT_EQ(rec.take(), Events{});
  // A listener that reads the position while it hears the move sees the new one.
  struct PositionReader : MouseListener {
    Mouse* mouse = nullptr;
    Vector2 seen;
    void on_move(float, float, uint32_t) override { seen = mouse->get_position(); }
  } reader;
  reader.mouse = &mouse;
  mouse.listeners().add_listener(&reader);
  motion(25, 28, 5, -2);
  EXPECT_EQ(rec.take(), (Events{"move 5 -2 0"}));
  EXPECT_FLOAT_EQ(mouse.get_position().x, 25.0f);
  EXPECT_FLOAT_EQ(reader.seen.x, 25.0f);
  EXPECT_FLOAT_EQ(reader.seen.y, 28.0f);
  mouse.listeners().remove_listener(&reader);
  mouse.update();  // polls nothing in absolute mode
  EXPECT_EQ(rec.take(), Events{});
}

TEST_F(MouseWin32Test, RelativeModePinsTheCursorToTheClientCentre)
{
  mouse.set_sensitivity(0.5f);
  // Switching the mode moves the cursor to the centre at once, so that the first poll has a known
  // point to measure from.
  mouse.set_mode(Mouse::Relative);
  int32_t x = 0, y = 0;
  ASSERT_TRUE(inp::cursor_pos(&x, &y));
  EXPECT_EQ(x, int32_t(Width / 2));
  EXPECT_EQ(y, int32_t(Height / 2));
  motion(x + 10, y, 10, 0);
  EXPECT_EQ(rec.take(), Events{});  // moves in relative mode are polled, not sent
  mouse.update();
  // The cursor is 10 to the right of the centre, and 10 * 0.5 = 5. The same update puts it back,
  // or the next one would count the distance again.
  EXPECT_EQ(rec.take(), (Events{"move 5 0 0"}));
  ASSERT_TRUE(inp::cursor_pos(&x, &y));
  EXPECT_EQ(x, int32_t(Width / 2));
  EXPECT_EQ(y, int32_t(Height / 2));
  pump();  // the warp's own motion
  mouse.update();
  EXPECT_EQ(rec.take(), Events{});
}

TEST_F(MouseWin32Test, ButtonsWheelAndTouchMadeEvents)
{
  mouse_button(SDL_BUTTON_RIGHT, true);
  EXPECT_TRUE(mouse.button(Mouse::Right));
  mouse_button(SDL_BUTTON_RIGHT, false);
  mouse_button(SDL_BUTTON_MIDDLE, true);
  mouse_button(SDL_BUTTON_MIDDLE, false);
  // Each wheel event is sent with its full number of steps, whereas the DX7 mouse sends one step a
  // frame.
  wheel(-2);
  wheel(1);
  EXPECT_EQ(rec.take(), (Events{"bdown 1", "bup 1", "bdown 2", "bup 2", "wheel -2 0", "wheel 1 0"}));

  // A touch's mouse events are not the mouse's.
  motion(10, 10, 0, 0, SDL_TOUCH_MOUSEID);
  motion(40, 10, 30, 0, SDL_TOUCH_MOUSEID);
  mouse_button(SDL_BUTTON_LEFT, true, SDL_TOUCH_MOUSEID);
  wheel(1, SDL_TOUCH_MOUSEID);
  EXPECT_EQ(rec.take(), Events{});
  EXPECT_FALSE(mouse.button(Mouse::Left));
}

class MouseRawTest : public input_test::InputWindow {
protected:
  void SetUp() override
  {
    InputWindow::SetUp();
    // initialize(i) takes the i-th entry of this list, so the first mouse listens to id 0 and the
    // second to id 5.
    const uint32_t ids[] = {0, 5};
    inp::set_raw_mice(ids, 2);
    ASSERT_TRUE(first.initialize(0));
    ASSERT_TRUE(second.initialize(1));
    first.listeners().add_listener(&rec);
    second.listeners().add_listener(&rec2);
  }
  void TearDown() override
  {
    first.listeners().remove_listener(&rec);
    second.listeners().remove_listener(&rec2);
    first.uninitialize();
    second.uninitialize();
    InputWindow::TearDown();
  }
  // Sends a raw-input message to the window without SDL's queue. The message only points to the
  // local raw data, so it has to be handled before send() returns.
  void report(uint32_t device, uint32_t flags, uint32_t buttons, int32_t x, int32_t y)
  {
    win::RawMouse raw;
    raw.device = device;
    raw.flags = flags;
    raw.button_flags = buttons;
    raw.last_x = x;
    raw.last_y = y;
    win::Msg m;
    m.type = win::MsgType::Input;
    m.raw = &raw;
    send(m);
  }
  MouseRaw first, second;
  input_test::Recorder rec2;
};

TEST_F(MouseRawTest, EachMouseHearsOnlyItsOwnId)
{
  EXPECT_EQ(second.device(), 5u);
  second.set_sensitivity(2.0f);
  // The last argument is the id of the reporting mouse. The sensitivity belongs to one mouse: 4
  // and -1 become 8 and -2 on the second, while the first keeps its 3.
  motion(10, 10, 3, 0, 0);
  motion(10, 10, 4, -1, 5);
  mouse_button(SDL_BUTTON_LEFT, true, 5);
  mouse_button(SDL_BUTTON_LEFT, false, 5);
  wheel(1, 0);  // the wheel of a raw report is not used
  EXPECT_EQ(rec.take(), (Events{"move 3 0 0"}));
  EXPECT_EQ(rec2.take(), (Events{"move 8 -2 0", "bdown 0", "bup 0"}));
  EXPECT_EQ(first.mode(), uint32_t(Mouse::Relative));
  report(5, 0, 0, 0, 0);  // no movement
  EXPECT_EQ(rec2.take(), Events{});
}

// No SDL mouse reports absolute positions, so these reports are built here.
TEST_F(MouseRawTest, AbsoluteReportsMoveFromThePreviousPosition)
{
  second.set_sensitivity(0.5f);
  // The first absolute report has no earlier position to measure from, so it is silent. It also
  // switches the mouse's mode.
  report(5, win::RawMoveAbsolute, 0, 100, 50);
  EXPECT_EQ(rec2.take(), Events{});
  EXPECT_EQ(second.mode(), uint32_t(Mouse::Absolute));
  // (110 - 100) * 0.5 = 5. The sensitivity scales the move but not the position, which stays 110.
  report(5, win::RawMoveAbsolute, 0, 110, 50);
  report(5, win::RawMoveAbsolute, 0, 110, 50);  // no change: nothing
  // A report with changed attributes is not taken as movement: it raises no event and leaves the
  // position alone.
  report(5, win::RawMoveAbsolute | win::RawAttributesChanged, 0, 500, 500);
  EXPECT_EQ(rec2.take(), (Events{"move 5 0 0"}));
  EXPECT_FLOAT_EQ(second.get_position().x, 110.0f);
  second.set_mode(Mouse::Absolute);  // forgets the position: the next report is silent
  report(5, win::RawMoveAbsolute, 0, 0, 0);
  EXPECT_EQ(rec2.take(), Events{});
}

// One report may carry several transitions; each one counts, so no button is left held.
TEST_F(MouseRawTest, EveryButtonTransitionOfAReportCounts)
{
  report(0, 0, win::RawLeftDown | win::RawRightDown, 0, 0);
  EXPECT_TRUE(first.button(Mouse::Left));
  EXPECT_TRUE(first.button(Mouse::Right));
  // Within a report the order is left, right, middle, whatever mix of downs and ups it carries.
  report(0, 0, win::RawLeftUp | win::RawRightUp | win::RawMiddleDown, 0, 0);
  // The middle button is still held from the report before, and the second down is sent all the
  // same. Down comes before up, so the button ends released.
  report(0, 0, win::RawMiddleDown | win::RawMiddleUp, 0, 0);
  EXPECT_EQ(rec.take(), (Events{"bdown 0", "bdown 1", "bup 0", "bup 1", "bdown 2", "bdown 2", "bup 2"}));
  EXPECT_FALSE(first.button(Mouse::Left));
  EXPECT_FALSE(first.button(Mouse::Middle));
  EXPECT_TRUE(first.initialize(0));  // again: the buttons are cleared
}

} // namespace
