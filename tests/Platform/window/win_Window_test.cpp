/*
 * Checks the window layer against live SDL: messages, timers, the quit code, painting and display
 * modes. The fixture opens one 320 x 200 window per test, whose procedure appends each message to
 * a Recorder. A test then pushes SDL events or calls the window, pumps the queue, and reads what
 * the Recorder holds or asks SDL and the painter for the result. Pushed events reach the procedure
 * through a pump, so the pump must come before the checks.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/window/win_Paint.h"
#include "Platform/window/win_Window.h"
#include "tests/support/support_TempDir.h"

namespace {

struct Recorder {
  std::vector<win::Msg> msgs;
  size_t count(win::MsgType t) const
  {
    size_t n = 0;
    for (const win::Msg& m : msgs) n += m.type == t;
    return n;
  }
  // Searches from the newest message back; null when none of the type came. The pointer goes into
  // msgs, so the next recorded message may invalidate it.
  const win::Msg* last(win::MsgType t) const
  {
    for (auto it = msgs.rbegin(); it != msgs.rend(); ++it)
      if (it->type == t) return &*it;
    return nullptr;
  }
};

void record(void* user, win::Window&, const win::Msg& m) { static_cast<Recorder*>(user)->msgs.push_back(m); }

// rec is declared before window, so it is destroyed after it and can still take a message sent
// while the window goes down.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    ASSERT_TRUE(window.create("test", 320, 200, win::Style::Windowed, record, &rec, false)) << win::last_error();
    // Drains the events that opening the window queued, so they do not mix with a test's own. A
    // peek without a buffer counts what is still queued; zero, or -1 on an error, ends the loop.
    while (win::pump_messages()) {
      if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) <= 0) break;
    }
  }
  void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1); }

  Recorder rec;
  win::Window window;
};

TEST_F(WindowTest, CreateAndDestroyReachTheProcedure)
{
  ASSERT_FALSE(rec.msgs.empty());
  EXPECT_EQ(rec.msgs[0].type, win::MsgType::Create);
  EXPECT_EQ(rec.msgs[0].width, 320u);
  EXPECT_EQ(rec.msgs[0].height, 200u);
  EXPECT_STRNE(win::video_driver(), "");
  window.destroy();
  // There is no pump after destroy(), so the message has to be sent within the call.
  EXPECT_EQ(rec.msgs.back().type, win::MsgType::Destroy);
  EXPECT_FALSE(window.is_open());
}

TEST_F(WindowTest, TimersTickThroughTheQueueUntilKilled)
{
  ASSERT_TRUE(window.set_timer(777, 5));
  // The bound of 400 rounds lets a silent timer fail the test instead of hanging it.
  for (int i = 0; i < 400 && rec.count(win::MsgType::Timer) < 3; ++i) win::wait_messages(10);
  ASSERT_GE(rec.count(win::MsgType::Timer), 3u);
  EXPECT_EQ(rec.last(win::MsgType::Timer)->timer_id, 777u);
  window.kill_timer(777);
  size_t seen = rec.count(win::MsgType::Timer);
  // Leaves a timer that is still running time to tick, and the pump would then deliver it.
  SDL_Delay(30);
  win::pump_messages();
  EXPECT_EQ(rec.count(win::MsgType::Timer), seen);
  EXPECT_FALSE(window.set_timer(0, 5));
}

TEST_F(WindowTest, InputEventsBecomeMessages)
{
  SDL_Event e;
  // SDL_Event is a union: without clearing it, fields of the previous event would be read as parts
  // of the next.
  SDL_zero(e);
  e.type = SDL_KEYDOWN;
  e.key.windowID = window.id();
  e.key.keysym.scancode = SDL_SCANCODE_F5;
  e.key.keysym.mod = KMOD_LCTRL;
  e.key.repeat = 1;
  push(e);
  SDL_zero(e);
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window.id();
  // UTF-8 for 'a' and U+00E9 (C3 A9 gives 0xC0 + 0x29 = 0xE9): three bytes in one event, but two
  // Char messages.
  std::strcpy(e.text.text, "a\xC3\xA9");
  push(e);
  SDL_zero(e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = window.id();
  e.button.button = SDL_BUTTON_RIGHT;
  e.button.x = 12;
  e.button.y = 34;
  push(e);
  SDL_zero(e);
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window.id();
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  push(e);
  // The pushed events are still queued, so this drops only earlier messages and the counts below
  // start from zero.
  rec.msgs.clear();
  win::pump_messages();

  const win::Msg* key = rec.last(win::MsgType::KeyDown);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->key, uint32_t(SDL_SCANCODE_F5));
  EXPECT_TRUE(key->modifiers & KMOD_LCTRL);
  EXPECT_TRUE(key->repeat);
  ASSERT_EQ(rec.count(win::MsgType::Char), 2u);
  std::vector<uint32_t> chars;
  for (const win::Msg& m : rec.msgs)
    if (m.type == win::MsgType::Char) chars.push_back(m.ch);
  EXPECT_EQ(chars, (std::vector<uint32_t>{'a', 0xE9}));
  const win::Msg* click = rec.last(win::MsgType::MouseDown);
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->button, 3u);
  EXPECT_EQ(click->x, 12);
  EXPECT_EQ(click->y, 34);
  // Closing is the procedure's decision: the window is still there.
  EXPECT_EQ(rec.count(win::MsgType::Close), 1u);
  EXPECT_TRUE(window.is_open());
}

TEST_F(WindowTest, QuitEndsThePumpWithItsCode)
{
  win::post_quit(5);
  int32_t code = 0;
  bool running = true;
  // The pump returns false once it meets the quit and writes the code; the bound keeps a lost quit
  // from looping forever.
  for (int i = 0; i < 10 && running; ++i) running = win::pump_messages(&code);
  EXPECT_FALSE(running);
  EXPECT_EQ(code, 5);
  ASSERT_NE(rec.last(win::MsgType::Quit), nullptr);
  EXPECT_EQ(rec.last(win::MsgType::Quit)->code, 5);
}

TEST_F(WindowTest, PainterFillsAndStretchesBitmaps)
{
  support::TempDir tmp;
  // A 2 x 1 bitmap, red then blue, stretched over the client height keeps its aspect.
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 2, 1, 32, SDL_PIXELFORMAT_RGB888);
  ASSERT_NE(s, nullptr);
  static_cast<Uint32*>(s->pixels)[0] = SDL_MapRGB(s->format, 255, 0, 0);
  static_cast<Uint32*>(s->pixels)[1] = SDL_MapRGB(s->format, 0, 0, 255);
  std::string path = tmp / "logo.bmp";
  ASSERT_EQ(SDL_SaveBMP(s, path.c_str()), 0);
  // Freed before the load, so the logo's pixels can come only from the file.
  SDL_FreeSurface(s);

  win::Bitmap logo;
  ASSERT_TRUE(logo.load(path.c_str()));
  EXPECT_EQ(logo.width(), 2u);
  EXPECT_FALSE(win::Bitmap().load((tmp / "missing.bmp").c_str()));

  win::Painter p(window);
  ASSERT_TRUE(p.ok());
  p.fill({0, 0, 320, 200}, 0x000000);
  // Rectangles are left, top, right, bottom: y = 115 lies between 110 and 120, while y = 100 is
  // above the bar and stays black.
  p.fill({60, 110, 260, 120}, 0x253340);
  EXPECT_EQ(p.pixel(100, 115), 0x253340u);
  EXPECT_EQ(p.pixel(100, 100), 0x000000u);
  // w = H * bw / bh = 400, x = (320 - 400) / 2 = -40: cropped on both sides.
  p.stretch(logo, {-40, 0, 360, 200});
  // The 400 wide picture runs from -40 to 360 with its colours meeting at 160, so x = 10 is red
  // and x = 310 is blue.
  EXPECT_EQ(p.pixel(10, 50), 0xFF0000u);
  EXPECT_EQ(p.pixel(310, 50), 0x0000FFu);
}

} // namespace

namespace {

TEST_F(WindowTest, DisplayModeSetsTheClientSizeAtTheOriginOrTheDesktop)
{
  // The topmost flag is asked of SDL too; the headless driver has no window manager that keeps it.
  SDL_Window* w = window.sdl_window();
  win::DisplayMode windowed;
  windowed.width = 800, windowed.height = 600, windowed.topmost = true;
  ASSERT_TRUE(win::apply_display_mode(w, windowed));
  win::pump_messages();
  // x and y start at -1, so the expected 0, 0 must have come from SDL.
  int cw = 0, ch = 0, x = -1, y = -1;
  SDL_GetWindowSize(w, &cw, &ch);
  SDL_GetWindowPosition(w, &x, &y);
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 600);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);

  // Full screen: a borderless window of the display's bounds, not a window manager's state (which a
  // missing manager leaves unanswered); windowed again: bordered, the client size at the origin.
  win::DisplayMode full;
  full.desktop_fullscreen = true;
  ASSERT_TRUE(win::apply_display_mode(w, full));
  win::pump_messages();
  SDL_Rect bounds{0, 0, 0, 0};
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  SDL_GetWindowSize(w, &cw, &ch);
  SDL_GetWindowPosition(w, &x, &y);
  EXPECT_EQ(cw, bounds.w);
  EXPECT_EQ(ch, bounds.h);
  EXPECT_EQ(x, bounds.x);
  EXPECT_EQ(y, bounds.y);
  // (The headless driver keeps no border to take away: the border is seen under a real X server.)
  EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN, 0u);
  ASSERT_TRUE(win::apply_display_mode(w, windowed));
  win::pump_messages();
  SDL_GetWindowSize(w, &cw, &ch);
  EXPECT_EQ(cw, 800);
  EXPECT_EQ(ch, 600);
  EXPECT_FALSE(win::apply_display_mode(nullptr, full));
}

} // namespace
