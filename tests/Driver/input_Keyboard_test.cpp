/*
 * Checks the keyboard that lives on window messages. SDL key and text events are pushed through
 * the test window and come out both as listener events and as state that can be polled. The
 * fixture starts one keyboard for each test with a recorder attached, and the recorded text gives
 * the virtual key code or the character after the event's name. Time is advanced by hand on the
 * test clock, which makes the double-press intervals exact.
 */
#include "Driver/input_KeyboardWin32.h"

#include "tests/Driver/input_TestWindow.h"

namespace {

using input_test::Events;

class KeyboardTest : public input_test::InputWindow {
protected:
  void SetUp() override
  {
    InputWindow::SetUp();
    ASSERT_TRUE(kb.initialize(0));
    kb.listeners().add_listener(&rec);
  }
  void TearDown() override
  {
    // Undoes SetUp in reverse, with the window last because the keyboard hears its messages.
    kb.listeners().remove_listener(&rec);
    kb.uninitialize();
    InputWindow::TearDown();
  }
  // Advances the clock both while the key is held and after its release, so the next tap starts
  // hold_ms + after_ms after this one.
  void tap(SDL_Scancode sc, SDL_Keycode sym, double hold_ms, double after_ms)
  {
    key(sc, sym, true);
    clock.advance_ms(hold_ms);
    key(sc, sym, false);
    clock.advance_ms(after_ms);
  }
  KeyboardWin32 kb;
};

TEST_F(KeyboardTest, AHeldKeyGoesDownOnceAndUpOnce)
{
  key(SDL_SCANCODE_A, SDLK_a, true);
  // The last argument marks SDL's auto-repeat; repeats of a held key raise no further events.
  for (int i = 0; i < 3; ++i) key(SDL_SCANCODE_A, SDLK_a, true, 0, true);
  EXPECT_TRUE(kb.is_down('A'));
  key(SDL_SCANCODE_A, SDLK_a, false);
  EXPECT_EQ(rec.take(), (Events{"down 65", "up 65"}));
  EXPECT_FALSE(kb.is_down('A'));
}

TEST_F(KeyboardTest, KeysMapByLayoutAndPosition)
{
  struct Case {
    SDL_Scancode sc;
    SDL_Keycode sym;
    uint32_t vk;
  };
  // The right Ctrl arrives as the generic 17, while keypad 7 has a code of its own, 0x67, apart
  // from the digit's. Function keys count up from F1 = 112, so F13 is 112 + 12 = 124.
  const Case cases[] = {
      {SDL_SCANCODE_Q, SDLK_a, 'A'},         // a layout with A where Q is
      {SDL_SCANCODE_1, SDLK_AMPERSAND, '1'},  // digits keep their place when the layout shifts them
      {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 27},  {SDL_SCANCODE_F13, SDLK_F13, 124},
      {SDL_SCANCODE_KP_7, SDLK_KP_7, 0x67},   {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, 192},
      {SDL_SCANCODE_RCTRL, SDLK_RCTRL, 17},   {SDL_SCANCODE_LEFT, SDLK_LEFT, 37},
  };
  for (const Case& c : cases) {
    key(c.sc, c.sym, true);
    key(c.sc, c.sym, false);
    EXPECT_EQ(rec.take(), (Events{"down " + std::to_string(c.vk), "up " + std::to_string(c.vk)})) << c.vk;
  }
}

TEST_F(KeyboardTest, DoublePressIsTwoTapsOfOneWatchedKeyWithinTheInterval)
{
  struct Tap {
    SDL_Scancode sc;
    SDL_Keycode sym;
  };
  const Tap Esc{SDL_SCANCODE_ESCAPE, SDLK_ESCAPE}, A{SDL_SCANCODE_A, SDLK_a}, B{SDL_SCANCODE_B, SDLK_b},
      F13{SDL_SCANCODE_F13, SDLK_F13}, Z{SDL_SCANCODE_Z, SDLK_z}, Kp3{SDL_SCANCODE_KP_3, SDLK_KP_3};
  struct Case {
    const char* name;
    std::vector<Tap> taps;
    double step_ms;  // between the four transitions
    std::vector<std::string> doubles;
  };
  // Two taps with step s last 3 * s from the first press to the second release: 100 gives 300 ms,
  // while 200 gives 600 ms and is too long. Each tap is paired with the one before it, so three
  // taps make two doubles, and another key in between breaks the pair.
  const Case cases[] = {
      {"Esc within 300 ms", {Esc, Esc}, 100, {"double 27"}},
      {"Esc within 600 ms", {Esc, Esc}, 200, {}},
      {"Z is watched", {Z, Z}, 10, {"double 90"}},
      {"keypad digits are watched", {Kp3, Kp3}, 10, {"double 99"}},
      {"A, B, A, B", {A, B, A, B}, 10, {}},
      {"F13 is not watched", {F13, F13}, 10, {}},
      {"three taps: the second and the third", {Esc, Esc, Esc}, 10, {"double 27", "double 27"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clock.advance_ms(1000);  // no earlier case's taps within reach
    for (const Tap& t : c.taps) tap(t.sc, t.sym, c.step_ms, c.step_ms);
    // Keeps only the lines that begin with "double"; the plain downs and ups are covered
    // elsewhere.
    Events doubles;
    for (const std::string& e : rec.take())
      if (e.rfind("double", 0) == 0) doubles.push_back(e);
    EXPECT_EQ(doubles, c.doubles);
  }
  // The double press comes after the second release.
  tap(SDL_SCANCODE_TAB, SDLK_TAB, 5, 5);
  tap(SDL_SCANCODE_TAB, SDLK_TAB, 5, 5);
  EXPECT_EQ(rec.take(), (Events{"down 9", "up 9", "down 9", "up 9", "double 9"}));
  // The same two taps last 3 * 5 = 15 ms, which is now too long, so only the four plain events
  // remain.
  kb.set_double_press_interval(5);
  clock.advance_ms(1000);
  tap(SDL_SCANCODE_TAB, SDLK_TAB, 5, 5);
  tap(SDL_SCANCODE_TAB, SDLK_TAB, 5, 5);
  EXPECT_EQ(rec.take().size(), 4u);
}

TEST_F(KeyboardTest, EitherShiftHoldsTheGenericShift)
{
  key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, KMOD_LSHIFT);
  key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true, KMOD_SHIFT);
  key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, KMOD_RSHIFT);
  // The first release has raised an "up 16" event, yet the polled state stays down until both
  // sides are up.
  EXPECT_TRUE(kb.is_down(16));
  EXPECT_TRUE(Keyboard::is_pressed(&kb, 16));
  // The release while the other side was held is no release of Shift: a tap of it now completes a double
  // press only once the other side is up too.
  key(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false);
  EXPECT_FALSE(kb.is_down(16));
  key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, KMOD_LSHIFT);
  key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  // The double at the end pairs the last tap with the full release of Shift before it.
  EXPECT_EQ(rec.take(), (Events{"down 16", "down 16", "up 16", "up 16", "down 16", "up 16", "double 16"}));
}

TEST_F(KeyboardTest, SystemKeysReachNoListenerButArePolled)
{
  // Alt, keys pressed while Alt is held, and F10 even by itself are what Windows treats as system
  // keys.
  key(SDL_SCANCODE_LALT, SDLK_LALT, true, KMOD_LALT);
  key(SDL_SCANCODE_X, SDLK_x, true, KMOD_LALT);
  EXPECT_TRUE(kb.is_down(18));
  EXPECT_TRUE(kb.is_down('X'));
  key(SDL_SCANCODE_X, SDLK_x, false, KMOD_LALT);
  key(SDL_SCANCODE_LALT, SDLK_LALT, false);
  key(SDL_SCANCODE_F10, SDLK_F10, true);
  EXPECT_TRUE(kb.is_down(121));
  key(SDL_SCANCODE_F10, SDLK_F10, false);
  EXPECT_EQ(rec.take(), Events{});
  EXPECT_FALSE(kb.is_down(18));
}

// Characters pass on to the listeners after the keyboard; keys stop at it.
TEST_F(KeyboardTest, CharactersPassOnKeysDoNot)
{
  // Registered after the keyboard, so it sees just the messages that the keyboard passes on.
  struct Later : WndMsgListener {
    int on_wnd_msg(uint32_t message, uintptr_t, intptr_t) override
    {
      seen.push_back(win::MsgType(message));
      return 1;
    }
    std::vector<win::MsgType> seen;
  } later;
  ASSERT_TRUE(add_wnd_msg_listener(&later));
  key(SDL_SCANCODE_K, SDLK_k, true);
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = shell.window.id();
  // One text event with three bytes of UTF-8: "k" and the pair C3 A9, which is character 233. It
  // therefore becomes two Char messages.
  std::snprintf(e.text.text, sizeof e.text.text, "k\xC3\xA9");
  push(e);
  pump();
  key(SDL_SCANCODE_K, SDLK_k, false);
  // A local object, so it has to leave the list before the test returns.
  remove_wnd_msg_listener(&later);
  EXPECT_EQ(later.seen, (std::vector<win::MsgType>{win::MsgType::Char, win::MsgType::Char}));
  EXPECT_EQ(rec.take(), (Events{"down 75", "char 107", "char 233", "up 75"}));

  // The mouse buttons' virtual keys are no keys: they pass on without an event.
  win::Msg m;
  m.type = win::MsgType::KeyDown;
  for (uint32_t vk : {1u, 2u, 4u}) {
    m.vk = vk;
    // Called directly, with the message's address in the second argument. Returning 1 lets the
    // message go on to the next listener.
    EXPECT_EQ(kb.on_wnd_msg(uint32_t(m.type), reinterpret_cast<uintptr_t>(&m), 0), 1);
  }
  EXPECT_EQ(rec.take(), Events{});
}

TEST_F(KeyboardTest, KeyStateTableOverridesTheDeviceOnceUsed)
{
  key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true, KMOD_LSHIFT);
  EXPECT_TRUE(Keyboard::is_pressed(&kb, 16));  // empty table: the device answers
  EXPECT_FALSE(Keyboard::is_pressed(&kb, 17));
  // From the first entry on, the table alone answers: Shift is still held on the device, yet it
  // reads as not pressed below.
  ASSERT_TRUE(kb.set_key_state(17, 2));
  EXPECT_FALSE(Keyboard::is_pressed(&kb, 17));  // only state 1 is pressed
  EXPECT_FALSE(Keyboard::is_pressed(&kb, 16));  // not in the table
  ASSERT_TRUE(kb.set_key_state(17 + 256, 1));   // same start slot: the next one
  EXPECT_TRUE(Keyboard::is_pressed(&kb, 17 + 256));
  key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
}

TEST_F(KeyboardTest, InitializeOnceAndLeaveTheMessages)
{
  log.clear();
  EXPECT_TRUE(kb.initialize(0));  // already: nothing more
  EXPECT_EQ(log.count("initialized\n"), 0u);
  EXPECT_TRUE(kb.is_watched(192));
  EXPECT_FALSE(kb.is_watched(124));
  // TearDown() calls uninitialize() again, so a second call has to be accepted.
  EXPECT_TRUE(kb.uninitialize());
  key(SDL_SCANCODE_A, SDLK_a, true);
  key(SDL_SCANCODE_A, SDLK_a, false);
  EXPECT_EQ(rec.take(), Events{});
  EXPECT_TRUE(kb.is_down('A') == false);
}

} // namespace
