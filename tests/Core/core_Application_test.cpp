/*
 * Drives an application through start-up, frames, input and shutdown, and checks what recording
 * fakes collected on the way. The stages and the Game subclass push text into one shared vector,
 * so a test can compare the exact order of callbacks across objects. The input, drawing, counter
 * and profiler fakes install themselves in app_services when built and put the former service back
 * when destroyed, so their scope decides what the application can reach. Warnings and summaries
 * are read back from a captured log. The last test covers the listener list on its own, including
 * changes made while it is being walked.
 */
#include "Core/core_Application.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/core_Core.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_FakeClock.h"

namespace {

using support::CaptureLog;
using Calls = std::vector<std::string>;

// Each callback becomes one string, the stage name, a dot, the event and its arguments, as in
// "menu.update 16". The log is held by reference, so the vector has to outlive the stage.
struct RecStage : Stage {
  RecStage(Calls& log, std::string n) : calls(log), name(std::move(n)) {}
  void rec(const std::string& what) { calls.push_back(name + "." + what); }
  void initialize() override { rec("initialize"); }
  void uninitialize() override { rec("uninitialize"); }
  void enter() override { rec("enter"); }
  void leave() override { rec("leave"); }
  void update(int32_t ms) override { rec("update " + std::to_string(ms)); }
  void draw() override { rec("draw"); }
  void on_key_event_1(uint32_t k) override { rec("key1 " + std::to_string(k)); }
  void on_key_event_2(uint32_t k) override { rec("key2 " + std::to_string(k)); }
  void on_gamepad_event_1(uint32_t v, uint32_t b) override { rec("pad1 " + std::to_string(v) + " " + std::to_string(b)); }
  void on_gamepad_event_2(uint32_t v, uint32_t b) override { rec("pad2 " + std::to_string(v) + " " + std::to_string(b)); }
  void on_pointer_event_1(uint32_t a) override { rec("ptr1 " + std::to_string(a)); }
  void on_pointer_event_2(uint32_t a) override { rec("ptr2 " + std::to_string(a)); }
  // The floats are cut to whole numbers for the log, so tests pass whole values to get a text they
  // can predict.
  void on_pointer_event_3(float a, float b, uint32_t c) override
  {
    rec("ptr3 " + std::to_string(int(a)) + " " + std::to_string(int(b)) + " " + std::to_string(c));
  }
  void on_pointer_event_4(float a, uint32_t b) override { rec("ptr4 " + std::to_string(int(a)) + " " + std::to_string(b)); }
  Calls& calls;
  std::string name;
};

struct Game : Application {
  explicit Game(Calls& log) : calls(log) {}
  void on_pre_initialize() override { calls.push_back("on_pre_initialize"); }
  void on_initialize() override
  {
    calls.push_back("on_initialize");
    // Runs after the record is pushed and while start-up is still in progress, which lets a test
    // add stages or ask for a switch from inside initialize(). An empty function is skipped.
    if (init) init();
  }
  void on_uninitialize() override { calls.push_back("on_uninitialize"); }
  void on_update(int32_t) override { calls.push_back("on_update"); }
  Calls& calls;
  std::function<void()> init;
};

struct FakePad : RawGamepad {
  ListenerList<GamepadListener>& listeners() override { return list; }
  float axis(uint32_t i) const override { return axes[i]; }
  // The offset of 100 shows that a code went through this translation: a logical button 8 reaches
  // the stage as 108.
  uint32_t button_code(uint32_t logical) const override { return 100 + logical; }
  ListenerList<GamepadListener> list;
  float axes[4] = {0, 0, 0, 0};
};

struct FakeInput : InputServices {
  // set_input hands back the service it replaces. Keeping that pointer lets the destructor restore
  // it, so one test leaves nothing behind for the next.
  FakeInput() { prev = app_services::set_input(this); }
  ~FakeInput() override { app_services::set_input(prev); }
  ListenerList<KeyboardListener>* keyboard_listeners() override { return &keys; }
  ListenerList<MouseListener>* pointer_listeners() override { return with_pointer ? &pointer : nullptr; }
  // One gamepad exists, at index 0. Other indexes give null, which the stick test uses with index
  // 3.
  RawGamepad* get_raw_gamepad(uint32_t i) override { return i == 0 ? &pad : nullptr; }
  ListenerList<KeyboardListener> keys;
  ListenerList<MouseListener> pointer;
  FakePad pad;
  bool with_pointer = true;
  InputServices* prev = nullptr;
};

// Overrides nothing; it serves to occupy a place above or below the application in the priority
// order.
struct OtherKeys : KeyboardListener {};

// Fills the stage table completely. Ids 1 and 65 compete for one start entry, and ids 2 to 63 add
// 62 more stages, which makes 64.
TEST(Application, StageTableProbing)
{
  CaptureLog log;
  Calls calls;
  Game app(calls);
  std::vector<std::unique_ptr<RecStage>> stages;
  // The vector owns the stages through unique_ptr, so the raw pointers handed to the application
  // stay valid when the vector grows.
  auto make = [&](const char* n) { return stages.emplace_back(std::make_unique<RecStage>(calls, n)).get(); };
  RecStage* a = make("a");
  RecStage* b = make("b");
  EXPECT_EQ(app.add_stage(a, 1), a);
  EXPECT_EQ(app.add_stage(b, 65), b); // same start entry as 1
  EXPECT_EQ(app.find_stage(1), a);
  EXPECT_EQ(app.find_stage(65), b);
  EXPECT_EQ(app.find_stage(0), a); // 0 counts as 1
  EXPECT_EQ(a->owner(), &app);
  // Id 0 is turned into 1 before the lookup, so this collides with stage a, and the warning names
  // 1 rather than 0.
  EXPECT_EQ(app.add_stage(make("dup"), 0), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Application", "duplicate stage id (1), ignoring add\n"));
  for (uint32_t id = 2; id <= 63; ++id) ASSERT_NE(app.add_stage(make("s"), id), nullptr) << id;
  EXPECT_EQ(app.find_stage(63)->owner(), &app);
  // All 64 entries are taken now.
  EXPECT_EQ(app.add_stage(make("full"), 200), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Application", "stage table full"));
  // No entry is empty any more, so the search for an absent id has to end by itself and give null.
  EXPECT_EQ(app.find_stage(200), nullptr);
}

// Follows two stages from start-up to shutdown. A switch asked for during start-up waits for the
// next update, while a later one takes effect inside the call.
TEST(Application, LifeCycleDeferredAndImmediateSwitches)
{
  CaptureLog log;
  FakeInput input;
  Calls calls;
  Game app(calls);
  RecStage menu(calls, "menu"), mission(calls, "mission");
  app.init = [&] {
    app.add_stage(&menu, 2);
    app.add_stage(&mission, 3);
    // Asked for before the stages are initialized, so it has to wait; entering now would run
    // menu.enter ahead of menu.initialize.
    app.switch_to(2);
  };
  app.pre_initialize();
  app.initialize();
  EXPECT_EQ(calls, (Calls{"on_pre_initialize", "on_initialize", "menu.initialize", "mission.initialize"}));
  EXPECT_EQ(app.current_stage(), nullptr);
  EXPECT_EQ(app.pending_stage(), &menu);

  calls.clear();
  app.update(16);
  // The pending switch is carried out first, so the new stage is entered and updated within the
  // same frame, with on_update in between.
  EXPECT_EQ(calls, (Calls{"menu.enter", "on_update", "menu.update 16"}));
  calls.clear();
  app.draw();
  EXPECT_EQ(calls, (Calls{"menu.draw"}));

  // Unknown id: warning, the current stage stays and is not left.
  calls.clear();
  app.switch_to(9);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Application", "invalid stage id (9), ignore switch_to\n"));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(app.current_stage(), &menu);

  // Outside start-up a switch is immediate, busy or not.
  menu.set_busy(true);
  app.switch_to(3);
  EXPECT_EQ(calls, (Calls{"menu.leave", "mission.enter"}));
  EXPECT_EQ(app.current_stage(), &mission);

  calls.clear();
  app.uninitialize();
  // Shutdown calls uninitialize on both stages, current or not, and then the application's own
  // hook. The current stage gets no leave call here.
  EXPECT_EQ(calls, (Calls{"menu.uninitialize", "mission.uninitialize", "on_uninitialize"}));
  EXPECT_EQ(input.keys.count(), 0u);
  EXPECT_EQ(input.pad.list.count(), 0u);
  EXPECT_EQ(input.pointer.count(), 0u);
}

// Shows that the busy flag delays a pending switch, in contrast to the immediate switch of the
// previous test.
TEST(Application, BusyStageHoldsAPendingSwitch)
{
  CaptureLog log;
  Calls calls;
  Game app(calls);
  RecStage first(calls, "first"), second(calls, "second");
  app.add_stage(&first, 1);
  app.add_stage(&second, 2);
  // init is still empty here, so this start-up asks for no switch and the next call can make the
  // first stage current at once.
  app.initialize();
  app.switch_to(1);
  // Made pending during a start-up while a busy stage is current.
  app.init = [&] { app.switch_to(2); };
  first.set_busy(true);
  // A second start-up is the way to get a pending switch while a stage is already current.
  app.initialize();
  calls.clear();
  app.update(5);
  EXPECT_EQ(app.current_stage(), &first);
  first.set_busy(false);
  app.update(5);
  EXPECT_EQ(app.current_stage(), &second);
  // While busy, the first stage keeps getting updates. Once it is free, the second is entered
  // before on_update. The list holds no first.leave, unlike the immediate switch, which does call
  // leave.
  EXPECT_EQ(calls, (Calls{"on_update", "first.update 5", "second.enter", "on_update", "second.update 5"}));
}

// Having no stages is a warning and not a failure: on_update still runs each frame, and draw adds
// nothing to the log.
TEST(Application, NoStagesWarns)
{
  CaptureLog log;
  Calls calls;
  Game app(calls);
  app.initialize();
  EXPECT_TRUE(log.contains(LogLevel::Warning, "Application", "no stages added\n"));
  app.update(10);
  app.draw();
  EXPECT_EQ(calls, (Calls{"on_initialize", "on_update"}));
}

// Checks the place in the listener lists, the callback each event turns into, and how the kind of
// the last input is chosen.
TEST(Application, InputForwardingAndLastInputKind)
{
  CaptureLog log;
  FakeInput input;
  OtherKeys higher, lower;
  input.keys.add(&lower, 10);
  // Added second but with the larger number, so it must come first. The application sits between
  // the two with priority 1000.
  input.keys.add(&higher, 5000);
  Calls calls;
  Game app(calls);
  RecStage s(calls, "s");
  app.add_stage(&s, 1);
  app.initialize();
  app.initialize(); // registered once
  ASSERT_EQ(input.keys.count(), 3u);
  EXPECT_EQ(input.keys.at(0).listener, &higher);
  // The cast selects the KeyboardListener base of the application, which is the type of pointer
  // the list holds.
  EXPECT_EQ(input.keys.at(1).listener, static_cast<KeyboardListener*>(&app));
  EXPECT_EQ(input.keys.at(1).priority, 1000);
  EXPECT_EQ(input.pad.list.count(), 1u);
  EXPECT_EQ(input.pointer.count(), 1u);

  // Before a stage is current, events are only noted.
  app.on_key_down(4);
  EXPECT_EQ(app.last_input_kind(), Application::InputKeyboard);
  app.switch_to(1);
  calls.clear();

  // Running time advances through update, so both events below carry the same time. A tie keeps
  // the earlier kind; the button after the next update is later and wins.
  app.update(10);
  input.keys.dispatch(&KeyboardListener::on_key_down, 65u);
  app.on_button_down(7, 1); // same running time as the key: still keyboard
  EXPECT_EQ(app.last_input_kind(), Application::InputKeyboard);
  app.update(10);
  app.on_button_up(8, 0);
  EXPECT_EQ(app.last_input_kind(), Application::InputGamepad);
  app.on_key_up(66);
  // The overloads with one argument belong to the pointer, those with two to the gamepad. This one
  // therefore ends up as ptr1.
  app.on_button_down(1);
  app.on_button_up(2);
  app.on_move(3, 4, 5);
  app.update(10);
  app.on_wheel(6, 7);
  EXPECT_EQ(app.last_input_kind(), Application::InputPointer);
  // The gamepad arguments arrive in reverse order: on_button_down(7, 1) becomes "pad1 1 7". The
  // key sent before a stage was current does not appear, since the log was cleared and nothing was
  // queued.
  EXPECT_EQ(calls, (Calls{"on_update", "s.update 10", "s.key1 65", "s.pad1 1 7", "on_update", "s.update 10", "s.pad2 0 8",
                          "s.key2 66", "s.ptr1 1", "s.ptr2 2", "s.ptr3 3 4 5", "on_update", "s.update 10", "s.ptr4 6 7"}));
  app.uninitialize();
  EXPECT_EQ(input.keys.count(), 2u);
}

// Stick movement turns into button events when an axis goes beyond 0.8 in either direction, once
// per crossing.
TEST(Application, StickNavigation)
{
  CaptureLog log;
  FakeInput input;
  Calls calls;
  Game app(calls);
  RecStage s(calls, "s");
  app.add_stage(&s, 1);
  app.initialize();
  app.switch_to(1);
  auto move = [&](float a0, float a1, float a2, float a3) {
    float v[4] = {a0, a1, a2, a3};
    for (int i = 0; i < 4; ++i) input.pad.axes[i] = v[i];
    calls.clear();
    // The positions come from the fake pad's axes, as the arguments carry zeros for them; the last
    // argument is the gamepad index. Clearing the log first means the result holds the events of
    // this one move.
    app.on_stick(0, 0, 0, 16, 0);
    return calls;
  };
  EXPECT_EQ(move(0, -0.9f, 0, 0), Calls{}); // navigation is off
  app.set_stick_navigation(true);
  // Centres the sticks so that the next move counts as a fresh crossing.
  move(0, 0, 0, 0);
  EXPECT_EQ(move(0, -0.9f, 0, -0.95f), (Calls{"s.pad1 0 108"})); // both sticks: one event
  EXPECT_EQ(move(0, -0.99f, 0, -0.99f), Calls{});                 // still beyond: no new crossing
  EXPECT_EQ(move(0, 0, 0, 0), Calls{});                           // returning makes nothing
  // Three axes go beyond the threshold in one call and give three events, logical codes 9, 6 and 7
  // plus the pad's 100. Even 0.81 is enough.
  EXPECT_EQ(move(0.85f, 0.81f, -0.9f, 0), (Calls{"s.pad1 0 109", "s.pad1 0 106", "s.pad1 0 107"}));
  EXPECT_EQ(move(0.85f, 0.81f, -0.9f, 0), Calls{});
  EXPECT_EQ(move(0, 0.8f, 0, 0), Calls{}); // exactly at the threshold is not beyond
  app.on_stick(0, 0, 0, 16, 3); // no such gamepad
  app.uninitialize();
}

// Checks the colour bounds to the microsecond and that frames count between start and stop.
TEST(Application, FrameSummaryBounds)
{
  support::FakeClock clock;
  CaptureLog log;
  Calls calls;
  Game app(calls);
  // With zero frames the percentages must come out as 0.00 and not as a division by zero.
  app.print_frame_summary();
  EXPECT_TRUE(log.contains("perf tracking summary (0 frames):\n"));
  EXPECT_TRUE(log.contains("  green  (16ms or less)  = 0 (0.00 %)\n"));
  app.start_frame_recording();
  // The values sit on both sides of each bound: 16665 is green, 16666 and 33333 are yellow, 33334
  // is red.
  for (uint64_t us : {16665ull, 16666ull, 33333ull, 33334ull}) {
    Core::instance().begin_frame();
    clock.advance_us(us);
    Core::instance().end_frame(true);
    // The whole milliseconds passed here are 16, 16, 33 and 33, too coarse to separate the bounds,
    // so the sorting has to rest on the time measured between begin_frame and end_frame.
    app.update(int32_t(us / 1000));
  }
  app.stop_frame_recording();
  app.update(1); // not recorded
  EXPECT_EQ(app.recorded_frames(), 4u);
  log.clear();
  app.print_frame_summary();
  EXPECT_EQ(log.text(), "perf tracking summary (4 frames):\n"
                        "  green  (16ms or less)  = 1 (25.00 %)\n"
                        "  yellow (16ms - 33ms)   = 2 (50.00 %)\n"
                        "  red    (33ms or more)  = 1 (25.00 %)\n");
  app.start_frame_recording();
  EXPECT_EQ(app.recorded_frames(), 0u);
}

// One record for each kind of draw call. Text uses a and b as its position and leaves c and d at
// 0; a rectangle uses all four as left, top, right and bottom.
struct Draw {
  std::string what;
  int a, b, c, d;
  uint32_t colour;
  std::string text;
  bool operator==(const Draw&) const = default;
};

// Lets a failed comparison print the call in readable form, with the colour as eight hex digits.
std::ostream& operator<<(std::ostream& o, const Draw& d)
{
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08X", d.colour);
  return o << d.what << "(" << d.a << "," << d.b << "," << d.c << "," << d.d << ") " << buf << " '" << d.text << "'";
}

struct FakeDraw : DbgDrawSink {
  FakeDraw() { prev = app_services::set_dbg_draw(this); }
  ~FakeDraw() override { app_services::set_dbg_draw(prev); }
  void text(int x, int y, uint32_t colour, const char* t) override { calls.push_back({"text", x, y, 0, 0, colour, t}); }
  void use_small_font() override { calls.push_back({"small", 0, 0, 0, 0, 0, ""}); }
  void rect(int l, int t, int r, int b, uint32_t colour) override { calls.push_back({"rect", l, t, r, b, colour, ""}); }
  std::vector<Draw> calls;
  DbgDrawSink* prev = nullptr;
};

// A counter is known by its position in ids, and counts is read at the same position, so a test
// must give both the same length.
struct FakeCounters : CounterSource {
  FakeCounters() { prev = app_services::set_counters(this); }
  ~FakeCounters() override { app_services::set_counters(prev); }
  int find(const char* id) const override
  {
    for (size_t i = 0; i < ids.size(); ++i)
      if (ids[i] == id) return int(i);
    return -1;
  }
  void all(Array<uint32_t>* out) const override
  {
    // Appends the positions 0, 1, 2 and so on, growing the array in steps of 8.
    for (uint32_t i = 0; i < ids.size(); ++i) out->add(1, &i, 8);
  }
  const char* id_text(uint32_t i) const override { return ids[i].c_str(); }
  int64_t count(uint32_t i) const override { return counts[i]; }
  void reset(int group) override { resets.push_back(group); }
  std::vector<int> resets;
  std::vector<std::string> ids;
  std::vector<int64_t> counts;
  CounterSource* prev = nullptr;
};

// Gives the core a window of 1000 by 600, from which the expected overlay positions are worked
// out.
struct FakeWindow : CoreWindow {
  FakeWindow() { Core::instance().set_window(this, 1); }
  ~FakeWindow() override { Core::instance().set_window(nullptr, 1); }
  bool client_size(int* w, int* h) const override
  {
    *w = 1000;
    *h = 600;
    return true;
  }
  void set_title(const char*) override {}
};

// Each of the six rows is a background, a name and a value, drawn after one font switch, which
// makes 1 + 6 * 3 = 19 calls.
TEST(Application, StatCounterOverlay)
{
  FakeDraw draw;
  FakeCounters counters;
  FakeWindow window;
  counters.ids = {"rhi'triangles", "rhi'dip-count", "rhi'dp", "rhi'set-pipeline-state", "rhi'set-tex", "rhi'set-constbuf"};
  counters.counts = {1234567, 12, 3, 4, 5, 6};
  Calls calls;
  Game app(calls);
  Core::instance().begin_frame(); // the core resets the per-frame counters of every group
  Core::instance().end_frame(false);
  EXPECT_EQ(counters.resets, (std::vector<int>{-1}));
  int area[4] = {};
  app.draw_stat_counters(area);
  const int w = 22; // "rhi'set-pipeline-state"
  EXPECT_EQ(area[0], 10);
  // The longest name, 22 characters at 6 pixels, sets the left edge of the names: 1000 - 132 - 54
  // = 814. Rows are 13 high from 10, so the bottom is 10 + 6 * 13 = 88.
  EXPECT_EQ(area[1], 1000 - 6 * w - 54);
  EXPECT_EQ(area[2], 999);
  EXPECT_EQ(area[3], 88);
  ASSERT_EQ(draw.calls.size(), 1u + 6 * 3);
  EXPECT_EQ(draw.calls[0].what, "small");
  EXPECT_EQ(draw.calls[1], (Draw{"rect", 1000 - 6 * w - 62, 10, 1000 - 6 * w + 246, 23, 0x59000000u, ""}));
  EXPECT_EQ(draw.calls[2], (Draw{"text", 1000 - 6 * w - 54, 10, 0, 0, 0xFFFF6666u, "rhi'dip-count"}));
  EXPECT_EQ(draw.calls[3], (Draw{"text", 952, 10, 0, 0, 0xFFFF6666u, "= 12"}));
  EXPECT_EQ(draw.calls[4], (Draw{"rect", 1000 - 6 * w - 62, 23, 1000 - 6 * w + 246, 36, 0x3F000000u, ""}));
  EXPECT_EQ(draw.calls[5].colour, 0xFFCC6666u);
  EXPECT_EQ(draw.calls[5].text, "rhi'dp");
  // Row 5 starts at 10 + 5 * 13 = 75 and takes calls 16 to 18. The source lists triangles first,
  // yet it is drawn last, so the rows do not follow the source's order.
  EXPECT_EQ(draw.calls[18], (Draw{"text", 952, 75, 0, 0, 0xFFCC6666u, "= 1'234'567"}));
  EXPECT_EQ(draw.calls[17].text, "rhi'triangles");
}

struct FakeProfiler : ProfilerSource {
  FakeProfiler() { prev = app_services::set_profiler(this); }
  ~FakeProfiler() override { app_services::set_profiler(prev); }
  void report(Array<ProfilerRow>* out) override
  {
    // Clearing first makes each report replace the former rows instead of adding to them.
    out->clear();
    for (const ProfilerRow& r : rows) out->add(1, &r, 8);
  }
  std::vector<ProfilerRow> rows;
  ProfilerSource* prev = nullptr;
};

TEST(Application, ProfilerAndAllCounterOverlays)
{
  FakeDraw draw;
  FakeProfiler prof;
  Calls calls;
  Game app(calls);
  app.draw_profiler(20, 30);
  ASSERT_EQ(draw.calls.size(), 2u); // no rows: only the background
  EXPECT_EQ(draw.calls[0], (Draw{"rect", 18, 28, 64, 32, 0x4C000000u, ""}));

  // The second value is in microseconds, so 10000 prints as 10.000 ms. The last one is the depth,
  // and each level indents the name by two spaces.
  prof.rows = {{"frame", 10000, 1, -1, 0}, {"update", 1000, 1, 0, 1}, {"tiny", 0, 1234, 1, 2}};
  app.end_of_frame();
  draw.calls.clear();
  app.draw_profiler(20, 30);
  const int w = 8; // "  update" and "    tiny"
  ASSERT_EQ(draw.calls.size(), 5u);
  // The background grows with its content: 7 pixels for each character of the widest indented name
  // and 14 for each row.
  EXPECT_EQ(draw.calls[0], (Draw{"rect", 18, 28, 20 + 44 + 7 * w, 30 + 2 + 14 * 3, 0x4C000000u, ""}));
  EXPECT_EQ(draw.calls[2], (Draw{"text", 20, 30, 0, 0, 0xFF0000FFu, "frame        1  10.000 ms"}));
  EXPECT_EQ(draw.calls[3], (Draw{"text", 20, 44, 0, 0, 0xFF00B2FFu, "  update     1  1.000 ms"}));
  // The count column is as wide as the longest count, "1'234", which is why the single digits
  // above are padded to five characters.
  EXPECT_EQ(draw.calls[4], (Draw{"text", 20, 58, 0, 0, 0xB2B2B2B2u, "    tiny 1'234  0.000 ms"}));

  FakeCounters counters;
  FakeWindow window;
  draw.calls.clear();
  app.draw_all_counters();
  EXPECT_EQ(draw.calls.size(), 1u); // the font switch only
  counters.ids = {"a'x", "b'long"};
  counters.counts = {7, 8};
  draw.calls.clear();
  app.draw_all_counters();
  // One font switch and three calls for each of the two counters.
  ASSERT_EQ(draw.calls.size(), 7u);
  EXPECT_EQ(draw.calls[1], (Draw{"rect", 762, 50, 1070, 63, 0x59000000u, ""}));
  EXPECT_EQ(draw.calls[2], (Draw{"text", 770, 50, 0, 0, 0xFF007FE5u, "a'x"}));
  // Values share one column at 1000 + 36 - 224 = 812 whatever the length of the name; the second
  // row repeats it 13 pixels lower.
  EXPECT_EQ(draw.calls[3], (Draw{"text", 1000 + 36 - 224, 50, 0, 0, 0xFF007FE5u, "= 7"}));
  EXPECT_EQ(draw.calls[6], (Draw{"text", 812, 63, 0, 0, 0xFF0066CCu, "= 8"}));
}

TEST(ListenerList, OrderPendingAndRemovalWhileWalking)
{
  struct L : KeyboardListener {
  } a, b, c, d;
  ListenerList<KeyboardListener> list;
  list.add(&a, 1);
  list.add(&b, 5);
  // Same priority as a, so it goes behind a: equal priorities keep the order in which they were
  // added.
  list.add(&c, 1);
  ASSERT_EQ(list.count(), 3u);
  EXPECT_EQ(list.at(0).listener, &b);
  EXPECT_EQ(list.at(1).listener, &a);
  EXPECT_EQ(list.at(2).listener, &c);
  std::vector<KeyboardListener*> seen;
  // Changes made during the walk must not disturb it. The new listener joins after the walk, in
  // front because of its priority of 100, and the removed one is skipped, leaving d, b and c.
  list.for_each([&](KeyboardListener* l) {
    seen.push_back(l);
    if (l == &b) {
      list.add(&d, 100); // waits until the walk ends
      list.remove(&a);   // cleared, never called
    }
  });
  EXPECT_EQ(seen, (std::vector<KeyboardListener*>{&b, &c}));
  ASSERT_EQ(list.count(), 3u);
  EXPECT_EQ(list.at(0).listener, &d);
  EXPECT_EQ(list.at(1).listener, &b);
  EXPECT_EQ(list.at(2).listener, &c);
}

} // namespace
