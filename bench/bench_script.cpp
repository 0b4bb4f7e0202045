// A native called from a Lua loop through the engine's registered paths (a class-table function
// wrapping its "%s__%s" global, and a shadow method) against the same native pushed straight with
// lua_pushcfunction, in the same loop; and the cost of resuming script threads per frame against
// bare coroutines resumed straight.
#include <benchmark/benchmark.h>

#include <lauxlib.h>
#include <lua.h>

#include <string>

#include "Core/core_ScriptableBase.h"
#include "scripting/script_ScriptEnv.h"
#include "scripting/script_ScriptThreads.h"
#include "scripting/script_Shadow.h"

namespace {

double g_bench_sum = 0;

int bench_add(lua_State* L)
{
  g_bench_sum += lua_tonumber(L, -1);
  return 0;
}

const ScriptableBase::Member BenchMembers[] = {
    {ScriptableBase::MemberFunction, "Add", 1, &bench_add},
    {ScriptableBase::MemberMethod, "MAdd", 1, &bench_add},
    {ScriptableBase::MemberEnd, nullptr, 0, nullptr},
};
const ScriptableBase::TypeInfo BenchInfo = {"BenchObj", BenchMembers};
int g_bench_object;

constexpr int CallsPerRun = 10000;

ScriptEnv& bench_env()
{
  ScriptEnv& env = ScriptEnv::instance();
  if (!env.context()) {
    env.initialize(nullptr);
    script_shadow::create_shadow_of(BenchInfo);
    lua_State* L = env.context();
    lua_pushcfunction(L, &bench_add);
    lua_setglobal(L, "raw_add");
    lua_pushlightuserdata(L, &g_bench_object);
    lua_setglobal(L, "bench_obj");
    env.exec_expression("function via_class(n) for i = 1, n do BenchObj.Add(i) end end\n"
                        "function via_shadow(n) local s = BenchObj.Shadow(bench_obj) for i = 1, n do s:MAdd(i) end end\n"
                        "function via_push(n) for i = 1, n do raw_add(i) end end\n"
                        "function bench_yielder(id) while true do coroutine.yield() end end\n",
                        "bench", 0);
  }
  return env;
}

void bench_call_loop(benchmark::State& state, const char* fn)
{
  lua_State* L = bench_env().context();
  for (auto _ : state) {
    lua_getglobal(L, fn);
    lua_pushinteger(L, CallsPerRun);
    lua_pcall(L, 1, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * CallsPerRun);
  benchmark::DoNotOptimize(g_bench_sum);
}

void BM_NativeViaClassTable(benchmark::State& state) { bench_call_loop(state, "via_class"); }
void BM_NativeViaShadowMethod(benchmark::State& state) { bench_call_loop(state, "via_shadow"); }
void BM_NativePushedDirectly(benchmark::State& state) { bench_call_loop(state, "via_push"); }

// One pass of the thread update (without the collector budget of the frame) with n threads that
// yield every frame.
void BM_ThreadResumeFrame(benchmark::State& state)
{
  ScriptEnv& env = bench_env();
  const int n = int(state.range(0));
  std::string create = "bench_ids = {} for i = 1, " + std::to_string(n) +
                       " do bench_ids[i] = ScriptThread.Create('bench_yielder') end";
  env.exec_expression(create.c_str(), "bench", 0);
  for (auto _ : state) script_threads::update(0.001f);
  state.SetItemsProcessed(state.iterations() * n);
  env.exec_expression("for _, id in ipairs(bench_ids) do ScriptThread.Destroy(id) end", "bench", 0);
  script_threads::update(0.001f);
}

// The peer of the thread update: the same yielding function resumed straight with lua_resume on n
// bare coroutines, without records, ids or the terminate table.
void BM_RawCoroutineResume(benchmark::State& state)
{
  lua_State* L = bench_env().context();
  const int n = int(state.range(0));
  lua_createtable(L, n, 0);
  lua_State* cos[512];
  for (int i = 0; i < n; ++i) {
    cos[i] = lua_newthread(L);
    lua_rawseti(L, -2, i + 1);
  }
  for (auto _ : state)
    for (int i = 0; i < n; ++i) {
      lua_State* co = cos[i];
      if (lua_status(co) != LUA_YIELD) lua_getglobal(co, "bench_yielder");
      lua_pushnumber(co, i);
      lua_resume(co, L, 1);
      lua_settop(co, 0);
    }
  state.SetItemsProcessed(state.iterations() * n);
  lua_pop(L, 1);
}

} // namespace

BENCHMARK(BM_NativeViaClassTable);
BENCHMARK(BM_NativeViaShadowMethod);
BENCHMARK(BM_NativePushedDirectly);
BENCHMARK(BM_ThreadResumeFrame)->Arg(1)->Arg(64)->Arg(512);
BENCHMARK(BM_RawCoroutineResume)->Arg(1)->Arg(64)->Arg(512);
