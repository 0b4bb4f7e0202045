#include "scripting/script_Debugger.h"

#include <lua.h>
#include <lauxlib.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/core_Array.h"
#include "Core/core_ScriptThreadType.h"
#include "Core/core_SimpleConfig.h"
#include "Core/core_Stopwatch.h"
#include "Core/core_TimeLine.h"
#include "Core/dbg_Log.h"
#include "Core/io_MemStream.h"
#include "Core/mt_CriticalSection.h"
#include "Core/mt_ScopedLock.h"
#include "Platform/os/os_Thread.h"
#include "Platform/os/os_Time.h"
#include "diagnostics/net_RemoteRequest.h"
#include "scripting/script_ScriptEnv.h"
#include "scripting/script_ScriptThreads.h"

namespace {
constexpr const char* DebuggerChannel = "ScriptEnv";
constexpr uint32_t DebuggerPauseSleepMs = 5;
constexpr uint32_t DebuggerPollMs = 1;
constexpr size_t DebuggerMaxCodeLine = 512;

// A handler's work handed to the main thread; it lives on the handler's stack while it waits.
struct DebuggerJob {
  enum : uint32_t { Posted, Running, Done };
  RemoteRequest::Handler run;
  const SimpleConfig* params;
  OutMemStream* out;
  std::atomic<uint32_t> state{Posted};
};

enum : int32_t { DebuggerHoldNone = 0, DebuggerHoldAllBut = 1, DebuggerReleaseAll = 2 };

struct DebuggerState {
  // The debugger's own data, in the order a tool reasons about it.
  Array<ScriptBreakpoint> breakpoints{&mem::tmp_mem()};
  std::atomic<bool> paused{false};
  std::atomic<bool> waiting{false};
  std::atomic<bool> break_requested{false};
  std::atomic<bool> stepping{false};
  int32_t current_file = -1;
  int32_t current_line = -1;
  int32_t debugged_thread = -1;
  CriticalSection lock;

  // The hook tests these without the lock.
  std::atomic<uint32_t> breakpoint_count{0};
  std::atomic<bool> service_pending{false};
  std::atomic<uint32_t> main_thread{0};

  // What the main thread applies at its next service: the last request of each kind wins, since each
  // sets a whole state.
  int32_t pending_hold = DebuggerHoldNone;
  int32_t pending_hold_id = -1;
  int32_t pending_freeze = -1; // -1 nothing, else the frozen value
  DebuggerJob* job = nullptr;
  CriticalSection job_serial; // one handed-over job at a time
};

DebuggerState& debugger_state()
{
  static DebuggerState* s = new DebuggerState(); // the hook may run until the very end of the process
  return *s;
}

// Numbers arrive as floats: -1 becomes the all-ones pattern, anything beyond u32 (or not a number)
// names nothing and is read the same way.
uint32_t debugger_param_u32(const SimpleConfig& p, const char* key)
{
  double v = p.get_float(key);
  if (!(v >= -2147483648.0 && v <= 4294967295.0)) return 0xFFFFFFFFu;
  return uint32_t(int64_t(v));
}

// Length of a well-formed UTF-8 sequence at s (at most n bytes there), 0 when it is not one.
size_t debugger_utf8_length(const unsigned char* s, size_t n)
{
  unsigned char c = s[0];
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) len = 2;
  else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F; // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else return 0;
  if (len > n) return 0;
  if (s[1] < lo || s[1] > hi) return 0;
  for (size_t i = 2; i < len; ++i)
    if (s[i] < 0x80 || s[i] > 0xBF) return 0;
  return len;
}

// The text as the inside of a JSON string: names, sources and string values are the scripts' own and
// may hold quotes, backslashes, control bytes and bytes that are no UTF-8 (those read as Latin-1).
void debugger_write_json_text(OutMemStream& out, const char* text, size_t size, bool drop_cr = false)
{
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  char esc[8];
  size_t run = 0; // bytes copied as they are, written in one go
  auto flush = [&](size_t end) {
    if (run) out.write(s + end - run, uint32_t(run));
    run = 0;
  };
  for (size_t i = 0; i < size;) {
    unsigned char c = s[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      ++run;
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t len = debugger_utf8_length(s + i, size - i);
      if (len) {
        run += len;
        i += len;
        continue;
      }
    }
    flush(i);
    const char* e = esc;
    switch (c) {
    case '"': e = "\\\""; break;
    case '\\': e = "\\\\"; break;
    case '\n': e = "\\n"; break;
    case '\t': e = "\\t"; break;
    case '\r': e = drop_cr ? "" : "\\r"; break;
    default: std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(c)); break;
    }
    out.write(e, uint32_t(std::strlen(e)));
    ++i;
  }
  flush(size);
}

void debugger_write_json_text(OutMemStream& out, const char* text)
{
  if (text) debugger_write_json_text(out, text, std::strlen(text));
}

// '"name" : "text"' pieces are written as: prefix, escaped text, suffix.
void debugger_write_quoted(OutMemStream& out, const char* prefix, const char* text, const char* suffix)
{
  out.write(prefix, uint32_t(std::strlen(prefix)));
  debugger_write_json_text(out, text ? text : "");
  out.write(suffix, uint32_t(std::strlen(suffix)));
}

// MaxWaitMs by the clock (sleeps end late on a loaded machine), and by a count of polls as well, so a
// clock a test holds still cannot make a wait endless.
class DebuggerDeadline {
public:
  DebuggerDeadline() { _watch.start(); }
  bool passed()
  {
    return ++_polls > 4 * script_debugger::MaxWaitMs / DebuggerPollMs ||
           _watch.elapsed_us() >= uint64_t(script_debugger::MaxWaitMs) * 1000;
  }

private:
  Stopwatch _watch;
  uint32_t _polls = 0;
};

bool debugger_on_main_thread()
{
  uint32_t main = debugger_state().main_thread.load();
  return main == 0 || main == os::current_thread_id();
}

// Runs the work on the main thread and waits for it at most MaxWaitMs; when the main thread did not
// take it in time, the fallback answers instead (nothing that touches Lua or the records).
void debugger_run_on_main(RemoteRequest::Handler work, RemoteRequest::Handler fallback, const SimpleConfig& params,
                          OutMemStream& out)
{
  DebuggerState& d = debugger_state();
  if (debugger_on_main_thread()) {
    work(params, out);
    return;
  }
  ScopedLock<CriticalSection> serial(d.job_serial);
  DebuggerJob job;
  job.run = work;
  job.params = &params;
  job.out = &out;
  {
    ScopedLock<CriticalSection> l(d.lock);
    d.job = &job;
    d.service_pending.store(true);
  }
  DebuggerDeadline deadline;
  while (!deadline.passed()) {
    if (job.state.load() == DebuggerJob::Done) return;
    os::sleep_ms(DebuggerPollMs);
  }
  {
    ScopedLock<CriticalSection> l(d.lock);
    if (job.state.load() == DebuggerJob::Posted) {
      d.job = nullptr;
      Log::warning(DebuggerChannel, "the main thread did not take the request in %u ms\n", script_debugger::MaxWaitMs);
      if (fallback) fallback(params, out);
      return;
    }
  }
  // Taken already: it is short and runs to its end.
  while (job.state.load() != DebuggerJob::Done) os::sleep_ms(DebuggerPollMs);
}

void debugger_post_hold(int32_t mode, int32_t id)
{
  DebuggerState& d = debugger_state();
  d.pending_hold = mode;
  d.pending_hold_id = id;
  d.service_pending.store(true);
}

void debugger_post_freeze(bool frozen)
{
  DebuggerState& d = debugger_state();
  d.pending_freeze = frozen ? 1 : 0;
  d.service_pending.store(true);
}

// Waits until the hook ran once more (it clears waiting), at most MaxWaitMs.
void debugger_wait_for_hook()
{
  DebuggerState& d = debugger_state();
  DebuggerDeadline deadline;
  while (d.waiting.load() && !deadline.passed()) os::sleep_ms(DebuggerPollMs);
}

const ScriptBreakpoint* debugger_find_breakpoint(int32_t file_id, int32_t line)
{
  for (const ScriptBreakpoint& b : debugger_state().breakpoints)
    if (b.file_id == file_id && b.line == line) return &b;
  return nullptr;
}

// --- thread views and the source listing (main thread) ---

void debugger_thread_list(const SimpleConfig&, OutMemStream& out)
{
  out.printf("{ \"thread\" : [ ");
  const char* sep = "";
  for (const ScriptThread::Record& r : ScriptThread::slots) {
    if (r.state != ScriptThread::Waiting && r.state != ScriptThread::Running) continue;
    out.printf("%s { \"id\" : %i, \"name\" : \"", sep, r.id);
    debugger_write_json_text(out, r.name.c_str());
    out.printf("\" }");
    sep = ",";
  }
  out.printf(" ] }");
}

void debugger_empty_thread_list(const SimpleConfig&, OutMemStream& out) { out.printf("{ \"thread\" : [  ] }"); }

// The record's coroutine for a tid parameter, null for -1 or an unknown id.
lua_State* debugger_thread_state(const SimpleConfig& p)
{
  int32_t tid = int32_t(debugger_param_u32(p, "tid"));
  if (tid == -1) return nullptr;
  ScriptThread::Record* r = script_threads::find(tid);
  return r ? r->coroutine : nullptr;
}

void debugger_thread_call_stack(const SimpleConfig& p, OutMemStream& out)
{
  lua_State* co = debugger_thread_state(p);
  if (!co) return;
  ScriptEnv& env = ScriptEnv::instance();
  out.printf("{ \"frame\" : [ ");
  lua_Debug ar;
  for (int level = 0; lua_getstack(co, level, &ar) && lua_getinfo(co, "Sln", &ar); ++level) {
    out.printf("%s { \"level\" : %i, \"file_id\" : %i, \"file_name\" : \"", level ? "," : "", level,
               env.find_module(ar.source));
    debugger_write_json_text(out, ar.source);
    out.printf("\", \"line\" : %i, \"func\" : \"", ar.currentline);
    debugger_write_json_text(out, ar.name);
    char type[32];
    std::snprintf(type, sizeof type, "%-4s,%-6s", ar.what ? ar.what : "", ar.namewhat ? ar.namewhat : "");
    out.printf("\", \"type\" : \"");
    debugger_write_json_text(out, type);
    out.printf("\" } ");
  }
  out.printf(" ] }");
}

void debugger_write_local(OutMemStream& out, lua_State* co, const char* name)
{
  debugger_write_quoted(out, "{ \"name\" : \"", name, "\", \"val\" : ");
  switch (lua_type(co, -1)) {
  case LUA_TNIL: out.printf("\"nil\" }"); break;
  case LUA_TBOOLEAN: out.printf("\"%s\" }", lua_toboolean(co, -1) ? "true" : "false"); break;
  case LUA_TNUMBER: {
    // JSON has no words for these.
    double v = double(lua_tonumber(co, -1));
    if (std::isfinite(v)) out.printf("%f }", v);
    else out.printf("null }");
    break;
  }
  case LUA_TSTRING: {
    size_t n = 0;
    const char* s = lua_tolstring(co, -1, &n);
    out.printf("\"");
    debugger_write_json_text(out, s, n);
    out.printf("\" }");
    break;
  }
  case LUA_TTABLE: out.printf("\"{}\" }"); break;
  case LUA_TFUNCTION: out.printf("\"(func)\" }"); break;
  default: out.printf("\"%p\" }", lua_topointer(co, -1)); break;
  }
}

void debugger_thread_locals(const SimpleConfig& p, OutMemStream& out)
{
  lua_State* co = debugger_thread_state(p);
  if (!co) return;
  out.printf("{ \"thread_local\" : { \"variable\" : [ ");
  int level = int(int32_t(debugger_param_u32(p, "level")));
  lua_Debug ar;
  if (lua_getstack(co, level, &ar)) {
    const char* sep = "";
    const char* name;
    for (int i = 1; lua_checkstack(co, 2) && (name = lua_getlocal(co, &ar, i)) != nullptr; ++i) {
      if (name[0] != '(') {
        out.printf("%s", sep);
        debugger_write_local(out, co, name);
        sep = ",";
      }
      lua_pop(co, 1);
    }
  }
  out.printf(" ] } }");
}

void debugger_script_code(const SimpleConfig& p, OutMemStream& out)
{
  DebuggerState& d = debugger_state();
  const Array<ScriptModuleInfo>& modules = ScriptEnv::instance().modules();
  uint32_t file_id = debugger_param_u32(p, "file_id");
  out.printf("{ \"script\" : { \"line\" : [ ");
  const Array<char*>* lines = file_id < modules.count() ? modules[file_id].line_starts : nullptr;
  uint32_t count = lines ? lines->count() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t num = i + 1;
    bool bp, step;
    {
      ScopedLock<CriticalSection> l(d.lock);
      bp = debugger_find_breakpoint(int32_t(file_id), int32_t(num)) != nullptr;
      step = d.stepping.load() && d.current_file == int32_t(file_id) && d.current_line == int32_t(num);
    }
    out.printf("{ \"bp\":%u, \"step\":%u, \"num\" : %u, \"text\" : \"", bp ? 1u : 0u, step ? 1u : 0u, num);
    const char* text = (*lines)[i];
    debugger_write_json_text(out, text, strnlen(text, DebuggerMaxCodeLine), true);
    out.printf("\" }%s ", i + 1 < count ? "," : "");
  }
  out.printf(" ] } }");
}

void debugger_empty_script_code(const SimpleConfig&, OutMemStream& out) { out.printf("{ \"script\" : { \"line\" : [  ] } }"); }

void debugger_breakpoint_toggle(const SimpleConfig& p, OutMemStream&)
{
  DebuggerState& d = debugger_state();
  uint32_t tid = debugger_param_u32(p, "tid");
  uint32_t file_id = debugger_param_u32(p, "file_id");
  uint32_t line = debugger_param_u32(p, "line");
  if (int32_t(file_id) == -1) return;
  const Array<ScriptModuleInfo>& modules = ScriptEnv::instance().modules();
  // The id comes from a peer: one naming no module is ignored rather than trusted.
  if (file_id >= modules.count()) {
    Log::warning(DebuggerChannel, "breakpoint-toggle: no module has file id %u\n", file_id);
    return;
  }
  const char* name = modules[file_id].name.c_str();
  ScopedLock<CriticalSection> l(d.lock);
  for (uint32_t i = 0; i < d.breakpoints.count(); ++i) {
    const ScriptBreakpoint& b = d.breakpoints[i];
    if (b.file_id == int32_t(file_id) && b.line == int32_t(line)) {
      d.breakpoints.remove(i);
      d.breakpoint_count.store(d.breakpoints.count());
      Log::note(DebuggerChannel, "bp-clear %s : %u\n", name, line);
      return;
    }
  }
  ScriptBreakpoint b{int32_t(file_id), int32_t(line), int32_t(tid)};
  if (d.breakpoints.add(1, &b, 8) == ArrayFailed) {
    Log::error(DebuggerChannel, "out of memory for breakpoints\n");
    return;
  }
  d.breakpoint_count.store(d.breakpoints.count());
  Log::note(DebuggerChannel, "bp-set  %s : %u (thread %u)\n", name, line, tid);
}

// --- handlers as the registries hold them ---

void debugger_on_thread_list(const SimpleConfig& p, OutMemStream& out)
{
  debugger_run_on_main(&debugger_thread_list, &debugger_empty_thread_list, p, out);
}

void debugger_on_thread_call_stack(const SimpleConfig& p, OutMemStream& out)
{
  debugger_run_on_main(&debugger_thread_call_stack, nullptr, p, out);
}

void debugger_on_thread_locals(const SimpleConfig& p, OutMemStream& out)
{
  debugger_run_on_main(&debugger_thread_locals, nullptr, p, out);
}

void debugger_on_script_code(const SimpleConfig& p, OutMemStream& out)
{
  debugger_run_on_main(&debugger_script_code, &debugger_empty_script_code, p, out);
}

void debugger_on_breakpoint_clearall(const SimpleConfig&, OutMemStream&)
{
  DebuggerState& d = debugger_state();
  ScopedLock<CriticalSection> l(d.lock);
  d.breakpoints.clear();
  d.breakpoint_count.store(0);
}

void debugger_on_breakpoint_toggle(const SimpleConfig& p, OutMemStream& out)
{
  debugger_run_on_main(&debugger_breakpoint_toggle, nullptr, p, out);
}

void debugger_on_breakpoint_active(const SimpleConfig&, OutMemStream& out)
{
  DebuggerState& d = debugger_state();
  ScopedLock<CriticalSection> l(d.lock);
  out.printf("{ \"breakpoint\" : { \"active\" : %u, \"file_id\" : %i, \"line\" : %i } }", d.stepping.load() ? 1u : 0u,
             d.current_file, d.current_line);
}

void debugger_on_cur_line(const SimpleConfig&, OutMemStream& out)
{
  DebuggerState& d = debugger_state();
  ScopedLock<CriticalSection> l(d.lock);
  out.printf("{ \"file_id\" : %i, \"line\" : %i }", d.current_file, d.current_line);
}

void debugger_reply_position(OutMemStream& out)
{
  DebuggerState& d = debugger_state();
  ScopedLock<CriticalSection> l(d.lock);
  out.printf("{ \"file_id\" : %i, \"line_n\" : %u }", d.current_file, uint32_t(d.current_line));
}

void debugger_on_debug_break(const SimpleConfig& p, OutMemStream& out)
{
  DebuggerState& d = debugger_state();
  if (d.break_requested.load()) return;
  uint32_t tid = debugger_param_u32(p, "tid");
  d.waiting.store(true);
  {
    ScopedLock<CriticalSection> l(d.lock);
    d.debugged_thread = int32_t(tid);
    d.current_file = -1;
    d.current_line = -1;
    d.break_requested.store(true);
    d.stepping.store(true);
    debugger_post_hold(DebuggerHoldAllBut, int32_t(tid));
    debugger_post_freeze(true);
  }
  debugger_wait_for_hook();
  debugger_reply_position(out);
  Log::note(DebuggerChannel, "dbg-break %u\n", tid);
}

void debugger_on_debug_step(const SimpleConfig& p, OutMemStream& out)
{
  DebuggerState& d = debugger_state();
  (void)p.get_bool("step_into"); // read and, like the tool's other choice, without effect
  // Stepping is armed before the blocked hook is let go, so the very next line can stop.
  {
    ScopedLock<CriticalSection> l(d.lock);
    d.stepping.store(true);
    debugger_post_freeze(false);
  }
  d.waiting.store(true);
  d.paused.store(false);
  debugger_wait_for_hook();
  debugger_reply_position(out);
  Log::note(DebuggerChannel, "dbg-step\n");
}

void debugger_on_debug_run(const SimpleConfig&, OutMemStream&)
{
  DebuggerState& d = debugger_state();
  Log::note(DebuggerChannel, "dbg-run\n");
  ScopedLock<CriticalSection> l(d.lock);
  d.current_line = 0;
  d.break_requested.store(false);
  d.stepping.store(false);
  d.debugged_thread = -1;
  d.current_file = -1;
  debugger_post_hold(DebuggerReleaseAll, -1);
  debugger_post_freeze(false);
  // After the posts: the hook leaving its pause loop serves them before the next line.
  d.paused.store(false);
}

// Called by the hook at a stop: the time line freezes on the main thread, where the frame loop reads it.
void debugger_stop_here()
{
  TimeLine::instance().set_frozen(true);
}

} // namespace

namespace script_debugger {

void register_env_handlers()
{
  RemoteRequest::add_json_handler("script-env/script-code", &debugger_on_script_code);
  RemoteRequest::add_http_handler("script-env/breakpoint-clearall", &debugger_on_breakpoint_clearall);
  RemoteRequest::add_http_handler("script-env/breakpoint-toggle", &debugger_on_breakpoint_toggle);
  RemoteRequest::add_http_handler("script-env/breakpoint-active", &debugger_on_breakpoint_active);
  RemoteRequest::add_json_handler("script-env/cur-line", &debugger_on_cur_line);
  RemoteRequest::add_http_handler("script-env/debug-break", &debugger_on_debug_break);
  RemoteRequest::add_json_handler("script-env/debug-step", &debugger_on_debug_step);
  RemoteRequest::add_http_handler("script-env/debug-run", &debugger_on_debug_run);
}

void register_thread_handlers()
{
  RemoteRequest::add_json_handler("script-env/thread-list", &debugger_on_thread_list);
  RemoteRequest::add_json_handler("script-env/thread-call-stack", &debugger_on_thread_call_stack);
  RemoteRequest::add_json_handler("script-env/thread-locals", &debugger_on_thread_locals);
}

void attach_main_thread() { debugger_state().main_thread.store(os::current_thread_id()); }

void detach_main_thread()
{
  DebuggerState& d = debugger_state();
  service();
  ScopedLock<CriticalSection> l(d.lock);
  bool stopped = d.break_requested.load() || d.paused.load();
  d.main_thread.store(0);
  d.breakpoints.clear();
  d.breakpoint_count.store(0);
  d.paused.store(false);
  d.waiting.store(false);
  d.break_requested.store(false);
  d.stepping.store(false);
  d.current_file = -1;
  d.current_line = -1;
  d.debugged_thread = -1;
  d.pending_hold = DebuggerHoldNone;
  d.pending_freeze = -1;
  if (stopped) TimeLine::instance().set_frozen(false);
}

void service()
{
  DebuggerState& d = debugger_state();
  if (!d.service_pending.load()) return;
  DebuggerJob* job = nullptr;
  int32_t hold, hold_id, freeze;
  {
    ScopedLock<CriticalSection> l(d.lock);
    d.service_pending.store(false);
    hold = d.pending_hold;
    hold_id = d.pending_hold_id;
    freeze = d.pending_freeze;
    d.pending_hold = DebuggerHoldNone;
    d.pending_freeze = -1;
    job = d.job;
    d.job = nullptr;
    if (job) job->state.store(DebuggerJob::Running);
  }
  if (hold == DebuggerHoldAllBut) script_threads::hold_all_but(hold_id);
  else if (hold == DebuggerReleaseAll) script_threads::release_all();
  if (freeze >= 0) TimeLine::instance().set_frozen(freeze != 0);
  if (job) {
    job->run(*job->params, *job->out);
    job->state.store(DebuggerJob::Done);
  }
}

} // namespace script_debugger

void ScriptEnv::debug_hook(lua_State* L, lua_Debug* ar)
{
  DebuggerState& d = debugger_state();
  script_debugger::service();
  // While the tool holds execution nothing else of the game runs; its requests are served from here.
  while (d.paused.load()) {
    os::sleep_ms(DebuggerPauseSleepMs);
    script_debugger::service();
  }
  script_debugger::service();
  bool info = false;
  if (_trace_script) {
    lua_getinfo(L, "Sln", ar);
    info = true;
    Log::printf("%s()  %s : %u\n", ar->name ? ar->name : "", ar->source ? ar->source : "", unsigned(ar->currentline));
  }
  if (d.breakpoint_count.load() == 0 && !(d.break_requested.load() && d.stepping.load())) {
    d.waiting.store(false);
    return;
  }
  if (!info) lua_getinfo(L, "Sln", ar);
  const char* source = ar->source ? ar->source : "";
  int32_t file_id = instance().find_module(source);
  int32_t line = ar->currentline;
  if (d.stepping.load()) {
    bool stop = false;
    {
      ScopedLock<CriticalSection> l(d.lock);
      stop = script_threads::current_id() == d.debugged_thread && file_id == d.current_file;
      if (stop) d.current_line = line;
    }
    if (stop) {
      Log::note(DebuggerChannel, "step  %s : %u\n", source, unsigned(line));
      d.stepping.store(false);
      d.paused.store(true);
      debugger_stop_here();
    }
  } else {
    bool hit = false;
    {
      ScopedLock<CriticalSection> l(d.lock);
      if (const ScriptBreakpoint* b = debugger_find_breakpoint(file_id, line)) {
        hit = true;
        d.debugged_thread = b->thread_id;
        d.current_file = file_id;
        d.current_line = line;
        d.break_requested.store(true);
        d.stepping.store(true);
        script_threads::hold_all_but(d.debugged_thread);
        debugger_stop_here();
      }
    }
    if (hit) {
      d.stepping.store(false);
      d.paused.store(true);
      Log::note(DebuggerChannel, "bp-hit  %s : %u\n", source, unsigned(line));
    }
  }
  d.waiting.store(false);
}
