/*
 * Drives the single Core instance through start-up, main thread pinning, module configuration,
 * frame timing and windows. The tests share that instance and what it holds, so they put back the
 * pin setting, the start-up configuration and the windows, and count modules relative to those
 * already there. In the module tests time comes from a FakeClock that moves only when a test or a
 * module's update advances it, which makes the expected milliseconds and percentages exact.
 * Modules write their calls into g_module_calls, from which the order is read.
 */
#include "Core/core_Core.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"

#include <gtest/gtest.h>
#include <cstring>

#include <string>
#include <vector>

#include "Core/core_CommandLine.h"
#include "Core/core_Module.h"
#include "Core/core_Updatable.h"
#include "Core/da_Enum.h"
#include "Core/da_TagSet.h"
#include "Core/core_Hash.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_FakeClock.h"
#include "Platform/os/os_Affinity.h"
#include "Platform/os/os_NativeThread.h"

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace {

using support::CaptureLog;

// Shared by the RecModule objects of each test, so a test clears it before the step whose calls it
// wants to compare.
std::vector<std::string> g_module_calls;

// Each update advances the shared clock by a fixed cost, so the time the core measures for the
// module is exactly that cost. Only the pointer to the name is kept, so the text must outlive the
// module.
struct RecModule : Module {
  RecModule(const char* n, support::FakeClock& c, uint64_t update_us) : _name(n), clock(c), us(update_us) {}
  const char* name() const override { return _name; }
  bool on_initialize(const DataNode* node) override
  {
    g_module_calls.push_back(std::string("init ") + _name + (node ? " node" : ""));
    return true;
  }
  bool on_uninitialize() override
  {
    g_module_calls.push_back(std::string("uninit ") + _name);
    return true;
  }
  void on_update(float) override { clock.advance_us(us); }
  const char* _name;
  support::FakeClock& clock;
  uint64_t us;
};

// Constructing one is enough for Core::update to reach it; the test never registers it. It
// switches itself on through _enabled.
struct Counter : Updatable {
  Counter() { _enabled = true; }
  void update(float) override { ++n; }
  int n = 0;
};

struct CoreFakeWindow : CoreWindow {
  bool client_size(int* w, int* h) const override
  {
    *w = 1280;
    *h = 720;
    return true;
  }
  void set_title(const char* t) override { title = t; }
  std::string title;
};

// Pinning is turned off before initialize, which is the call that pins. The CommandLine is gone
// when this returns, so later reads through command_line() depend on the core holding its own
// copy.
void init_core(const char* command_line)
{
  CommandLine cl(command_line);
  Core::instance().set_pin_main_thread(false);
  Core::instance().initialize(nullptr, "/opt/game/bin/game", &cl);
}

TEST(Core, InitializeBannerEnumsAndSmokeTest)
{
  CaptureLog log(4);
  init_core("-SmokeTest -x=1");
  Core& c = Core::instance();
  EXPECT_TRUE(log.contains(LogLevel::Note, "Core", "version 1.0.1743 compiled "));
  EXPECT_TRUE(log.contains(LogLevel::Note, "Core", "detected CPU: "));
  EXPECT_TRUE(log.contains(LogLevel::Note, "Core", "detected OS: "));
  EXPECT_TRUE(log.contains(LogLevel::Note, "Core", "SMOKETEST mode\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "Core", "initialized\n"));
  EXPECT_FALSE(log.contains("affinity")); // pinning turned off
  EXPECT_TRUE(c.smoke_test());
  EXPECT_STREQ(c.exe_path(), "/opt/game/bin/game");
  ASSERT_NE(c.command_line(), nullptr);
  EXPECT_STREQ(c.command_line()->get_option("x"), "1");

  for (const char* e : {"Platform", "Axis", "Interpolation", "AnimationType", "Thread.Priority"})
    EXPECT_TRUE(da::Enum::is_registered(e)) << e;
  // The two tags combine into one mask: 0x81 is 0x80 | 0x01.
  EXPECT_EQ(da::TagSet::parse("Semantics", "File,Binary"), 0x81u);
  da::EnumValue v(calc_hash("Platform"));
  v.set("any");
  EXPECT_EQ(v.value(), 777);
  // set() looks the name up in the current type, so the type has to change before "Highest" can be
  // found.
  v.set_type(calc_hash("Thread.Priority"));
  v.set("Highest");
  EXPECT_EQ(v.value(), 2);

  // A second start-up registers nothing twice.
  log.clear();
  init_core("");
  EXPECT_FALSE(log.contains("already registered"));
  // The empty command line replaces the first one, so smoke test mode does not carry over into the
  // second start-up.
  EXPECT_FALSE(c.smoke_test());
  c.uninitialize();
  EXPECT_TRUE(log.contains(LogLevel::Note, "Core", "uninitialized\n"));
}

TEST(Core, PinsTheMainThreadToOneProcessor)
{
  if (Core::instance().processor_count() < 2) GTEST_SKIP() << "single processor";
  CaptureLog log(4);
  Core::instance().set_pin_main_thread(true);
  Core::instance().initialize(nullptr, "game", nullptr);
  int cpu = Core::instance().main_thread_processor();
  EXPECT_GE(cpu, 0);
  EXPECT_TRUE(log.contains("main thread affinity set to core #" + std::to_string(cpu) + "\n"));
  Core::instance().set_pin_main_thread(false);
  // Without this the test thread would stay on one processor for the tests that follow.
  os::unpin_current_thread();
}

// Counts the processors in the thread's affinity mask. A failed query gives -1, which no expected
// count can match.
int processors_of(pthread_t t)
{
  cpu_set_t set;
  CPU_ZERO(&set);
  return pthread_getaffinity_np(t, sizeof set, &set) == 0 ? CPU_COUNT(&set) : -1;
}

// Threads started after the pin, the engine's own and a library's, run on every processor the process
// may use; only the pinned thread stays on its one.
TEST(Core, ThreadsStartedAfterThePinAreNotPinned)
{
  const int allowed = os::allowed_processor_count();
  if (allowed < 2) GTEST_SKIP() << "the process may use one processor";
  CaptureLog log(4);
  Core::instance().set_pin_main_thread(true);
  Core::instance().initialize(nullptr, "game", nullptr);
  ASSERT_GE(Core::instance().main_thread_processor(), 0);

  // The engine's thread layer starts its threads on the process's set at once.
  struct Probe {
    std::atomic<int> count{0};
  } own;
  os::NativeThread* t = os::thread_create(
      [](void* p) { static_cast<Probe*>(p)->count.store(processors_of(pthread_self())); }, &own, 0);
  ASSERT_NE(t, nullptr);
  // The thread measures itself, so the join must come before the count is read.
  os::thread_join(t);
  EXPECT_EQ(own.count.load(), allowed);

  // A thread a library starts inherits the pin; the frame end hands it the process's set.
  std::atomic<bool> stop{false};
  // Spins until stop is set, so the thread is surely alive for both affinity queries below. stop
  // has to be set before the join, or the join would never return.
  std::thread library([&] {
    while (!stop.load()) std::this_thread::yield();
  });
  EXPECT_EQ(processors_of(library.native_handle()), 1);
  Core::instance().begin_frame();
  Core::instance().end_frame(true);
  EXPECT_EQ(processors_of(library.native_handle()), allowed);
  EXPECT_EQ(processors_of(pthread_self()), 1);
  stop = true;
  library.join();

  Core::instance().set_pin_main_thread(false);
  os::unpin_current_thread();
}

TEST(Core, ModulesGetTheirNodeUnderConfigModule)
{
  support::FakeClock clock;
  CaptureLog log(4);
  Core& c = Core::instance();
  RecModule a("CfgA", clock, 0), b("CfgB", clock, 0);
  c.register_module(&a);
  c.register_module(&b);

  const struct {
    const char* text;   // null: no tree at all
    const char* expected_a;
  } cases[] = {
      {"config { module { CfgA { rate = 5 } Other { } } }", "init CfgA node"},
      {"config { video { } }", "init CfgA"},   // no module node: every module starts without one
      {"module { CfgA { } }", "init CfgA"},    // only under "/config"
      {nullptr, "init CfgA"},
  };
  for (const auto& t : cases) {
    DataTree tree;
    if (t.text) {
      DataParser p;
      ASSERT_TRUE(p.parse_memory(t.text, uint32_t(std::strlen(t.text)), tree, DataParser::FormatText, "x"));
    }
    // Takes both modules back to the uninitialized state so that each case sees new init calls.
    // The notes this leaves behind are cleared right after.
    a.uninitialize();
    b.uninitialize();
    g_module_calls.clear();
    log.clear();
    c.initialize_modules(t.text ? &tree : nullptr, nullptr, nullptr);
    // No case has a node for CfgB, so it is expected to start without one each time, also when its
    // neighbour gets one.
    EXPECT_EQ(g_module_calls, (std::vector<std::string>{t.expected_a, "init CfgB"})) << (t.text ? t.text : "no tree");
    // The same node is there before the modules initialize, through the kept start-up configuration.
    c.set_startup_config(t.text ? &tree : nullptr);
    const DataNode* early = c.module_config("CfgA");
    EXPECT_EQ(early != nullptr, std::string(t.expected_a) == "init CfgA node") << (t.text ? t.text : "no tree");
    if (early) { EXPECT_NE(early->find_attribute("rate"), nullptr); }
    EXPECT_EQ(c.module_config("CfgB"), nullptr);
    // The tree dies at the end of this pass, so the core must let go of it first.
    c.set_startup_config(nullptr);
    // A missing configuration is an ordinary case and must not be logged as an error.
    for (const auto& l : log.lines()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
  }
  c.uninitialize_modules();
}

TEST(Core, ModulesInOrderTimedAndDumped)
{
  support::FakeClock clock;
  CaptureLog log(4);
  Core& c = Core::instance();
  // Modules registered earlier may still be in the shared core, so indices and counts below are
  // relative to this number.
  uint32_t first = c.module_count();
  RecModule a("ModA", clock, 2000), b("ModB", clock, 500);
  c.register_module(&a);
  c.register_module(&b);
  EXPECT_TRUE(log.contains(LogLevel::Note, "Core", "\"ModA\" module registered\n"));
  EXPECT_TRUE(a.enabled());

  std::vector<std::pair<uint32_t, uint32_t>> progress;
  g_module_calls.clear();
  c.initialize_modules(nullptr, [](uint32_t i, uint32_t n, void* u) {
    static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(u)->push_back({i, n});
  }, &progress);
  EXPECT_EQ(g_module_calls, (std::vector<std::string>{"init ModA", "init ModB"}));
  ASSERT_GE(progress.size(), 2u);
  // The callback gets a zero-based index and the total, so the last report for n modules is (n -
  // 1, n).
  EXPECT_EQ(progress.back(), (std::pair<uint32_t, uint32_t>{first + 1, first + 2}));

  Counter counter;
  // A step this small does not reach the updatables, so the counter stays at 0.
  c.update(0.000001f);
  EXPECT_EQ(counter.n, 0);
  uint32_t total = c.total_elapsed_ms();
  c.begin_frame();
  c.update(16.7f);
  // The modules' updates already took 2000 + 500 us; with these 7500 us the frame is 10 ms long,
  // which gives 100 fps.
  clock.advance_us(7500);
  c.end_frame(true);
  EXPECT_EQ(counter.n, 1);
  // The total counts whole milliseconds, so 16.7 adds 16.
  EXPECT_EQ(c.total_elapsed_ms(), total + 16);
  EXPECT_NEAR(c.module_record(first).update_ms, 2.0, 1e-9);
  EXPECT_NEAR(c.module_record(first + 1).update_ms, 0.5, 1e-9);
  EXPECT_NEAR(Core::updatables_ms(), 0.0, 1e-9); // the pass took only the modules' time
  EXPECT_NEAR(c.frame_ms(), 10.0f, 1e-4);
  EXPECT_NEAR(c.fps(), 100.0f, 1e-3);

  uint32_t frames = c.frame_counter();
  c.begin_frame();
  clock.advance_us(1000);
  c.end_frame(false); // counted, but the frame time is that of the last drawn frame
  EXPECT_EQ(c.frame_counter(), frames + 1);
  EXPECT_NEAR(c.frame_ms(), 10.0f, 1e-4);

  log.clear();
  c.dump_timing("timing");
  std::string text = log.text();
  EXPECT_NE(text.find("timing\nfps: 100.000000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Name                 t,ms   %    \n"), std::string::npos) << text;
  EXPECT_NE(text.find("Updatable update     0.00   0.00\n"), std::string::npos) << text;
  // The percentage is the share of the 10 ms frame: 2.0 / 10 is 20 and 0.5 / 10 is 5.
  EXPECT_NE(text.find("ModA                 2.00   20.00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("ModB                 0.50   5.00\n"), std::string::npos) << text;

  g_module_calls.clear();
  c.uninitialize_modules();
  ASSERT_GE(g_module_calls.size(), 2u);
  // Modules are taken down in the reverse order of their registration, so a later one can still
  // use an earlier one while it shuts down.
  EXPECT_EQ(g_module_calls[0], "uninit ModB");
  EXPECT_EQ(g_module_calls[1], "uninit ModA");
  {
    RecModule gone("Gone", clock, 0);
    c.register_module(&gone);
    EXPECT_EQ(c.module_count(), first + 3);
  }
  EXPECT_EQ(c.module_count(), first + 2); // a module that dies leaves the core
}

TEST(Core, WindowsAndTitle)
{
  Core& c = Core::instance();
  int w = 0, h = 0;
  c.set_window(nullptr, 1);
  c.window_size(1, &w, &h);
  // Without a window in the slot the size falls back to 640 x 480; the fake window reports other
  // numbers so that the two can't be confused.
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  CoreFakeWindow win;
  c.set_window(&win, 0);
  c.set_window(&win, 1);
  c.window_size(1, &w, &h);
  EXPECT_EQ(w, 1280);
  c.set_title("Quillwind %d.%d", 1, 2);
  EXPECT_EQ(win.title, "Quillwind 1.2");
  // The window is a local and sits in both slots, so both must be emptied before it goes.
  c.set_window(nullptr, 0);
  c.set_window(nullptr, 1);
}

} // namespace
