/*
 * Checks how the script-thread type is registered for scripts and how thread statistics are
 * logged. Registration goes into one table shared by the whole process, so the tests count records
 * by name or start from the current size. Script calls go through member functions that forward to
 * a replaceable set of operations. The dump tests fill the static slot table by hand, capture the
 * log and release the table again, since the next test allocates it anew.
 */
#include "Core/core_ScriptThreadType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "tests/support/support_CaptureLog.h"

namespace {

// Compares the name texts, not their addresses, so a second record under the same name would be
// counted too.
uint32_t records_named(const char* name)
{
  uint32_t n = 0;
  for (uint32_t i = 0; i < ScriptableBase::type_info_count(); ++i)
    if (std::strcmp(ScriptableBase::type_info(i)->type_name, name) == 0) ++n;
  return n;
}

int g_created = 0;
// Its result of 1 must come back through the member function, which tells it apart from the 0
// given when no operation is installed.
int fake_create(lua_State*)
{
  ++g_created;
  return 1;
}

TEST(ScriptThreadType, RegisteredOnceAtStartWithItsMembers)
{
  EXPECT_TRUE(ScriptThreadType::type_registered);
  EXPECT_EQ(records_named("ScriptThread"), 1u);
  ScriptThreadType::register_once(); // as every new script-thread object does
  ScriptThreadType::register_once();
  EXPECT_EQ(records_named("ScriptThread"), 1u);

  const ScriptableBase::TypeInfo& t = ScriptThreadType::type_info;
  std::vector<std::pair<std::string, double>> members;
  // The member list carries no length; the entry of kind MemberEnd stops the walk, so a list
  // without it would be read past its end.
  for (const ScriptableBase::Member* m = t.members; m->kind != ScriptableBase::MemberEnd; ++m) {
    EXPECT_EQ(m->kind, ScriptableBase::MemberFunction);
    EXPECT_NE(m->function, nullptr);
    members.emplace_back(m->name, m->number);
  }
  EXPECT_EQ(members, (std::vector<std::pair<std::string, double>>{{"Create", 1},
                                                                   {"Destroy", 1},
                                                                   {"Suspend", 1},
                                                                   {"Resume", 1},
                                                                   {"Wait", 1},
                                                                   {"WaitFor", 2},
                                                                   {"Freeze", 1},
                                                                   {"UnFreeze", 1}}));

  // Without the script environment a call leaves nothing; once it installs its operations they run.
  EXPECT_EQ(t.members[0].function(nullptr), 0);
  // Value-initialised, so the operations other than create stay null; that is why members[1],
  // Destroy, still answers 0 below.
  ScriptThreadType::Operations ops = {};
  ops.create = &fake_create;
  ScriptThreadType::set_operations(ops);
  EXPECT_EQ(t.members[0].function(nullptr), 1);
  EXPECT_EQ(t.members[1].function(nullptr), 0);
  EXPECT_EQ(g_created, 1);
  // The operations are shared state; emptying them keeps the fake from being called by later
  // tests.
  ScriptThreadType::set_operations({});
}

TEST(ScriptableBase, RefusesRecordsBeyond128)
{
  support::CaptureLog log;
  static const ScriptableBase::Member none[] = {{ScriptableBase::MemberEnd, nullptr, 0, nullptr}};
  // Static, because the registered records must outlive this test: nothing here takes them out of
  // the table again. The extra element covers a table that starts empty.
  static ScriptableBase::TypeInfo fillers[ScriptableBase::MaxTypeInfos + 1];
  uint32_t start = ScriptableBase::type_info_count();
  // Runs one step past the room left. With 1 record present, i goes from 0 to 127: 127 fillers
  // reach 128 and the last one is refused.
  for (uint32_t i = 0; start + i <= ScriptableBase::MaxTypeInfos; ++i) {
    fillers[i] = {"Filler", none};
    ScriptableBase::register_type_info(&fillers[i]);
  }
  EXPECT_EQ(ScriptableBase::type_info_count(), ScriptableBase::MaxTypeInfos);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptableBase", "can't register more than 128 type-infos, ignoring\n"));
  EXPECT_EQ(records_named("ScriptThread"), 1u);
}

// The statistics dump over the table as the script environment leaves it: alive counts finished threads
// too (they keep their id), active only the waiting and running ones, and only those are listed.
TEST(ScriptThread, StatsCountAliveAndActiveThreads)
{
  {
    support::CaptureLog log;
    ScriptThread::dump_stats();
    EXPECT_TRUE(log.contains("Script-Thread stats\n"));
    EXPECT_TRUE(log.contains("  alive  : 0\n"));
    EXPECT_TRUE(log.contains("  active : 0\n"));
  }

  struct Row {
    int32_t state;
    int32_t id;
    const char* name;
  };
  // Alive comes to 3: patrol, intro_cam and done_already. The row awaiting destruction is left out
  // despite its id 4, and shut_down because its id is -1.
  const Row rows[] = {
      {ScriptThread::Free, -1, "never_used"},
      {ScriptThread::Waiting, 1, "patrol"},
      {ScriptThread::Running, 2, "intro_cam"},
      {ScriptThread::Finished, 3, "done_already"},
      {ScriptThread::DestroyRequested, 4, "going_away"},
      {ScriptThread::Finished, -1, "shut_down"},
  };
  ASSERT_TRUE(ScriptThread::slots.allocate(uint32_t(std::size(rows))));
  for (uint32_t i = 0; i < std::size(rows); ++i) {
    // Builds a fresh record in the slot first, so that the name is set on a constructed object.
    ScriptThread::Record& r = *new (&ScriptThread::slots[i]) ScriptThread::Record{};
    r.state = rows[i].state;
    r.id = rows[i].id;
    r.name.set(rows[i].name);
  }
  support::CaptureLog log;
  ScriptThread::dump_stats();
  ScriptThread::slots.release();
  EXPECT_TRUE(log.contains("  alive  : 3\n"));
  EXPECT_TRUE(log.contains("  active : 2\n"));
  EXPECT_TRUE(log.contains("  active threads : patrol() intro_cam() \n"));
  EXPECT_FALSE(log.contains("done_already"));
}

// A full table of long names stays within the listing's room instead of running past it.
TEST(ScriptThread, LongListingIsCut)
{
  ASSERT_TRUE(ScriptThread::slots.allocate(512));
  for (ScriptThread::Record& slot : ScriptThread::slots) {
    ScriptThread::Record& r = *new (&slot) ScriptThread::Record{};
    r.state = ScriptThread::Running;
    r.id = 7;
    // The name has 57 characters and the listing adds "() ", so 512 threads would need 512 * 60 =
    // 30720 characters.
    r.name.set("a_very_long_thread_function_name_that_fills_the_room_fast");
  }
  support::CaptureLog log;
  ScriptThread::dump_stats();
  // Released before the assertion that can leave the test early, so a failure does not leave the
  // table allocated.
  ScriptThread::slots.release();
  EXPECT_TRUE(log.contains("  active : 512\n"));
  std::string text = log.text();
  size_t at = text.find("  active threads : ");
  ASSERT_NE(at, std::string::npos);
  size_t end = text.find('\n', at);
  // Measures from the end of the prefix to the newline: the cut listing keeps 507 characters and
  // still ends its line.
  EXPECT_EQ(end - at - std::strlen("  active threads : "), 507u);
}

} // namespace
