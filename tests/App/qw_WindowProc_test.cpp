/*
 * Drives the window procedure with hand-made messages and checks what each one does to the shell,
 * the application, the time line, the core and the log. Most tests call the procedure directly on
 * a shell whose window was never created, so results are there as soon as the call returns. The
 * progress bar and close tests open a real window, because they need its pixels or its
 * destruction. The core and the time line are shared instances that outlive a test, so the fixture
 * resets them around each one.
 */
#include "App/qw_WindowProc.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "Core/core_AppShell.h"
#include "Core/core_CommandLine.h"
#include "Core/core_Core.h"
#include "Core/core_Module.h"
#include "Core/core_TimeLine.h"
#include "Core/core_WndMsg.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TimeLine.h"

namespace {

// Counts the start-up calls and stores the sizes it is given, so tests can tell a call made once
// from one repeated. The value of paints is what paint() returns, which decides whether the shell
// draws its own bar.
class RecordingApp final : public AppShell {
public:
  void pre_initialize() override { ++pre_initializes; }
  void initialize() override
  {
    ++initializes;
    if (on_initialize) on_initialize();
  }
  bool paint() override { return paints; }
  void resize(int32_t width, int32_t height) override { sizes.emplace_back(width, height); }

  int pre_initializes = 0;
  int initializes = 0;
  bool paints = false;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  // A plain function pointer, so a hook can't capture anything; this is why the bar test keeps its
  // window and readings in globals.
  void (*on_initialize)() = nullptr;
};

// Keeps the identifiers of the messages that get as far as the listeners. The hot key test uses
// their number to see which keys were held back.
class RecordingListener final : public WndMsgListener {
public:
  int on_wnd_msg(uint32_t message, uintptr_t, intptr_t) override
  {
    messages.push_back(message);
    return 1;
  }
  std::vector<uint32_t> messages;
};

using support::reset_time_line;

class WindowProcTest : public ::testing::Test {
protected:
  // The shell and its loop each hold their own pointer to the application, and both must be set
  // before any message is sent.
  void SetUp() override
  {
    reset_time_line();
    Core::instance().set_pin_main_thread(false);
    shell.app = &app;
    shell.loop.app = &app;
    shell.cmd_line = &cmd_line;
    // The console's output would write every later log line to the test's standard error.
    shell.settings.console_enabled = false;
  }
  void TearDown() override
  {
    reset_time_line();
    // The core must not keep pointing into this shell.
    Core::instance().set_window(nullptr, 0);
    Core::instance().set_window(nullptr, 1);
  }

  // Bypasses the system's message queue, so a test can check the effect on its next line without
  // pumping messages.
  void send(const win::Msg& m) { qw::wnd_proc(&shell, shell.window, m); }
  void send(win::MsgType type)
  {
    win::Msg m;
    m.type = type;
    send(m);
  }
  void timer(uint32_t id)
  {
    win::Msg m;
    m.type = win::MsgType::Timer;
    m.timer_id = id;
    send(m);
  }
  void activation(bool on)
  {
    win::Msg m;
    m.type = win::MsgType::Activate;
    m.active = on;
    send(m);
  }
  void key(win::MsgType type, uint32_t scancode, uint32_t modifiers = 0, bool repeat = false)
  {
    win::Msg m;
    m.type = type;
    m.key = scancode;
    m.modifiers = modifiers;
    m.repeat = repeat;
    send(m);
  }

  // Declared first, so it is built before the application and shell and destroyed after them;
  // lines logged while they are set up or go away are still captured.
  support::CaptureLog log;
  RecordingApp app;
  CommandLine cmd_line;
  qw::Shell shell;
};

TEST_F(WindowProcTest, FirstStartupTickRunsTheDeferredStartUpOnce)
{
  // The start-up hangs on one timer identifier, so a tick from the neighbouring number must leave
  // everything untouched.
  timer(qw::StartupTimerId + 1);  // another timer is no start-up
  EXPECT_FALSE(shell.loop.started);
  EXPECT_EQ(app.pre_initializes, 0);

  timer(qw::StartupTimerId);
  EXPECT_TRUE(shell.loop.started);
  EXPECT_EQ(app.pre_initializes, 1);
  EXPECT_EQ(app.initializes, 1);
  EXPECT_TRUE(app.is_running());
  EXPECT_TRUE(log.contains(LogLevel::Note, "main", "initializing modules\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "WinMain", "app initialized\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "WinMain", "entering main loop\n"));
  // The core now points into the fixture's shell, which is why TearDown clears the window slots.
  EXPECT_EQ(Core::instance().window(0), &shell.core_window);

  // A timer can tick again before it is stopped, so a second tick must not initialise the
  // application again.
  timer(qw::StartupTimerId);
  EXPECT_EQ(app.pre_initializes, 1);
  EXPECT_EQ(app.initializes, 1);
  EXPECT_EQ(log.count("entering main loop"), 1u);
}

// The window the bar is painted into, and what the bar showed at each point of the start-up.
qw::Shell* g_shell = nullptr;
// Filled in start-up order, one entry from each module and then one from the application.
std::vector<int> g_bar_lengths;

// Bar-coloured pixels along the bar's middle row.
int bar_length()
{
  uint32_t w = 0, h = 0;
  g_shell->window.client_size(&w, &h);
  win::Painter p(g_shell->window);
  int n = 0;
  // Only an exact match of the bar's colour counts, over the window's full width. In the 120 pixel
  // high test window the row read is 60 + 15 = 75.
  for (int32_t x = 0; x < int32_t(w); ++x) n += p.pixel(x, int32_t(h / 2) + 15) == 0x99CCFFu;
  return n;
}

// Measures the bar from inside the start-up, the only time at which its intermediate lengths can
// be seen. A module sees what was drawn after the module before it.
class BarModule final : public Module {
public:
  const char* name() const override { return "bar_probe"; }
  bool on_initialize(const DataNode*) override
  {
    g_bar_lengths.push_back(bar_length());
    return true;
  }
};

void record_bar_at_app_initialize() { g_bar_lengths.push_back(bar_length()); }

// With three modules the bar is drawn after each: 0/3, 1/3 and 2/3 of its 200 pixels. An application that
// paints itself keeps the bar from being drawn at all.
TEST_F(WindowProcTest, ProgressBarFollowsTheModulesAsTheyStart)
{
  for (bool paints_itself : {false, true}) {
    SCOPED_TRACE(paints_itself ? "app paints itself" : "splash bar");
    qw::Shell s;
    RecordingApp a;
    a.paints = paints_itself;
    a.on_initialize = &record_bar_at_app_initialize;
    s.app = &a;
    s.loop.app = &a;
    s.cmd_line = &cmd_line;
    s.settings.console_enabled = false;
    // The shell is passed along as the window's user data, so messages sent through the window
    // reach this shell and not the fixture's.
    ASSERT_TRUE(s.window.create("progress", 240, 120, win::Style::Borderless, &qw::wnd_proc, &s, false))
        << win::last_error();
    g_shell = &s;
    g_bar_lengths.clear();
    {
      win::Painter p(s.window);
      ASSERT_TRUE(p.ok());
      // Starts from black, so no pixel left in the new window can be counted as part of the bar.
      p.fill({0, 0, 240, 120}, 0);
    }
    // The paint message has to come before the timer tick: it asks the application whether it
    // paints, and the start-up relies on the stored answer.
    win::Msg paint;
    paint.type = win::MsgType::Paint;
    s.window.send(paint);
    EXPECT_EQ(s.app_paints_itself, paints_itself);

    // The bar's steps are shares of the module count, so a module left over from elsewhere would
    // change the expected lengths.
    ASSERT_EQ(Core::instance().module_count(), 0u);
    {
      // The modules live only in this block; once it closes, the count must be back at 0, so the
      // second round starts with the same three.
      BarModule m1, m2, m3;
      Core::instance().register_module(&m1);
      Core::instance().register_module(&m2);
      Core::instance().register_module(&m3);
      ASSERT_EQ(Core::instance().module_count(), 3u);
      win::Msg tick;
      tick.type = win::MsgType::Timer;
      tick.timer_id = qw::StartupTimerId;
      qw::wnd_proc(&s, s.window, tick);
    }
    EXPECT_EQ(Core::instance().module_count(), 0u);
    // What the second and third module and then the application saw.
    ASSERT_EQ(g_bar_lengths.size(), 4u);
    // The first reading is dropped because the first module runs before any step is drawn. The
    // others see 200 pixels times 0/3, 1/3 and 2/3, cut to whole pixels: 0, 66 and 133.
    std::vector<int> seen(g_bar_lengths.begin() + 1, g_bar_lengths.end());
    if (paints_itself) EXPECT_EQ(seen, (std::vector<int>{0, 0, 0}));
    else EXPECT_EQ(seen, (std::vector<int>{0, 66, 133}));
    // This shell is a local of the loop body, so the fixture's TearDown would come too late to
    // clear the core's pointers to it.
    Core::instance().set_window(nullptr, 0);
    Core::instance().set_window(nullptr, 1);
    s.window.destroy();
    // Take the quit that the destruction posted, so that it reaches no later test.
    for (int i = 0; i < 1000 && win::peek_message() != win::Peek::Quit; ++i) {}
  }
}

TEST_F(WindowProcTest, ActivationFollowsSleepWhenInactive)
{
  // Without sleeping, losing the focus leaves the window active and the application running; with
  // it, both stop. The deactivated flag is set either way, so it reports the focus and not whether
  // updates run.
  struct Case {
    bool sleep_when_inactive;
    bool window_active_after_deactivation;
    bool running_after_deactivation;
  };
  for (Case c : {Case{false, true, true}, Case{true, false, false}}) {
    SCOPED_TRACE(c.sleep_when_inactive ? "sleep when inactive" : "run in the background");
    shell.settings.sleep_when_inactive = c.sleep_when_inactive;
    // Both start inactive so that the first activation is a real change. The log is cleared after
    // this, to keep the set-up out of the count.
    shell.loop.window_active = false;
    app.set_active(false);
    log.clear();

    activation(true);
    EXPECT_TRUE(shell.loop.window_active);
    EXPECT_TRUE(app.is_running());
    EXPECT_FALSE(app.flags() & AppShell::FlagDeactivated);
    activation(true);
    EXPECT_EQ(log.count("activated\n"), 1u);  // only the change is noted

    activation(false);
    EXPECT_EQ(shell.loop.window_active, c.window_active_after_deactivation);
    EXPECT_EQ(app.is_running(), c.running_after_deactivation);
    EXPECT_TRUE(app.flags() & AppShell::FlagDeactivated);
    // The note appears only when the application really goes to sleep, not on every loss of focus.
    EXPECT_EQ(log.contains(LogLevel::Note, "App", "de-activated\n"), c.sleep_when_inactive);

    activation(true);
    EXPECT_TRUE(shell.loop.window_active);
    EXPECT_TRUE(app.is_running());
    EXPECT_FALSE(app.flags() & AppShell::FlagDeactivated);
  }
}

TEST_F(WindowProcTest, SizeReachesTheApplication)
{
  win::Msg m;
  m.type = win::MsgType::Size;
  m.width = 640;
  m.height = 360;
  send(m);
  ASSERT_EQ(app.sizes.size(), 1u);
  EXPECT_EQ(app.sizes[0], std::make_pair(640, 360));
}

TEST_F(WindowProcTest, HotKeys)
{
  constexpr uint32_t Shift = KMOD_LSHIFT, Ctrl = KMOD_LCTRL, Alt = KMOD_LALT;
  // The defaults describe a released key that changes nothing and reaches the listener once, so a
  // row names only what differs. Designated initialisers must follow the order of these fields, so
  // a new field has to be placed with the existing rows in mind.
  struct Case {
    const char* name;
    uint32_t scancode;
    uint32_t modifiers;
    bool start_frozen = false;
    float start_scale = 1.0f;
    bool frozen = false;            // expected afterwards
    float scale = 1.0f;
    float step = 0.0f;
    bool stats_request = false;
    std::vector<std::string> printed = {};
    std::vector<std::string> not_printed = {};
    win::MsgType type = win::MsgType::KeyUp;
    bool repeat = false;
    bool focus = true;
    bool dev_keys_disabled = false;
    size_t listener_messages = 1;
  };
  // Scale keys move by a tenth: from 1.0, equals gives 1.1 and minus gives 0.9, while 0 returns
  // 2.5 to 1.0. They need Ctrl and Alt together, and extra Shift does no harm. In these rows, keys
  // pressed with Alt never reach the listener.
  const Case cases[] = {
      {.name = "F11 freezes", .scancode = SDL_SCANCODE_F11, .modifiers = 0, .frozen = true},
      {.name = "F11 unfreezes", .scancode = SDL_SCANCODE_F11, .modifiers = 0, .start_frozen = true},
      {.name = "Shift+F11 does nothing", .scancode = SDL_SCANCODE_F11, .modifiers = Shift},
      {.name = "Ctrl+F11 steps the frozen time line", .scancode = SDL_SCANCODE_F11, .modifiers = Ctrl,
       .start_frozen = true, .frozen = true, .step = 0.25f},
      {.name = "Ctrl+Alt+= speeds up", .scancode = SDL_SCANCODE_EQUALS, .modifiers = Ctrl | Alt, .scale = 1.1f,
       .printed = {"time-scale = 1.10\n"}, .listener_messages = 0},
      {.name = "Ctrl+Alt+- slows down", .scancode = SDL_SCANCODE_MINUS, .modifiers = Ctrl | Alt | Shift,
       .scale = 0.9f, .printed = {"time-scale = 0.90\n"}, .listener_messages = 0},
      {.name = "Ctrl+Alt+0 resets the scale", .scancode = SDL_SCANCODE_0, .modifiers = Ctrl | Alt,
       .start_scale = 2.5f, .scale = 1.0f, .printed = {"time-scale = 1.00\n"}, .listener_messages = 0},
      {.name = "Ctrl+= without Alt does nothing", .scancode = SDL_SCANCODE_EQUALS, .modifiers = Ctrl,
       .not_printed = {"time-scale"}},
      {.name = "Ctrl+F12 requests frame stats", .scancode = SDL_SCANCODE_F12, .modifiers = Ctrl,
       .stats_request = true},
      {.name = "F12 dumps the timing", .scancode = SDL_SCANCODE_F12, .modifiers = 0,
       .printed = {"App::update()", "App::visualize()", "Script-Thread stats"}},
      {.name = "Alt+F12 is still the timing dump, but no listener's key", .scancode = SDL_SCANCODE_F12,
       .modifiers = Alt, .printed = {"App::update()", "Script-Thread stats"}, .listener_messages = 0},
      {.name = "Shift+F12 dumps resources and threads", .scancode = SDL_SCANCODE_F12, .modifiers = Shift,
       .printed = {"Script-Thread stats"}, .not_printed = {"App::update()"}},
      {.name = "Shift+Ctrl+F12 dumps by class without threads", .scancode = SDL_SCANCODE_F12,
       .modifiers = Shift | Ctrl, .not_printed = {"Script-Thread stats", "App::update()"}},
      {.name = "a held key acts on its release only", .scancode = SDL_SCANCODE_F11, .modifiers = 0,
       .type = win::MsgType::KeyDown},
      {.name = "auto-repeat does not repeat it", .scancode = SDL_SCANCODE_F11, .modifiers = 0, .repeat = true},
      {.name = "disabled developer keys", .scancode = SDL_SCANCODE_F11, .modifiers = 0, .dev_keys_disabled = true},
      {.name = "disabled developer keys print nothing", .scancode = SDL_SCANCODE_F12, .modifiers = 0,
       .not_printed = {"App::update()", "Script-Thread stats"}, .dev_keys_disabled = true},
      {.name = "no keyboard focus", .scancode = SDL_SCANCODE_F11, .modifiers = 0, .focus = false,
       .listener_messages = 0},
  };
  // Differs from the default step of 0.01, so the Ctrl+F11 row proves that the configured value is
  // used.
  shell.settings.timeline_step = 0.25f;
  RecordingListener listener;
  ASSERT_TRUE(add_wnd_msg_listener(&listener));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row starts from a known time line, focus and request flag, so rows can be added or
    // moved without affecting each other.
    reset_time_line();
    TimeLine::instance().set_frozen(c.start_frozen);
    TimeLine::instance().set_scale(c.start_scale);
    shell.loop.frame_stats_request = false;
    shell.keyboard_focus = true;
    // Focus is taken away by a message, as it would be in use, and before the listener's record is
    // cleared, so this message is not counted with the key.
    if (!c.focus) send(win::MsgType::KillFocus);
    app.disable_dev_keys(c.dev_keys_disabled);
    listener.messages.clear();
    // Cleared last, so that whatever the set-up above logged can't satisfy or break the row's text
    // checks.
    log.clear();

    key(c.type, c.scancode, c.modifiers, c.repeat);

    TimeLine& tl = TimeLine::instance();
    EXPECT_EQ(tl.frozen(), c.frozen);
    EXPECT_NEAR(tl.scale(), c.scale, 1e-5f);
    EXPECT_NEAR(tl.pending_step(), c.step, 1e-6f);
    EXPECT_EQ(shell.loop.frame_stats_request, c.stats_request);
    for (const std::string& text : c.printed) EXPECT_TRUE(log.contains(text)) << text;
    for (const std::string& text : c.not_printed) EXPECT_FALSE(log.contains(text)) << text;
    // Disabling the developer keys stops their actions but not the message itself: those rows
    // still expect one. Without keyboard focus the listener gets none.
    EXPECT_EQ(listener.messages.size(), c.listener_messages);
  }
  // The listener is a local object, so it must be taken off the list before the test returns.
  remove_wnd_msg_listener(&listener);
  app.disable_dev_keys(false);
  // The last row took the focus away; this also shows that the SetFocus message alone brings it
  // back.
  send(win::MsgType::SetFocus);
  EXPECT_TRUE(shell.keyboard_focus);
}

// The timing dump's share of the frame time is a number even before any frame was measured.
TEST_F(WindowProcTest, TimingDumpPrintsFiniteShares)
{
  key(win::MsgType::KeyUp, SDL_SCANCODE_F12);
  std::string text = log.text();
  EXPECT_NE(text.find("App::update()"), std::string::npos);
  // The search covers the whole captured text, so a word such as "info" in the dump would fail the
  // next check as well.
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);
}

TEST_F(WindowProcTest, TenSlowDownsStopNearATenth)
{
  // Nine steps of 0.1 bring the scale from 1.0 to about 0.1. The tenth would land at about zero
  // and is refused with "invalid scale", so the scale stays near 0.1. The line with the current
  // scale is still printed for all ten presses.
  for (int i = 0; i < 10; ++i) key(win::MsgType::KeyUp, SDL_SCANCODE_MINUS, KMOD_LCTRL | KMOD_LALT);
  EXPECT_NEAR(TimeLine::instance().scale(), 0.1f, 1e-4f);
  EXPECT_TRUE(log.contains("invalid scale"));
  EXPECT_EQ(log.count("time-scale = "), 10u);
}

TEST_F(WindowProcTest, CloseDestroysTheWindowAndQuits)
{
  // A real window is needed here, since closing must destroy it and the quit comes from that
  // destruction.
  ASSERT_TRUE(shell.window.create("close", 160, 90, win::Style::Borderless, &qw::wnd_proc, &shell, false))
      << win::last_error();
  send(win::MsgType::Close);
  EXPECT_FALSE(shell.window.is_open());
  // Starts at -1, so the final 0 must have been written by the quit message.
  int32_t code = -1;
  win::Peek peek = win::Peek::None;
  // Other messages may be queued ahead of the quit, so they are drained first. The bound makes a
  // missing quit fail the test instead of hanging it.
  for (int i = 0; i < 1000 && peek != win::Peek::Quit; ++i) peek = win::peek_message(&code);
  EXPECT_EQ(peek, win::Peek::Quit);
  EXPECT_EQ(code, 0);
}

} // namespace
