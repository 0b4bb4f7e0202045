/*
 * Tests the list of Updatable objects, the TimeLine that can freeze it, and the start-up and
 * shutdown of a Module. Probes write their names to g_order as they are updated, and pass() clears
 * that list, runs one update_all and returns the order. Objects join the list when made and leave
 * it when destroyed, so the order of declaration can matter. A requested sort takes effect only
 * after the running pass, which is why some tests throw away the result of a first pass().
 * TimeLine is one shared instance, so a test must undo what it changed.
 */
#include "Core/core_Updatable.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/core_Core.h"
#include "Core/core_Module.h"
#include "Core/core_TimeLine.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_FakeClock.h"

namespace {

using support::CaptureLog;

std::vector<std::string> g_order;

struct UpdateProbe : Updatable {
  explicit UpdateProbe(std::string n, int32_t prio = 0, bool frozen_too = false) : name(std::move(n))
  {
    // Writes the field directly; set_priority() would also ask for a sort, and the tests need to
    // control that themselves.
    _priority = prio;
    _enabled = true;
    _update_when_frozen = frozen_too;
  }
  void update(float ms) override
  {
    g_order.push_back(name);
    last_ms = ms;
    // Runs inside the pass, after the name is recorded, so a test can create or destroy entries
    // while the list is being walked.
    if (on_update) on_update();
  }
  std::string name;
  float last_ms = 0;
  std::function<void()> on_update;
};

std::vector<std::string> pass(float ms = 16.0f)
{
  g_order.clear();
  Updatable::update_all(ms);
  return g_order;
}

using UpdateNames = std::vector<std::string>;

TEST(Updatable, PriorityOrderAndLateComers)
{
  UpdateProbe low("low", -5), high("high", 10);
  Updatable::request_sort();
  pass(); // sorts at the end of the pass
  EXPECT_EQ(pass(), (UpdateNames{"high", "low"}));

  // Adding does not ask for a sort: a newcomer of higher priority runs last.
  UpdateProbe top("top", 100);
  EXPECT_EQ(pass(), (UpdateNames{"high", "low", "top"}));
  EXPECT_EQ(pass(), (UpdateNames{"high", "low", "top"}));
  // The priority is 100 already; the call alone is enough to ask. The sort comes at the end of the
  // next pass, so that one still shows the old order.
  top.set_priority(100); // a priority change does ask
  EXPECT_EQ(pass(), (UpdateNames{"high", "low", "top"}));
  EXPECT_EQ(pass(), (UpdateNames{"top", "high", "low"}));
}

TEST(Updatable, SortKeepsEveryEntryUnderManyPriorities)
{
  std::vector<std::unique_ptr<UpdateProbe>> many;
  // Spreads 200 probes over the 11 priorities from -5 to 5, so there are many ties. The order
  // among equals isn't checked.
  for (int i = 0; i < 200; ++i) many.push_back(std::make_unique<UpdateProbe>(std::to_string(i), (i * 37) % 11 - 5));
  Updatable::request_sort();
  pass();
  UpdateNames order = pass();
  ASSERT_EQ(order.size(), 200u);
  for (size_t i = 1; i < order.size(); ++i)
    EXPECT_GE((std::stoi(order[i - 1]) * 37) % 11, (std::stoi(order[i]) * 37) % 11) << i;
}

TEST(Updatable, CreatedDuringAPassRunsFromTheNextPass)
{
  UpdateProbe a("a", 5);
  std::unique_ptr<UpdateProbe> born;
  a.on_update = [&] {
    if (!born) born = std::make_unique<UpdateProbe>("born", 0);
  };
  pass();
  EXPECT_EQ(pass(), (UpdateNames{"a", "born"})); // made in the first pass, first updated in the second
  a.on_update = nullptr;
  born.reset();
  EXPECT_EQ(pass(), (UpdateNames{"a"}));
}

TEST(Updatable, DestroyedDuringAPassIsSkippedAndCompacted)
{
  auto victim = std::make_unique<UpdateProbe>("victim", 1);
  // Sorting puts the victim between the killer and the tail, so it is destroyed before its turn
  // and the walk must go on past its gap.
  UpdateProbe killer("killer", 9), tail("tail", -9);
  Updatable::request_sort();
  pass();
  uint32_t before = Updatable::list_count();
  killer.on_update = [&] { victim.reset(); };
  EXPECT_EQ(pass(), (UpdateNames{"killer", "tail"}));
  EXPECT_EQ(Updatable::list_count(), before - 1);
  // No gap may remain in the list once the pass is over.
  for (uint32_t i = 0; i < Updatable::list_count(); ++i) EXPECT_NE(Updatable::list_entry(i), nullptr);
}

TEST(Updatable, DisabledAndFrozen)
{
  CaptureLog log;
  UpdateProbe runs("runs", 2), frozen_too("frozen_too", 1, true), off("off", 0);
  off.set_enabled(false);
  pass();
  EXPECT_EQ(pass(), (UpdateNames{"runs", "frozen_too"}));
  TimeLine::instance().set_frozen(true);
  EXPECT_EQ(pass(), (UpdateNames{"frozen_too"}));
  TimeLine::instance().set_frozen(false);
  EXPECT_EQ(pass(7.5f), (UpdateNames{"runs", "frozen_too"}));
  EXPECT_FLOAT_EQ(runs.last_ms, 7.5f);
}

TEST(TimeLine, FreezeScaleAndStep)
{
  CaptureLog log(4);
  TimeLine& t = TimeLine::instance();
  t.set_frozen(false);
  // The call before this brings the shared instance to a known state, whatever it logs; the one
  // after changes nothing and must log nothing.
  log.clear();
  t.set_frozen(false);
  EXPECT_TRUE(log.lines().empty());
  t.step(0.01f);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "TimeLine", "can't step if not frozen\n"));
  t.set_frozen(true);
  EXPECT_TRUE(log.contains(LogLevel::Note, "TimeLine", "frozen\n"));
  t.step(0.01f);
  t.step(0.01f);
  EXPECT_NEAR(t.pending_step(), 0.02f, 1e-7);
  // A step of zero is refused, and the 0.02 already gathered stays pending.
  t.step(0.0f);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "TimeLine", "invalid step (0.000000), ignoring\n"));
  EXPECT_NEAR(t.pending_step(), 0.02f, 1e-7);
  t.clear_step();
  t.set_frozen(false);
  EXPECT_TRUE(log.contains("un-frozen\n"));

  t.set_scale(0.5f);
  EXPECT_TRUE(log.contains(LogLevel::Note, "TimeLine", "scale set to 0.500\n"));
  t.set_scale(0.0f);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "TimeLine", "invalid scale (0.000000), ignoring\n"));
  EXPECT_FLOAT_EQ(t.scale(), 0.5f);
  t.set_scale(1.0f);
}

// A module whose start-up, shutdown and update the test controls; time passes on the fake clock.
struct TestModule : Module {
  explicit TestModule(const char* n, support::FakeClock* c = nullptr) : _name(n), clock(c) {}
  const char* name() const override { return _name; }
  bool on_initialize(const DataNode*) override
  {
    // Shows up in the log as "initialized in 1.50ms".
    if (clock) clock->advance_us(1500);
    return init_ok;
  }
  bool on_uninitialize() override { return uninit_ok; }
  void on_update(float) override
  {
    ++updates;
    if (clock) clock->advance_us(250);
  }
  const char* _name;
  support::FakeClock* clock;
  bool init_ok = true, uninit_ok = true;
  int updates = 0;
};

TEST(Module, LifeCycleMessages)
{
  support::FakeClock clock;
  CaptureLog log(4);
  TestModule m("TestMod", &clock);
  m.on_registered();
  EXPECT_TRUE(m.enabled());
  log.clear();

  EXPECT_TRUE(m.uninitialize());
  EXPECT_TRUE(log.contains(LogLevel::Warning, "TestMod", "not initialized, ignoring uninitialize()\n"));
  EXPECT_TRUE(m.initialize(nullptr));
  EXPECT_TRUE(log.contains(LogLevel::Note, "TestMod", "initializing...\n"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "TestMod", "initialized in 1.50ms\n"));
  EXPECT_TRUE(m.initialize(nullptr));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "TestMod", "already initialized, ignoring second initialize()\n"));

  // A refused shutdown must leave the module initialized and enabled.
  m.uninit_ok = false;
  EXPECT_FALSE(m.uninitialize());
  EXPECT_TRUE(log.contains(LogLevel::Error, "TestMod", "un-initialization FAILED\n"));
  EXPECT_TRUE(m.initialized());
  EXPECT_TRUE(m.enabled());

  m.uninit_ok = true;
  // The "not initialized" warning was already logged earlier in this test; without the clear its
  // count below would be 2.
  log.clear();
  EXPECT_TRUE(m.uninitialize());
  EXPECT_TRUE(m.uninitialize());
  EXPECT_EQ(log.count("un-initialized\n"), 1u);
  EXPECT_EQ(log.count("not initialized, ignoring uninitialize()\n"), 1u);
  EXPECT_FALSE(m.enabled());
}

TEST(Module, FailedInitializationStopsUpdates)
{
  CaptureLog log(4);
  TestModule m("Broken");
  m.on_registered();
  m.update(1.0f); // registered modules run before their start-up
  EXPECT_EQ(m.updates, 1);
  m.init_ok = false;
  EXPECT_FALSE(m.initialize(nullptr));
  EXPECT_TRUE(log.contains(LogLevel::Error, "Broken", "initialization FAILED\n"));
  EXPECT_FALSE(m.initialized());
  EXPECT_FALSE(m.enabled());
  // Goes through the list rather than calling update() directly, since it is the list that passes
  // over disabled entries.
  Updatable::update_all(16.0f);
  EXPECT_EQ(m.updates, 1);
  m.init_ok = true; // a later successful start-up lets it run again
  EXPECT_TRUE(m.initialize(nullptr));
  EXPECT_TRUE(m.enabled());
}

TEST(Module, TimedUpdateAndDisabledUpdates)
{
  support::FakeClock clock;
  TestModule m("Timed", &clock);
  m.update(16.0f);
  EXPECT_NEAR(m.last_update_ms(), 0.25f, 1e-6);
  m.set_updates_disabled(true);
  // on_update is not called while updates are disabled, and the old timing of 0.25 ms is kept even
  // though time has moved on.
  clock.advance_us(9000);
  m.update(16.0f);
  EXPECT_EQ(m.updates, 1);
  EXPECT_NEAR(m.last_update_ms(), 0.25f, 1e-6);
}

} // namespace
