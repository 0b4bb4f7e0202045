/*
 * Runs script functions as Lua coroutines, kept in a table of ThreadCount records. Natives called
 * from scripts find a record by its numeric id and change just its state, wait time or flags;
 * update() acts on those changes when it next reaches the record, resuming or ending the
 * coroutine. While a coroutine runs, the environment's current stack points at it, so that error
 * text and stack dumps come from the right place, and it is reset afterwards. initialize() has to
 * build the records and publish the natives before scripts can create threads, and shutdown()
 * withdraws both.
 */
#include "scripting/script_ScriptThreads.h"

#include <lua.h>
#include <lauxlib.h>

#include <cmath>
#include <cstdio>
#include <new>

#include "Core/core_StatCounters.h"
#include "Core/core_Stopwatch.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "scripting/script_Debugger.h"
#include "scripting/script_ScriptEnv.h"

namespace {
constexpr const char* ThreadChannel = "ScriptThread";
constexpr const char* FunctionChannel = "ScriptFunction";

// Raised before use, so the first id is 1. initialize() does not reset it, so an id kept from
// before a restart does not name a new thread.
int32_t g_last_id = 0;
// Set while update_one resumes a thread, -1 otherwise, also while a destroyed thread is being
// ended.
int32_t g_current_id = -1;
uint32_t g_counter_total = ~0u, g_counter_alive = ~0u, g_counter_active = ~0u;

// A thread whose function has returned keeps its id until its record is reused, so it still passes
// this test.
bool script_thread_alive(const ScriptThread::Record& r)
{
  return r.state != ScriptThread::Free && r.state != ScriptThread::DestroyRequested && r.id != -1;
}

// Drops the coroutine pointer without releasing the coroutine; update() calls release_thread first
// for that reason. Flags and wait time stay and are set anew by Create.
void script_clear_record(ScriptThread::Record& r, int32_t state)
{
  r.state = state;
  r.id = -1;
  r.function = -1;
  r.coroutine = nullptr;
}

// Writes the thread's entry in the global table TerminateCoroutine: false while it runs normally,
// true to ask it to end, nil to remove it. If scripts have not defined that table, nothing
// happens. The stack of L is left as it was.
void script_set_terminate_entry(lua_State* L, int32_t id, int value) // -1: nil
{
  lua_getglobal(L, "TerminateCoroutine");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushnumber(L, lua_Number(id));
  if (value < 0) lua_pushnil(L);
  else lua_pushboolean(L, value);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// Pushes the thread's function (first resume only: a yielded coroutine continues where it stopped),
// then its id and stored arguments; returns how many arguments were pushed.
int script_push_call(ScriptThread::Record& r)
{
  lua_State* co = r.coroutine;
  ScriptEnv& env = ScriptEnv::instance();
  // A new coroutine has status LUA_OK and needs its function below the arguments. After a yield
  // the same id and arguments become the results of that yield, so with two stored arguments the
  // count is 3 both times.
  if (lua_status(co) != LUA_YIELD) env.script_function(uint32_t(r.function), co);
  lua_pushnumber(co, lua_Number(r.id));
  int n = 1;
  for (uint32_t i = 0; i < r.arg_count && i < ScriptThread::MaxArgs; ++i, ++n) {
    // Text may fill its array without a terminating zero, which is why its length is capped at the
    // array size.
    const ScriptThread::Arg& a = r.args[i];
    if (a.kind == ScriptThread::ArgNumber) lua_pushnumber(co, a.value.number);
    else if (a.kind == ScriptThread::ArgBool) lua_pushboolean(co, a.value.boolean);
    else lua_pushlstring(co, a.value.text, strnlen(a.value.text, sizeof a.value.text));
  }
  return n;
}

// True when the coroutine yielded or returned; *finished when it returned.
bool script_resume(ScriptThread::Record& r, int nargs, bool* finished)
{
  lua_State* co = r.coroutine;
  script_set_terminate_entry(co, r.id, 0);
  int status = lua_resume(co, co, nargs);
  *finished = status == LUA_OK;
  if (status == LUA_OK || status == LUA_YIELD) {
    // Empties the stack so that the next resume finds just the arguments script_push_call adds;
    // yielded values would otherwise pile up.
    if (status == LUA_YIELD) lua_settop(co, 0); // what it yielded is not used
    return true;
  }
  char msg[1024];
  // Reads from the environment's current stack, which update_one has pointed at this coroutine.
  ScriptEnv::instance().pop_error_text(msg, sizeof msg);
  Log::error(FunctionChannel, "error resuming function (%s)\n  at %s\n", ScriptEnv::error_text(status), msg);
  // A failed coroutine's stack is not unwound, so its calls can still be listed here. The thread
  // then counts as finished and is not resumed again.
  ScriptEnv::instance().dump_stack(co, false);
  *finished = true;
  return false;
}

// Ends a thread by resuming it once more with its TerminateCoroutine entry set to true, so the
// entry has to be written before the resume. A script that obeys leaves by an error; LUA_OK means
// the function returned normally and is logged. A thread destroyed before its first resume is
// started here with the entry already true.
void script_terminate(ScriptThread::Record& r)
{
  lua_State* co = r.coroutine;
  ScriptEnv& env = ScriptEnv::instance();
  script_set_terminate_entry(env.context(), r.id, 1);
  int nargs = script_push_call(r);
  int status = lua_resume(co, co, nargs);
  if (status == LUA_OK) Log::error(FunctionChannel, "failed to terminate function\n");
  script_set_terminate_entry(env.context(), r.id, -1);
}

// A value of another type is reported and then still converted: numeric text gives its number,
// anything else 0.
bool script_number_arg(lua_State* L, int index, double* out)
{
  if (lua_type(L, index) != LUA_TNUMBER) {
    ScriptEnv::instance().dump_current_stack();
    Log::error("ScriptStack", "expected numeric value (%s)\n", luaL_typename(L, index));
  }
  *out = lua_tonumber(L, index);
  return true;
}

// A thread id as scripts pass it: the failure value 4294967295 of Create turns back into -1.
ScriptThread::Record* script_record_arg(lua_State* L, int index)
{
  TASSERT_MSG(lua_gettop(L) >= 1, "stack.size() >= 1");
  double v = 0;
  script_number_arg(L, index, &v);
  // The range is checked before the cast because converting a double that does not fit into
  // uint32_t is undefined. 4294967295.0 fits, becomes -1 as int32_t, and find() answers null.
  uint32_t u = std::isfinite(v) && v >= 0 && v <= 4294967295.0 ? uint32_t(v) : script_threads::InvalidId;
  return script_threads::find(int32_t(u));
}

// Takes the name of a global function and returns the new thread's id, or 4294967295 if there is
// no usable record, function or coroutine. The function does not run yet; update() starts it.
int script_native_create(lua_State* L)
{
  TASSERT_MSG(lua_gettop(L) >= 1, "stack.size() >= 1");
  if (lua_type(L, -1) != LUA_TSTRING) {
    ScriptEnv::instance().dump_current_stack();
    Log::error("ScriptStack", "expected string value (%s)\n", luaL_typename(L, -1));
  }
  char name[64];
  const char* s = lua_tostring(L, -1);
  // Copied because Lua may collect the string once it is popped.
  std::snprintf(name, sizeof name, "%s", s ? s : "");
  lua_pop(L, 1);
  ScriptThread::Record* slot = nullptr;
  for (ScriptThread::Record& r : ScriptThread::slots)
    if (r.state == ScriptThread::Free || r.state == ScriptThread::Finished) {
      slot = &r;
      break;
    }
  ScriptEnv& env = ScriptEnv::instance();
  // Each step runs only if the one before succeeded, so a null co stands for all failures. The
  // record is not touched until then, and a finished thread in it keeps its data if creation
  // fails.
  int32_t fn = slot ? env.register_script_function(name, nullptr) : -1;
  lua_State* co = fn >= 0 ? env.new_thread() : nullptr;
  if (slot && fn >= 0 && !co) Log::error(ThreadChannel, "failed to create new thread\n");
  if (!co) {
    lua_pushnumber(L, 4294967295.0);
    return 1;
  }
  // A finished thread's coroutine stays anchored for the debugger until its record is reused.
  if (slot->coroutine) env.release_thread(slot->coroutine);
  slot->name.assign(name);
  slot->wait = 0.0f;
  slot->function = fn;
  slot->coroutine = co;
  slot->flags = 0;
  slot->id = ++g_last_id;
  // With a wait of 0 the thread starts when update() next reaches this record. Created by a
  // running thread in an earlier slot, it starts in the same pass; from a later slot, in the next
  // one.
  slot->state = ScriptThread::Waiting;
  slot->arg_count = 0;
  lua_pushnumber(L, lua_Number(slot->id));
  return 1;
}

// Just marks the record, since a thread may destroy itself and its coroutine can't be released
// while it runs. Returns whether the id was known, which is also true for a finished thread.
int script_native_destroy(lua_State* L)
{
  ScriptThread::Record* r = script_record_arg(L, -1);
  if (r && r->state != ScriptThread::Finished) r->state = ScriptThread::DestroyRequested;
  lua_pushboolean(L, r != nullptr);
  return 1;
}

// Works through the wait time alone and leaves the state as it is. The resume native sets that
// time to 0, which cuts short a timed wait as well.
int script_native_suspend(lua_State* L)
{
  if (ScriptThread::Record* r = script_record_arg(L, -1)) r->wait = ScriptThread::Suspended;
  return 0;
}

int script_native_resume(lua_State* L)
{
  if (ScriptThread::Record* r = script_record_arg(L, -1)) r->wait = 0.0f;
  return 0;
}

// Nothing yields here: the record is marked and the coroutine runs on until the script itself
// yields. With a wait of 0 it continues at the next update.
int script_native_wait(lua_State* L)
{
  ScriptThread::Record* r = script_record_arg(L, -1);
  if (!r) return 0;
  TASSERT_MSG(script_thread_alive(*r), "_is_alive()");
  r->wait = 0.0f;
  r->state = ScriptThread::Waiting;
  return 0;
}

// Expects the thread id first and the time on top of the stack. As with the plain wait, the script
// has to yield by itself.
int script_native_wait_for(lua_State* L)
{
  TASSERT_MSG(lua_gettop(L) >= 2, "stack.size() >= 2");
  double seconds = 0;
  script_number_arg(L, -1, &seconds);
  ScriptThread::Record* r = script_record_arg(L, -2);
  if (!r) return 0;
  TASSERT_MSG(script_thread_alive(*r), "_is_alive()");
  TASSERT_MSG(seconds > -1e-6, "time_s > -Mathf::Epsilon");
  r->wait = float(seconds);
  r->state = ScriptThread::Waiting;
  return 0;
}

// update() skips a frozen record before touching its wait time, so a timed wait stands still until
// the thread is unfrozen.
int script_native_freeze(lua_State* L)
{
  if (ScriptThread::Record* r = script_record_arg(L, -1)) r->flags |= ScriptThread::FlagFrozen;
  return 0;
}

int script_native_unfreeze(lua_State* L)
{
  if (ScriptThread::Record* r = script_record_arg(L, -1)) r->flags &= uint8_t(~ScriptThread::FlagFrozen);
  return 0;
}

// Making a thread allocates; in protected mode a memory error comes back as a status.
int script_new_thread_protected(lua_State* L)
{
  lua_State* co = lua_newthread(L);
  char name[32];
  std::snprintf(name, sizeof name, "%p", static_cast<void*>(co));
  // Storing the thread in a global keeps the collector from freeing it. Its address can then be
  // returned as a plain pointer, and release_thread rebuilds the same name from it with the same
  // "%p" format.
  lua_setglobal(L, name);
  lua_pushlightuserdata(L, co);
  return 1;
}

int script_release_thread_protected(lua_State* L)
{
  char name[32];
  std::snprintf(name, sizeof name, "%p", lua_touserdata(L, 1));
  lua_pushnil(L);
  lua_setglobal(L, name);
  return 0;
}
} // namespace

lua_State* ScriptEnv::new_thread()
{
  if (!_context) return nullptr;
  lua_pushcfunction(_context, &script_new_thread_protected);
  if (lua_pcall(_context, 0, 1, 0) != LUA_OK) {
    lua_pop(_context, 1);
    return nullptr;
  }
  auto* co = static_cast<lua_State*>(lua_touserdata(_context, -1));
  lua_pop(_context, 1);
  return co;
}

// Removes the global that kept the coroutine alive. The collector may free it at any time
// afterwards, so the caller has to drop its pointer.
void ScriptEnv::release_thread(lua_State* co)
{
  if (!_context || !co) return;
  lua_pushcfunction(_context, &script_release_thread_protected);
  lua_pushlightuserdata(_context, co);
  if (lua_pcall(_context, 1, 0, 0) != LUA_OK) lua_pop(_context, 1);
}

namespace script_threads {

// Releases the old table first, so it can be called again. The records are built by placement new
// in the storage allocate() gives, before anything reads their fields.
void initialize()
{
  ScriptThread::slots.release();
  if (ScriptThread::slots.allocate(ThreadCount))
    for (ScriptThread::Record& r : ScriptThread::slots) {
      new (&r) ScriptThread::Record{};
      script_clear_record(r, ScriptThread::Free);
    }
  ScriptThreadType::set_operations({&script_native_create, &script_native_destroy, &script_native_suspend,
                                    &script_native_resume, &script_native_wait, &script_native_wait_for,
                                    &script_native_freeze, &script_native_unfreeze});
  script_debugger::register_thread_handlers();
  g_counter_total = StatCounters::register_counter("script'thread-total-count", "total", -1);
  g_counter_alive = StatCounters::register_counter("script'thread-alive-count", "alive", -1);
  g_counter_active = StatCounters::register_counter("script'thread-active-count", "total", -1);
  g_current_id = -1;
}

// Running functions get no chance to end as they do in update(): the records are just cleared and
// their storage released.
void shutdown()
{
  for (ScriptThread::Record& r : ScriptThread::slots) script_clear_record(r, ScriptThread::Finished);
  ScriptThread::slots.release();
  ScriptThreadType::set_operations({});
  g_current_id = -1;
}

ScriptThread::Record* find(int32_t id)
{
  // Cleared records hold id -1 in state Finished, so without this test a search for -1 would
  // return one of them.
  if (id == -1) return nullptr;
  for (ScriptThread::Record& r : ScriptThread::slots)
    if (r.id == id && r.state != ScriptThread::Free) return &r;
  return nullptr;
}

int32_t current_id() { return g_current_id; }

// Held is a flag apart from frozen, so release_all() does not wake threads that scripts froze.
// Create sets the flags to 0, so a thread made after this call is not held.
void hold_all_but(int32_t id)
{
  for (ScriptThread::Record& r : ScriptThread::slots) {
    if (r.id == id) r.flags &= uint8_t(~ScriptThread::FlagHeld);
    else r.flags |= ScriptThread::FlagHeld;
  }
}

void release_all()
{
  for (ScriptThread::Record& r : ScriptThread::slots) r.flags &= uint8_t(~ScriptThread::FlagHeld);
}

float update_one(ScriptThread::Record& r, float dt)
{
  TASSERT_MSG(script_thread_alive(r), "_is_alive()");
  // The time runs down before the hold is tested, so a held thread's wait still expires. Example:
  // a wait of 1.0 with steps of 0.4 goes to 0.6, 0.2 and -0.2, and the third update resumes the
  // thread.
  r.wait -= dt;
  if (r.wait >= 1e-6f || (r.flags & ScriptThread::FlagHeld)) return 0.0f;
  ScriptEnv& env = ScriptEnv::instance();
  g_current_id = r.id;
  env.set_current_stack(r.coroutine);
  // A script that yields without calling a wait native stays in this state with its wait used up,
  // so the next update resumes it again.
  r.state = ScriptThread::Running;
  Stopwatch sw;
  sw.start();
  int nargs = script_push_call(r);
  bool finished = false;
  script_resume(r, nargs, &finished);
  sw.stop();
  env.reset_stack();
  g_current_id = -1;
  if (finished) {
    // The entry would otherwise stay for every thread id the run ever handed out.
    script_set_terminate_entry(env.context(), r.id, -1);
    r.function = -1;
    // The id and the coroutine stay in the record until Create reuses it.
    r.state = ScriptThread::Finished;
  }
  return float(sw.elapsed_ms());
}

void update(float dt)
{
  g_current_id = -1;
  uint32_t alive = 0, active = 0;
  ScriptEnv& env = ScriptEnv::instance();
  for (ScriptThread::Record& r : ScriptThread::slots) {
    // Tested before the frozen flag, so a frozen thread can still be destroyed. The order below
    // matters: the function is ended first, then the coroutine is released, then the record
    // forgets it.
    if (r.state == ScriptThread::DestroyRequested) {
      env.set_current_stack(r.coroutine);
      r.state = ScriptThread::Running;
      if (r.function >= 0) script_terminate(r);
      env.reset_stack();
      env.release_thread(r.coroutine);
      script_clear_record(r, ScriptThread::Finished);
      continue;
    }
    if (r.state == ScriptThread::Free || r.id == -1 || (r.flags & ScriptThread::FlagFrozen)) continue;
    ++alive;
    if (r.state == ScriptThread::Finished) continue;
    update_one(r, dt);
    // Looks at the state after the resume, so threads that finished or asked to be destroyed in
    // this pass are left out, while waiting and held ones count.
    if (r.state == ScriptThread::Waiting || r.state == ScriptThread::Running) ++active;
  }
  StatCounters::set(g_counter_total, ThreadCount, 0);
  StatCounters::set(g_counter_alive, alive, 0);
  StatCounters::set(g_counter_active, active, 0);
  g_current_id = -1;
}

} // namespace script_threads
