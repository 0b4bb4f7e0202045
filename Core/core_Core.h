#pragma once
// The process-wide hub of the engine: start-up banner and system lines, main-thread pinning, the
// built-in enums, the engine modules with their per-frame timings, the per-frame update of every
// updatable, frame counting and frame time, and the windows the rest of the engine asks about.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/dbg_Log.h"

class CommandLine;
class DataTree;
class DataNode;
class Module;

// What the core needs of a window: its client size and its title. The window layer implements it.
class CoreWindow {
public:
  virtual ~CoreWindow() = default;
  // False when the client rectangle cannot be read.
  virtual bool client_size(int* width, int* height) const = 0;
  virtual void set_title(const char* title) = 0;
  // The platform's window (an SDL window with OpenGL support here) for the render device; null when
  // the window has none to offer.
  virtual void* native_window() const { return nullptr; }
};

class Core {
public:
  static constexpr int VersionMajor = 1;
  static constexpr int VersionMinor = 0;
  static constexpr int VersionBuild = 1743;
  static constexpr uint32_t MaxExePath = 511;

  struct ModuleRecord {
    Module* module;
    double update_ms;
  };
  using Progress = void (*)(uint32_t index, uint32_t count, void* user);

  static Core& instance();

  void initialize(void* instance, const char* exe_path, CommandLine* command_line);
  void uninitialize();

  void register_module(Module* m);
  // Called by a dying module, so the core never updates or times a module that is gone.
  void forget_module(Module* m);
  void initialize_modules(const DataTree* config, Progress progress = nullptr, void* user = nullptr);
  void uninitialize_modules();
  // The start-up configuration the shell read (null: none), kept so a module's node can be read before
  // the modules initialize (the store's achievement list at the application's pre-initialization).
  void set_startup_config(const DataTree* config) { _startup_config = config; }
  // The node "/config/module/<name>" of that configuration, or null.
  const DataNode* module_config(const char* name) const;

  void begin_frame();
  void update(float elapsed_ms);
  void end_frame(bool drew);
  float frame_ms() const { return _frame_ms; }
  float fps() const { return _fps; }
  uint32_t frame_counter() const { return _frame_counter; }
  uint32_t total_elapsed_ms() const { return _total_elapsed; }

  void set_window(CoreWindow* window, int index);
  CoreWindow* window(int index) const;
  // Client size of the window; 640 x 480 when there is none or it cannot tell.
  void window_size(int index, int* width, int* height) const;
  void set_title(const char* format, ...) TARNIS_PRINTF(2, 3);

  void set_exclusive_fullscreen(bool on) { _exclusive_fullscreen = on; }
  bool exclusive_fullscreen() const { return _exclusive_fullscreen; }
  void set_autoreload(bool on);
  bool autoreload() const { return _autoreload; }
  bool smoke_test() const { return _smoke_test; }
  // Smoke tests talk to nothing outside this machine: turning the mode on keeps the sockets on loopback.
  void set_smoke_test(bool on);

  // Whether initialize pins the main thread (tests that run the core in a shared process turn it off).
  void set_pin_main_thread(bool on) { _pin_main_thread = on; }
  // The processor the main thread was pinned to, or -1.
  int main_thread_processor() const { return _main_thread_cpu; }

  uint32_t processor_count() const;
  const char* exe_path() const { return _exe_path; }
  void* process_instance() const { return _instance; }
  CommandLine* command_line() const { return _command_line; }

  uint32_t module_count() const { return _modules.count(); }
  const ModuleRecord& module_record(uint32_t i) const { return _modules[i]; }
  // Time of the last update pass without the modules' own updates.
  static double updatables_ms();

  void dump_timing(const char* title) const;

  // Registers the engine's built-in enums and tag set where they do not exist yet.
  static void register_builtin_enums();

private:
  Core() = default;
  void pin_main_thread();

  void* _instance = nullptr;
  const DataTree* _startup_config = nullptr;
  CoreWindow* _window[2] = {nullptr, nullptr};
  bool _exclusive_fullscreen = false;
  int32_t _version_major = VersionMajor;
  int32_t _version_minor = VersionMinor;
  int32_t _version_build = VersionBuild;
  uint32_t _frame_counter = 0;
  uint32_t _total_elapsed = 0;
  float _fps = 0.0f;
  float _frame_ms = 0.0f;
  bool _smoke_test = false;
  bool _autoreload = false;
  int _system_processors = 0;
  int _main_thread_cpu = -1;
  uint32_t _pin_frame = 0; // frame count at the pin: the sweeps of the threads started after it count from here
  char _exe_path[MaxExePath + 1] = {};
  CommandLine* _command_line = nullptr;
  Array<ModuleRecord> _modules{&mem::tmp_mem()};
  bool _pin_main_thread = true;
};
