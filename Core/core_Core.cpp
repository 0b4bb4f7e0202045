/*
 * Holds the program's main object and drives modules and frames. initialize() takes the path and
 * command line, logs the system and registers the built-in enums; modules join through
 * register_module, are started in that order and stopped in reverse. A frame runs begin_frame,
 * update, end_frame, which share one set of stopwatches: begin_frame starts the frame clock,
 * update times the updatables and collects the modules' times, and end_frame derives the frame
 * time and rate that dump_timing prints.
 */
#include "Core/core_Core.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include "Core/core_CommandLine.h"
#include "Core/core_Format.h"
#include "Core/core_Module.h"
#include "Core/core_AppServices.h"
#include "Core/core_ScratchPad.h"
#include "Core/core_ScriptThreadType.h"
#include "Core/core_Stopwatch.h"
#include "Core/core_SystemInfo.h"
#include "Core/core_Tween.h"
#include "Core/core_Updatable.h"
#include "Core/da_DataTree.h"
#include "Core/da_Enum.h"
#include "Core/da_TagSet.h"
#include "Platform/net/sock_Socket.h"
#include "Platform/os/os_Affinity.h"
#include "Platform/os/os_Thread.h"

namespace {

constexpr const char* CoreChannel = "Core";

// Stopwatches shared by the frame methods; updatables_ms is the last update pass without the
// modules' own time.
struct Measure {
  Stopwatch frame;
  Stopwatch updatables;
  double updatables_ms = 0.0;
};

Measure& measure()
{
  static Measure m;
  return m;
}

void register_enum_items(const char* type, std::initializer_list<std::pair<const char*, int32_t>> items)
{
  // A type that is already known is left as it is, so a second initialize() adds no items twice.
  if (da::Enum::is_registered(type)) return;
  da::Enum::register_enum(type);
  for (const auto& [name, value] : items) da::Enum::register_item(type, value, name);
}

} // namespace

Core& Core::instance()
{
  // Never destroyed: modules and windows may still ask for it while the process ends.
  alignas(Core) static unsigned char storage[sizeof(Core)];
  static Core* core = new (storage) Core;
  return *core;
}

void Core::register_builtin_enums()
{
  register_enum_items("Platform", {{"Win32", 1}, {"PS3", 4}, {"PSP", 5}, {"PSP2", 6}, {"X360", 3}, {"Any", 777}});
  if (!da::TagSet::is_registered("Semantics")) {
    da::TagSet::register_set("Semantics");
    for (const char* tag : {"File", "Folder", "Resource", "Custom", "Content", "DynList", "Hidden", "Binary"})
      da::TagSet::register_tag("Semantics", tag);
  }
  register_enum_items("Axis", {{"X", 0}, {"Y", 1}, {"Z", 2}, {"none", 4}});
  register_enum_items("Interpolation", {{"Linear", 1}, {"Square", 2}, {"Bicubic", 3}});
  Tween::register_enum();
  register_enum_items("Thread.Priority", {{"lowest", -2}, {"low", -1}, {"normal", 0}, {"high", 1}, {"highest", 2}});
}

void Core::initialize(void* instance, const char* exe_path, CommandLine* command_line)
{
  size_t n = exe_path ? std::strlen(exe_path) : 0;
  if (n > MaxExePath) {
    // A cut path would name another file; keep none rather than a wrong one.
    Log::error(CoreChannel, "executable path too long (%u characters), ignoring it\n", uint32_t(n));
    n = 0;
  }
  std::memcpy(_exe_path, exe_path ? exe_path : "", n);
  _exe_path[n] = 0;
  if (!_command_line) _command_line = mem::tmp_mem().make<CommandLine>();
  if (_command_line && command_line) _command_line->copy(*command_line);
  _instance = instance;

  Log::note(CoreChannel, "version %i.%i.%04i compiled %s at %s\n", _version_major, _version_minor, _version_build,
            __DATE__, __TIME__);

  SystemInfo sys;
  SystemInfo::query(sys);
  Log::note(CoreChannel, "detected CPU: %s (%s)\n", sys.cpu_name, sys.cpu_features);
  Log::note(CoreChannel, "detected OS: %s %s\n", sys.os_name, sys.extra);

  // With a single processor there is nothing to choose, so pinning starts at two.
  if (_pin_main_thread && processor_count() >= 2) pin_main_thread();

  _total_elapsed = 0;
  _smoke_test = _command_line && _command_line->has_option("smoketest");
  if (_smoke_test) Log::note(CoreChannel, "SMOKETEST mode\n");

  register_builtin_enums();
  // Done by static initialization already; the call also keeps that initializer in the program.
  ScriptThreadType::register_once();
  Log::note(CoreChannel, "initialized\n");
}

void Core::pin_main_thread()
{
  _system_processors = os::allowed_processor_count();
  if (_system_processors == 0) {
    Log::error(CoreChannel, "GetProcessAffinityMask failed: 0x%08X\n", uint32_t(errno));
    return;
  }
  int cpu = os::pin_current_thread();
  if (cpu < 0) {
    Log::error(CoreChannel, "SetThreadAffinityMask failed: 0x%08X\n", uint32_t(errno));
    return;
  }
  // Set only after success: end_frame takes a value of 0 or more as the sign that the main thread
  // is pinned, and counts the first frames from _pin_frame.
  _main_thread_cpu = cpu;
  _pin_frame = _frame_counter;
  Log::note(CoreChannel, "main thread affinity set to core #%d\n", cpu);
}

void Core::uninitialize()
{
  if (_command_line) mem::tmp_mem().destroy(_command_line);
  // Cleared so that a second call destroys nothing and a later initialize() makes a new object.
  _command_line = nullptr;
  Log::note(CoreChannel, "uninitialized\n");
}

void Core::register_module(Module* m)
{
  TASSERT_MSG(m, "m");
  if (!m) return;
  ModuleRecord r{m, 0.0};
  _modules.add(1, &r, 8);
  m->on_registered();
  Log::note(CoreChannel, "\"%s\" module registered\n", m->name());
}

void Core::forget_module(Module* m)
{
  // Walks from the end so that a removal does not move entries still to be tested.
  for (uint32_t i = _modules.count(); i-- > 0;)
    if (_modules[i].module == m) _modules.remove(i);
}

namespace {

// Walked child by child: a tree without the node is normal and says nothing.
const DataNode* core_modules_node(const DataTree* config)
{
  const DataNode* root = config ? config->root_node() : nullptr;
  const DataNode* c = root ? root->find_child("config") : nullptr;
  return c ? c->find_child("module") : nullptr;
}

} // namespace

const DataNode* Core::module_config(const char* name) const
{
  const DataNode* modules = core_modules_node(_startup_config);
  return modules ? modules->find_child(name) : nullptr;
}

void Core::initialize_modules(const DataTree* config, Progress progress, void* user)
{
  const DataNode* modules = core_modules_node(config);
  // The count is taken once, so a module registered while another initializes is not started by
  // this loop.
  uint32_t n = _modules.count();
  for (uint32_t i = 0; i < n; ++i) {
    Module* m = _modules[i].module;
    m->initialize(modules ? modules->find_child(m->name()) : nullptr);
    if (progress) progress(i, n, user);
  }
}

void Core::uninitialize_modules()
{
  // Last started, first stopped: a module shuts down before the ones registered ahead of it.
  for (uint32_t i = _modules.count(); i-- > 0;) _modules[i].module->uninitialize();
}

void Core::begin_frame()
{
  measure().frame.start();
  if (CounterSource* c = app_services::counters()) c->reset(-1);
}

void Core::update(float elapsed_ms)
{
  // Steps of zero or less do no work and leave the timings of the last update standing.
  if (elapsed_ms < 1e-5f) return;
  Measure& ms = measure();
  ms.updatables.start();
  Updatable::update_all(elapsed_ms);
  ms.updatables.stop();
  ms.updatables_ms = ms.updatables.elapsed_ms();
  for (ModuleRecord& r : _modules) {
    r.update_ms = r.module->last_update_ms();
    // Takes the modules' share out of the whole pass: 5 ms in total with modules of 2 and 1 ms
    // leaves 2 ms for the other updatables.
    ms.updatables_ms -= r.update_ms;
  }
  // check_reload is given seconds, while update works in milliseconds: 16 becomes 0.016.
  if (_autoreload) ScratchPad::check_reload(elapsed_ms / 1000.0f);
  _total_elapsed += uint32_t(elapsed_ms);
}

void Core::end_frame(bool drew)
{
  Measure& ms = measure();
  ms.frame.stop();
  // A frame that drew nothing keeps the last time and rate; a drawn one of 20 ms gives 50 fps.
  if (drew) {
    _frame_ms = float(ms.frame.elapsed_ms());
    _fps = _frame_ms > 0.0f ? 1000.0f / _frame_ms : 0.0f;
  }
  // Pinned at count 0, the check below holds at counts 1 to 8, then at 64, 128 and so on.
  ++_frame_counter;
  // Threads a library started from the pinned thread inherited its one processor here; they get the
  // process's set back soon after they appear (the first frames, then every 64th).
  if (_main_thread_cpu >= 0 && (_frame_counter - _pin_frame <= 8 || _frame_counter % 64 == 0)) os::release_other_threads();
}

double Core::updatables_ms() { return measure().updatables_ms; }

void Core::set_window(CoreWindow* window, int index)
{
  if (index == 0 || index == 1) _window[index] = window;
}

CoreWindow* Core::window(int index) const { return index == 0 || index == 1 ? _window[index] : nullptr; }

void Core::window_size(int index, int* width, int* height) const
{
  int w = 0, h = 0;
  CoreWindow* win = window(index);
  if (!win || !win->client_size(&w, &h)) {
    // Without a window, or when it cannot tell its size, both values are replaced, since
    // client_size was handed their addresses and may have written one.
    w = 640;
    h = 480;
  }
  if (width) *width = w;
  if (height) *height = h;
}

void Core::set_title(const char* format, ...)
{
  char text[256];
  va_list ap;
  va_start(ap, format);
  format_string_v(text, sizeof text, format, ap);
  va_end(ap);
  if (_window[0]) _window[0]->set_title(text);
}

void Core::set_autoreload(bool on)
{
  _autoreload = on;
  Log::note(CoreChannel, "auto-reload %s\n", on ? "enabled" : "disabled");
}

uint32_t Core::processor_count() const { return os::processor_count(); }

void Core::dump_timing(const char* title) const
{
  float frame = _frame_ms;
  // Percent of the last drawn frame: 4 ms of 16 is 25. Before a frame has been timed it gives 0
  // instead of dividing by zero.
  auto share = [frame](double t) { return frame > 0.0f ? t / frame * 100.0 : 0.0; };
  Log::printf("%s\n", title ? title : "");
  Log::printf("fps: %f\n", frame > 0.0f ? 1000.0 / frame : 0.0);
  Log::printf("----------------------------------------\n");
  Log::printf("%-20s %-4s   %-5s\n", "Name", "t,ms", "%");
  Log::printf("----------------------------------------\n");
  double u = updatables_ms();
  Log::printf("%-20s %3.2f   %3.2f\n", "Updatable update", u, share(u));
  for (const ModuleRecord& r : _modules)
    Log::printf("%-20s %3.2f   %3.2f\n", r.module->name(), r.update_ms, share(r.update_ms));
}

void Core::set_smoke_test(bool on)
{
  _smoke_test = on;
  // Switching the mode on also keeps sockets to the loopback; switching it off leaves that setting
  // alone.
  if (on) sock::set_loopback_only(true);
}
