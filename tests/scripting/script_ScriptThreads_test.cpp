/*
 * Runs Lua functions as engine threads and checks the Lua classes generated from native member
 * tables. In the thread tests ScriptThread.Create returns an id, each on_update resumes the
 * threads that are due, and the outcome is read from Lua globals or from the record found by that
 * id. In the shadow tests create_shadow_of turns a TypeInfo into a Lua class, and the natives
 * return what they were given so that the arguments can be compared. A TypeInfo holds only
 * pointers to its members and their names, so those must outlive it, and a member list ends with a
 * MemberEnd entry.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/core_ScriptThreadType.h"
#include "Core/mem_SpaceAlloc.h"
#include "scripting/script_ScriptThreads.h"
#include "scripting/script_Shadow.h"
#include "tests/scripting/script_TestEnv.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

namespace {

using scripttest::RunningEnv;

// A thread body that records each resume and yields forever (until terminated).
constexpr const char* Yielder = R"lua(
resumes = {}
function yielder(id)
    while true do
        resumes[#resumes + 1] = id
        if TerminateCoroutine[id] then terminated_seen = id return end
        id = coroutine.yield()
    end
end
)lua";

TEST(ScriptThreads, ClassTableTextFollowsTheTemplate)
{
  // Only text is produced here, so the test needs no running environment.
  std::string t = script_shadow::class_text(ScriptThreadType::type_info);
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(t.rfind("ScriptThread =\n{\n_Method = {},\n_Shadow = {},\n}\nScriptThread._CreateShadow = function( cpp_this )\n", 0), 0u);
  EXPECT_NE(t.find("ScriptThread.Create = function( a0 )\n    return ScriptThread__Create( a0 )\nend\n"), std::string::npos) << t;
  // The declared argument count becomes the parameter list, a0 and a1 here, and each method
  // forwards to a global whose name has two underscores in place of the dot.
  EXPECT_NE(t.find("ScriptThread.WaitFor = function( a0  ,a1 )\n    return ScriptThread__WaitFor( a0  ,a1 )\nend\n"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("ScriptThread.DestroyShadow = function( cpp_this )\n    if ScriptThread._Shadow[cpp_this] then\n"
                   "        ScriptThread._Shadow[cpp_this] = nil\n    end\nend\n"),
            std::string::npos);
}

TEST(ScriptThreads, ResumedOncePerFrameWithTheirId)
{
  RunningEnv r;
  r.run(Yielder);
  double id = r.number("ScriptThread.Create('yielder')");
  ASSERT_GE(id, 1.0);
  EXPECT_EQ(r.number("ScriptThread.Create('yielder')"), id + 1);
  // Create doesn't run the function; its first resume comes with the next update.
  EXPECT_EQ(r.number("#resumes"), 0.0);
  for (int i = 0; i < 3; ++i) r.env().on_update(16.0f);
  // Three frames with two threads give 6 entries, in order of creation within each frame. Entry 5
  // opens the third frame and so belongs to the first thread.
  EXPECT_EQ(r.number("#resumes"), 6.0);
  EXPECT_EQ(r.number("resumes[1]"), id);
  EXPECT_EQ(r.number("resumes[2]"), id + 1);
  EXPECT_EQ(r.number("resumes[5]"), id);
  ScriptThread::Record* rec = script_threads::find(int32_t(id));
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->state, ScriptThread::Running);
  EXPECT_STREQ(rec->name.c_str(), "yielder");
}

TEST(ScriptThreads, FailuresReturnTheInvalidId)
{
  RunningEnv r;
  support::CaptureLog log;
  // The invalid id is the largest unsigned 32-bit value, which Lua receives as a plain number.
  EXPECT_EQ(r.number("ScriptThread.Create('no_such_function')"), 4294967295.0);
  EXPECT_TRUE(log.contains("can't register unknown function \"no_such_function\""));
  // A failed Create must leave no slot taken.
  for (const ScriptThread::Record& rec : ScriptThread::slots) EXPECT_EQ(rec.state, ScriptThread::Free);

  r.run(Yielder);
  // There are 512 slots. No frame runs in between, so no thread can finish and make room for the
  // 513th.
  r.run("ok = 0 for i = 1, 512 do if ScriptThread.Create('yielder') ~= 4294967295 then ok = ok + 1 end end");
  EXPECT_EQ(r.number("ok"), 512.0);
  EXPECT_EQ(r.number("ScriptThread.Create('yielder')"), 4294967295.0);
  // The failure value matches no thread anywhere.
  r.run("bad = ScriptThread.Create('yielder') ScriptThread.Suspend(bad) ScriptThread.Freeze(bad) "
        "destroyed = ScriptThread.Destroy(bad)");
  EXPECT_EQ(r.text("tostring(destroyed)"), "false");
}

TEST(ScriptThreads, WaitForCountsSummedFrameTime)
{
  RunningEnv r;
  r.run("frames = 0\nfunction waiter(id)\n  ScriptThread.WaitFor(id, 0.5)\n  id = coroutine.yield()\n"
        "  woke = frames\nend\n");
  r.number("ScriptThread.Create('waiter')");
  // The first frame resumes it (which sets the wait); then 0.1 s per frame.
  for (int f = 1; f <= 8; ++f) {
    // Set before the update, so that the thread reads the number of the frame in which it wakes.
    r.run("frames = " + std::to_string(f));
    r.env().on_update(100.0f);
  }
  // Frame 1 sets the wait of 0.5 s, and frames 2 to 6 take off 0.1 s each. The loop runs on to 8
  // so that a late wake would show as 7 or 8.
  EXPECT_EQ(r.number("woke"), 6.0);
}

TEST(ScriptThreads, SuspendResumeAndFreeze)
{
  RunningEnv r;
  r.run(Yielder);
  int32_t id = int32_t(r.number("ScriptThread.Create('yielder')"));
  r.env().on_update(10.0f);
  r.run("ScriptThread.Suspend(" + std::to_string(id) + ")");
  // Five frames pass while the thread is suspended, and the count stays at 1. After Resume, the
  // next frame raises it to 2.
  for (int i = 0; i < 5; ++i) r.env().on_update(10.0f);
  EXPECT_EQ(r.number("#resumes"), 1.0);
  r.run("ScriptThread.Resume(" + std::to_string(id) + ")");
  r.env().on_update(10.0f);
  EXPECT_EQ(r.number("#resumes"), 2.0);

  // Frozen: not resumed, not counted alive, its wait stands still.
  r.run("ScriptThread.WaitFor(" + std::to_string(id) + ", 0.05) ScriptThread.Freeze(" + std::to_string(id) + ")");
  // These frames add up to 0.1 s, twice the wait, so a countdown that went on while frozen would
  // have run out.
  for (int i = 0; i < 10; ++i) r.env().on_update(10.0f);
  EXPECT_EQ(r.number("#resumes"), 2.0);
  EXPECT_FLOAT_EQ(script_threads::find(id)->wait, 0.05f);
  r.run("ScriptThread.UnFreeze(" + std::to_string(id) + ")");
  // Four frames use up 0.04 s of the 0.05 s wait, so the thread still sleeps; the fifth ends it.
  for (int i = 0; i < 4; ++i) r.env().on_update(10.0f);
  EXPECT_EQ(r.number("#resumes"), 2.0);
  r.env().on_update(10.0f);
  EXPECT_EQ(r.number("#resumes"), 3.0);
}

TEST(ScriptThreads, DestroyTerminatesInTheNextFrame)
{
  RunningEnv r;
  r.run(Yielder);
  int32_t id = int32_t(r.number("ScriptThread.Create('yielder')"));
  // Brings the coroutine to its yield, so that the next resume continues at the termination check
  // in its loop.
  r.env().on_update(10.0f);
  // True means only that the request was accepted. The function learns of it in the next frame,
  // through TerminateCoroutine[id].
  EXPECT_EQ(r.text("tostring(ScriptThread.Destroy(" + std::to_string(id) + "))"), "true");
  support::CaptureLog log;
  r.env().on_update(10.0f);
  EXPECT_EQ(r.number("terminated_seen"), double(id));
  // The function returned while being terminated, which the engine reports.
  EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptFunction", "failed to terminate function\n"));
  EXPECT_EQ(script_threads::find(id), nullptr);
  // The flag must be cleared along with the record, or a later thread with the same id would end
  // at once.
  EXPECT_EQ(r.text("tostring(TerminateCoroutine[" + std::to_string(id) + "])"), "nil");
  EXPECT_EQ(r.text("tostring(ScriptThread.Destroy(" + std::to_string(id) + "))"), "false");
}

TEST(ScriptThreads, ErrorsEndTheThread)
{
  RunningEnv r;
  r.run("function broken(id) coroutine.yield() error('thread fault') end");
  int32_t id = int32_t(r.number("ScriptThread.Create('broken')"));
  support::CaptureLog log;
  // The first frame stops at the yield, and the second one raises the error.
  r.env().on_update(10.0f);
  r.env().on_update(10.0f);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ScriptFunction", "error resuming function (runtime error)\n  at "));
  EXPECT_TRUE(log.contains("thread fault"));
  // Unlike a destroyed thread, a failed one keeps its record, which can still be found by id and
  // reads Finished.
  ASSERT_NE(script_threads::find(id), nullptr);
  EXPECT_EQ(script_threads::find(id)->state, ScriptThread::Finished);
}

// Reusing finished records releases their coroutines, so create-finish cycles do not pile up.
TEST(ScriptThreads, CreateFinishCyclesKeepMemoryFlat)
{
  RunningEnv r("mem_size = 4096");
  // A positive mem_size selects the space allocator, whose capacity and free bytes give the memory
  // in use.
  auto* space = dynamic_cast<mem::SpaceAlloc*>(r.env().lua_mem());
  ASSERT_NE(space, nullptr);
  r.run("function quick(id) end");
  auto cycle = [&](int n) {
    for (int i = 0; i < n; ++i) {
      r.run("ScriptThread.Create('quick')");
      r.env().on_update(1.0f);
    }
    // The second collection frees what finalizers kept alive through the first.
    r.run("collectgarbage() collectgarbage()");
    return space->capacity() - space->free_bytes();
  };
  // 1000 cycles exceed the 512 slots, so records are already being reused when the baseline is
  // taken. The next 9000 may add less than 16 KiB, under 2 bytes per thread.
  size_t after_first = cycle(1000);
  size_t after_many = cycle(9000);
  EXPECT_LT(after_many, after_first + 16 * 1024) << after_first << " -> " << after_many;
}

TEST(ScriptThreads, CreateWithExhaustedMemoryFailsAndTheProcessLives)
{
  support::AssertProbe asserts;
  RunningEnv r("mem_size = 512");
  // The first Create registers "quick" before memory runs out, so the later one fails on the
  // thread itself and not on the registration.
  r.run("function quick(id) end result = 0 ScriptThread.Create('quick')");
  // In the chunk below, hog is declared outside the pcall: the caught error lets the chunk go on
  // to Create, while hog keeps the memory full.
  support::CaptureLog log;
  // Fill the memory, then create while it is full; the global exists already, so storing the
  // number allocates nothing.
  r.run("local hog = {} pcall(function() for i = 1, 1e7 do hog[i] = string.rep('y', 64) .. i end end)\n"
        "result = ScriptThread.Create('quick')");
  EXPECT_TRUE(log.contains("failed to create new thread\n")) << log.text();
  EXPECT_EQ(r.number("result"), 4294967295.0);
  // hog went out of reach when the chunk ended, so its memory comes back and threads can be
  // created again.
  r.run("collectgarbage()");
  EXPECT_EQ(r.number("3 + 4"), 7.0);
  EXPECT_GE(r.number("ScriptThread.Create('quick')"), 1.0);
}

TEST(ScriptThreads, StatsListStoredArguments)
{
  RunningEnv r;
  r.run(Yielder);
  int32_t id = int32_t(r.number("ScriptThread.Create('yielder')"));
  ScriptThread::Record* rec = script_threads::find(id);
  ASSERT_NE(rec, nullptr);
  // The record is filled in directly, before the first frame. arg_count tells how many entries are
  // valid, and kind which member of value is meant. yielder declares only the id, so Lua drops the
  // two extra arguments.
  rec->arg_count = 2;
  rec->args[0].name.assign("speed");
  rec->args[0].kind = ScriptThread::ArgNumber;
  rec->args[0].value.number = 2.5f;
  rec->args[1].name.assign("who");
  rec->args[1].kind = ScriptThread::ArgString;
  std::snprintf(rec->args[1].value.text, sizeof rec->args[1].value.text, "%s", "pilot");
  r.env().on_update(10.0f);
  // The stored arguments follow the id.
  EXPECT_EQ(r.number("#resumes"), 1.0);
  support::CaptureLog log;
  ScriptThread::dump_stats();
  // Numbers are printed plainly and strings in quotes.
  EXPECT_TRUE(log.contains("  active threads : yielder(speed=2.5,who=\"pilot\") \n")) << log.text();
}

TEST(ScriptShadows, IdentityAndMethodArguments)
{
  // The third field depends on the kind: for Echo it is the number of arguments, for Limit the
  // constant's value.
  static const ScriptableBase::Member members[] = {
      {ScriptableBase::MemberMethod, "Echo", 2,
       [](lua_State* L) {
         // Puts the argument count below the arguments and returns everything. Echo(1, 2, 3)
         // declares two arguments, so it returns 3, the object, 1 and 2.
         lua_pushinteger(L, lua_gettop(L));
         lua_insert(L, 1);
         return lua_gettop(L);
       }},
      {4, "Limit", 42, nullptr},
      {ScriptableBase::MemberEnd, nullptr, 0, nullptr},
  };
  static const ScriptableBase::TypeInfo info = {"Probe", members};
  static const ScriptableBase::TypeInfo empty = {"Bare", nullptr};
  RunningEnv r;
  script_shadow::create_shadow_of(info);
  script_shadow::create_shadow_of(empty);
  lua_State* L = r.L();
  // Only the address matters; it serves as the object's identity and is never read through.
  static int object;
  lua_pushlightuserdata(L, &object);
  lua_setglobal(L, "obj");
  // Asking twice for the same object must give the same table. DestroyShadow drops it, so the next
  // request builds a new one.
  EXPECT_EQ(r.text("tostring(Probe.Shadow(obj) == Probe.Shadow(obj))"), "true");
  r.run("first = Probe.Shadow(obj) Probe.DestroyShadow(obj)");
  EXPECT_EQ(r.text("tostring(Probe.Shadow(obj) ~= first)"), "true");
  EXPECT_EQ(r.number("Probe.Limit"), 42.0);
  // The native sees the object first, then exactly the declared arguments.
  r.run("n, p, a, b = Probe.Shadow(obj):Echo(1, 2, 3)");
  EXPECT_EQ(r.number("n"), 3.0);
  EXPECT_EQ(r.text("tostring(p == obj)"), "true");
  EXPECT_EQ(r.number("b"), 2.0);
  r.run("n2, p2, a2, b2 = Probe.Shadow(obj):Echo(1)");
  EXPECT_EQ(r.text("tostring(b2)"), "nil");
  // A type without a member list still gets its Shadow function and its method table.
  EXPECT_EQ(r.text("type(Bare.Shadow) .. type(Bare._Method)"), "functiontable");
}

// Returns its tag, the argument count it was given, then the arguments.
template <int Tag>
int script_counted_native(lua_State* L)
{
  const int n = lua_gettop(L);
  lua_pushinteger(L, n);
  // Both values are inserted at the bottom, the tag last, so the results come out as tag, count,
  // arguments.
  lua_insert(L, 1);
  lua_pushinteger(L, Tag);
  lua_insert(L, 1);
  return n + 2;
}

template <int... Tag>
void script_counted_natives(std::vector<lua_CFunction>& out, std::integer_sequence<int, Tag...>)
{
  // A lua_CFunction carries no state, so the tag is compiled in: entry i of the list returns i.
  out = {&script_counted_native<Tag>...};
}

// More natives than there are plain callers, so that the later ones are called through closures: every
// function and method, with every declared count, sees exactly that many arguments (extras dropped,
// missing ones nil), a method its shadow's object as it stands at the call.
TEST(ScriptShadows, EveryNativeSeesItsDeclaredArgumentCount)
{
  // Makes 400 natives: tags 0 to 199 are functions, 200 to 399 methods.
  constexpr int Each = 200;
  static std::vector<lua_CFunction> natives;
  script_counted_natives(natives, std::make_integer_sequence<int, 2 * Each>());
  static std::vector<std::string> names;
  static std::vector<ScriptableBase::Member> members;
  for (int i = 0; i < Each; ++i) names.push_back("F" + std::to_string(i));
  for (int i = 0; i < Each; ++i) names.push_back("M" + std::to_string(i));
  // Starts only after all names are in place, because the members keep c_str() pointers and a
  // growing vector would move the strings. The declared count is i % 10, and since 200 is a
  // multiple of 10, F13 and M13 both take 3.
  for (int i = 0; i < 2 * Each; ++i)
    members.push_back({i < Each ? ScriptableBase::MemberFunction : ScriptableBase::MemberMethod,
                       names[size_t(i)].c_str(), double(i % 10), natives[size_t(i)]});
  members.push_back({ScriptableBase::MemberEnd, nullptr, 0, nullptr});
  // data() is taken after the last push_back, since growth would move the array.
  static const ScriptableBase::TypeInfo info = {"Counts", members.data()};
  RunningEnv r;
  support::CaptureLog log;
  script_shadow::create_shadow_of(info);
  EXPECT_FALSE(log.contains("error")) << log.text();
  static int object;
  lua_pushlightuserdata(r.L(), &object);
  lua_setglobal(r.L(), "obj");
  // check compares results laid out as tag, count, the object for methods, then the arguments. M3
  // called with 11 arguments gives 203, 4, obj, 1, 2, 3. Called with none it still gives six
  // results, the last three nil, which is why r.n from table.pack is compared and not the length
  // operator.
  r.run(R"lua(
bad = ""
local function check(name, r, tag, c, object, given)
  local first = object ~= nil and 1 or 0
  local ok = r[1] == tag and r[2] == c + first and r.n == c + first + 2
  if object ~= nil and r[3] ~= object then ok = false end
  for k = 1, c do
    if r[2 + first + k] ~= (given and k or nil) then ok = false end
  end
  if not ok then bad = bad .. " " .. name .. (given and "" or "()") end
end
local s = Counts.Shadow(obj)
for i = 0, 199 do
  local c = i % 10
  check("F" .. i, table.pack(Counts["F" .. i](1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)), i, c, nil, true)
  check("F" .. i, table.pack(Counts["F" .. i]()), i, c, nil, false)
  check("M" .. i, table.pack(s["M" .. i](s, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11)), 200 + i, c, obj, true)
  check("M" .. i, table.pack(s["M" .. i](s)), 200 + i, c, obj, false)
end
s._cpp_this = 7
moved = select(3, s:M0())
)lua");
  EXPECT_EQ(r.text("bad"), "");
  // M0 declares no arguments, so its third result is the object. It reads 7 because _cpp_this is
  // fetched from the shadow at each call.
  EXPECT_EQ(r.number("moved"), 7.0);
}

TEST(ScriptShadows, LargeClassesKeepEveryDefinition)
{
  static std::vector<std::string> names;
  static std::vector<ScriptableBase::Member> members;
  // The names alone come to 24,690 characters; the values and the syntax around them push the
  // class text past 32 KiB.
  for (int i = 0; i < 800; ++i) names.push_back("ConstantWithAFairlyLongName_" + std::to_string(i));
  for (int i = 0; i < 800; ++i) members.push_back({4, names[size_t(i)].c_str(), double(i), nullptr});
  members.push_back({ScriptableBase::MemberEnd, nullptr, 0, nullptr});
  static const ScriptableBase::TypeInfo info = {"BigClass", members.data()};
  // Guards the premise: with shorter text the test would pass without showing anything about large
  // classes.
  ASSERT_GT(script_shadow::class_text(info).size(), 32768u);
  RunningEnv r;
  support::CaptureLog log;
  script_shadow::create_shadow_of(info);
  EXPECT_FALSE(log.contains("error"));
  // The last constant in the list, which would be the first to go missing if the text were cut
  // off.
  EXPECT_EQ(r.number("BigClass.ConstantWithAFairlyLongName_799"), 799.0);
}

} // namespace
