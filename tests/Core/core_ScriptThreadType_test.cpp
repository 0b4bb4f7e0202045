#include "Core/core_ScriptThreadType.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/support_CaptureLog.h"

namespace {

uint32_t records_named(const char* name)
{
  uint32_t n = 0;
  for (uint32_t i = 0; i < ScriptableBase::type_info_count(); ++i)
    if (std::strcmp(ScriptableBase::type_info(i)->type_name, name) == 0) ++n;
  return n;
}

int g_created = 0;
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
  ScriptThreadType::Operations ops = {};
  ops.create = &fake_create;
  ScriptThreadType::set_operations(ops);
  EXPECT_EQ(t.members[0].function(nullptr), 1);
  EXPECT_EQ(t.members[1].function(nullptr), 0);
  EXPECT_EQ(g_created, 1);
  ScriptThreadType::set_operations({});
}

TEST(ScriptableBase, RefusesRecordsBeyond128)
{
  support::CaptureLog log;
  static const ScriptableBase::Member none[] = {{ScriptableBase::MemberEnd, nullptr, 0, nullptr}};
  static ScriptableBase::TypeInfo fillers[ScriptableBase::MaxTypeInfos + 1];
  uint32_t start = ScriptableBase::type_info_count();
  for (uint32_t i = 0; start + i <= ScriptableBase::MaxTypeInfos; ++i) {
    fillers[i] = {"Filler", none};
    ScriptableBase::register_type_info(&fillers[i]);
  }
  EXPECT_EQ(ScriptableBase::type_info_count(), ScriptableBase::MaxTypeInfos);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptableBase", "can't register more than 128 type-infos, ignoring\n"));
  EXPECT_EQ(records_named("ScriptThread"), 1u);
}

} // namespace
