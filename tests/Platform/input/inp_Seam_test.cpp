/*
 * Feeds hand-made SDL events into the input layer and checks what comes out as mouse records,
 * summed motion and finger ids. The mouse tests run on a hidden window that is announced to the
 * layer and given the focus before the mouse is created; each must acquire the mouse before
 * reading it. The finger test needs no window, but the ids are shared state, so it clears them
 * before and after.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include "Platform/input/inp_Events.h"
#include "Platform/input/inp_SysMouse.h"
#include "Platform/input/inp_Touch.h"

namespace {

// The seam fed straight with SDL events, on a window of SDL's own.
class SeamTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window = SDL_CreateWindow("seam", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(window) << SDL_GetError();
    inp::window_created(window);
    // Focus is reported by hand, as a hidden window cannot be relied on to get it from the system;
    // acquiring the mouse fails without it.
    focus(true);
    const char* reason = nullptr;
    ASSERT_TRUE(inp::sys_mouse_create(&reason));
  }
  void TearDown() override
  {
    // The mouse and the layer let go of the window while it still exists; SDL destroys it last.
    inp::sys_mouse_release();
    inp::window_destroyed(window);
    SDL_DestroyWindow(window);
  }
  void feed(const SDL_Event& e)
  {
    inp::EventInfo info;
    inp::process_event(e, &info);
  }
  void focus(bool on)
  {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    // Ties the event to this window.
    e.window.windowID = SDL_GetWindowID(window);
    e.window.event = on ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    feed(e);
  }
  void move(int32_t dx)
  {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    feed(e);
  }
  SDL_Window* window = nullptr;
};

TEST_F(SeamTest, TheMouseBufferKeepsTheOldestRecordsAndTheStateSumsAll)
{
  ASSERT_EQ(inp::sys_mouse_acquire(), inp::DevResult::Ok);
  // More motions than the buffer holds: the records stop at MouseBufferSize, while the state still
  // adds up all 300.
  for (int i = 0; i < 300; ++i) move(1);
  inp::MouseRecord records[400];
  uint32_t n = 0;
  ASSERT_EQ(inp::sys_mouse_data(records, 400, &n), inp::DevResult::Ok);
  EXPECT_EQ(n, inp::MouseBufferSize);
  inp::MouseState st;
  ASSERT_EQ(inp::sys_mouse_state(&st), inp::DevResult::Ok);
  EXPECT_EQ(st.x, 300);
  ASSERT_EQ(inp::sys_mouse_state(&st), inp::DevResult::Ok);
  EXPECT_EQ(st.x, 0);  // since the read before
  ASSERT_EQ(inp::sys_mouse_data(records, 400, &n), inp::DevResult::Ok);
  EXPECT_EQ(n, 0u);
}

TEST_F(SeamTest, LosingTheFocusIsToldOnceAndAcquiringNeedsItBack)
{
  ASSERT_EQ(inp::sys_mouse_acquire(), inp::DevResult::Ok);
  move(4);
  focus(false);
  move(9);  // not the game's any more
  inp::MouseRecord records[8];
  uint32_t n = 0;
  // The first read after the loss reports InputLost and later ones NotAcquired. Record 4, buffered
  // before the loss, is not handed out.
  EXPECT_EQ(inp::sys_mouse_data(records, 8, &n), inp::DevResult::InputLost);
  EXPECT_EQ(inp::sys_mouse_data(records, 8, &n), inp::DevResult::NotAcquired);
  EXPECT_EQ(inp::sys_mouse_acquire(), inp::DevResult::NotAcquired);
  focus(true);
  EXPECT_EQ(inp::sys_mouse_acquire(), inp::DevResult::Ok);
  ASSERT_EQ(inp::sys_mouse_data(records, 8, &n), inp::DevResult::Ok);
  EXPECT_EQ(n, 0u);  // what came before the loss is gone
}

TEST(FingerIds, SmallIdsLiveFromDownToUp)
{
  inp::forget_fingers();
  uint32_t a = 99, b = 99, again = 99;
  // The id does not fit 32 bits, and the same value comes from two devices, so a finger must be
  // told apart by device and full id together.
  ASSERT_TRUE(inp::finger_id(1, int64_t(0x7000000000000001ll), inp::TouchDown, &a));
  ASSERT_TRUE(inp::finger_id(2, int64_t(0x7000000000000001ll), inp::TouchDown, &b));  // another device
  EXPECT_NE(a, b);
  ASSERT_TRUE(inp::finger_id(1, int64_t(0x7000000000000001ll), inp::TouchMove, &again));
  EXPECT_EQ(again, a);
  // The lifting event still yields the id; only after it is the finger unknown.
  ASSERT_TRUE(inp::finger_id(1, int64_t(0x7000000000000001ll), inp::TouchUp, &again));
  EXPECT_FALSE(inp::finger_id(1, int64_t(0x7000000000000001ll), inp::TouchMove, &again));  // lifted
  ASSERT_TRUE(inp::finger_id(3, 5, inp::TouchDown, &again));
  EXPECT_EQ(again, a);  // the freed id is taken again
  inp::forget_fingers();
  uint32_t id = 0;
  // Takes every id there is, so that one more finger has to be refused.
  for (uint32_t i = 0; i < inp::MaxFingers; ++i) ASSERT_TRUE(inp::finger_id(9, i, inp::TouchDown, &id));
  EXPECT_FALSE(inp::finger_id(9, 100000, inp::TouchDown, &id));
  inp::forget_fingers();
}

} // namespace
