#include "App/qw_Shell.h"

#include <SDL.h>
#include <sys/utsname.h>
#include <xmmintrin.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "App/qw_ConsoleLogOutput.h"
#include "App/qw_FrameLoop.h"
#include "App/qw_InputScript.h"
#include "App/qw_StartupConfig.h"
#include "App/qw_WindowProc.h"
#include "Core/core_AppShell.h"
#include "Core/core_CommandLine.h"
#include "Core/core_Core.h"
#include "Core/core_ExitCode.h"
#include "Core/da_DataTree.h"
#include "Core/da_Serializable.h"
#include "Core/dbg_DebugLogOutput.h"
#include "Core/dbg_DebugManager.h"
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"
#include "Core/dbg_LogOutput.h"
#include "App/Game/qw_App.h"
#include "Core/io_FileSystem.h"
#include "Core/mem_Allocator.h"
#include "Core/mem_Dump.h"
#include "Core/mem_Tracker.h"
#include "Platform/os/os_SystemInfo.h"
#include "Platform/window/win_Window.h"
#include "resources/rc_ResourceCache.h"

namespace qw {

AppShell* App_Create() { return mem::tmp_mem().make<App>(); }

AppFactory g_app_factory = &App_Create;

namespace {

constexpr const char* ClassName = "Tarnis App";

void log_os_version()
{
  utsname u;
  if (::uname(&u) != 0) return;
  unsigned major = 0, minor = 0;
  std::sscanf(u.release, "%u.%u", &major, &minor);
  Log::note("main", "detected OS version : %u.%u %s  build#%s\n", major, minor, u.sysname, u.version);
}

void build_command_line(int argc, char** argv, char* out, size_t size)
{
  size_t n = 0;
  out[0] = 0;
  for (int i = 1; i < argc; ++i) {
    bool quote = std::strchr(argv[i], ' ') != nullptr;
    // An option keeps its name outside the quotes ("-name=\"a b\""), or the command line would read the
    // whole word as a plain argument and the option would be lost.
    const char* sep = argv[i][0] == '-' || argv[i][0] == '/' ? std::strpbrk(argv[i], "=:") : nullptr;
    int w;
    if (quote && sep && !std::memchr(argv[i], ' ', size_t(sep - argv[i])))
      w = std::snprintf(out + n, size - n, "%s%.*s\"%s\"", n ? " " : "", int(sep + 1 - argv[i]), argv[i], sep + 1);
    else
      w = std::snprintf(out + n, size - n, quote ? "%s\"%s\"" : "%s%s", n ? " " : "", argv[i]);
    if (w < 0 || size_t(w) >= size - n) break;
    n += size_t(w);
  }
}

// The fault runs of the tests: the first log line holding the text given with "-raise_signal_at" raises
// a real SIGTERM at that moment, the one given with "-close_window_at" asks the game window to close, as
// a user or the system would at that point of the start-up.
class FaultAtLine final : public LogOutput {
public:
  static constexpr const char* ClassName = "FaultAtLine";
  static uint32_t class_hash_value()
  {
    static const uint32_t h = log_output_class_hash(ClassName);
    return h;
  }
  static LogOutput* create() { return mem::tmp_mem().make<FaultAtLine>(); }

  static inline char signal_text[256] = {};
  static inline char close_text[256] = {};
  static inline SDL_Window* window = nullptr;

  void print(const char* text) override { seen(text); }
  void note(const char*, const char* text) override { seen(text); }
  void warning(const char*, const char* text) override { seen(text); }
  void error(const char*, const char* text) override { seen(text); }
  void fatal(const char*, const char* text) override { seen(text); }

private:
  static void seen(const char* text)
  {
    if (!text) return;
    if (signal_text[0] && std::strstr(text, signal_text)) {
      signal_text[0] = 0;
      ::raise(SIGTERM);
    }
    if (close_text[0] && window && std::strstr(text, close_text)) {
      close_text[0] = 0;
      SDL_Event e;
      SDL_zero(e);
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_CLOSE;
      e.window.windowID = SDL_GetWindowID(window);
      SDL_PushEvent(&e);
    }
  }
};

void arm_faults(CommandLine& cl)
{
  const char* sig = cl.get_option("raise_signal_at");
  const char* close = cl.get_option("close_window_at");
  if (!sig && !close) return;
  std::snprintf(FaultAtLine::signal_text, sizeof FaultAtLine::signal_text, "%s", sig ? sig : "");
  std::snprintf(FaultAtLine::close_text, sizeof FaultAtLine::close_text, "%s", close ? close : "");
  Log::register_output_class(FaultAtLine::class_hash_value(), &FaultAtLine::create);
  Log::add_output(FaultAtLine::class_hash_value());
  Log::enable_output(FaultAtLine::class_hash_value(), true);
}

// A run the program cannot make: one line on standard error (the terminal, or what a launcher keeps),
// the log, and the system's dialog where there is a display.
void report_refusal(const char* text)
{
  Log::enable_output(StartupErrorOutput::class_hash_value(), false);
  Log::error("WinMain", "Quillwind cannot start: %s\n", text);
  std::fprintf(stderr, "Quillwind cannot start: %s\n", text);
  std::fflush(stderr);
  win::show_error_box("Quillwind cannot start", text);
}

void exe_location(Shell& s, const char* argv0)
{
  // The running executable's own path where the system tells it; the first argument otherwise.
  if (!os::executable_path(s.exe_path, sizeof s.exe_path))
    std::snprintf(s.exe_path, sizeof s.exe_path, "%s", argv0 ? argv0 : "");
  const char* slash = std::strrchr(s.exe_path, '/');
  if (slash) std::snprintf(s.exe_folder, sizeof s.exe_folder, "%.*s", int(slash - s.exe_path), s.exe_path);
  else std::snprintf(s.exe_folder, sizeof s.exe_folder, ".");
}

int run(Shell& s, int argc, char** argv)
{
  // Flush denormal results to zero.
  _mm_setcsr(_mm_getcsr() | 0x8000);
  mem::enable_tracking(false);
  static char cmd_text[8192];
  build_command_line(argc, argv, cmd_text, sizeof cmd_text);
  s.cmd_line = mem::tmp_mem().make<CommandLine>(cmd_text);
  s.config = mem::tmp_mem().make<DataTree>();

  Log::add_output(FileLogOutput::class_hash_value());
  Log::add_output(DebugLogOutput::class_hash_value());
  Log::enable_output(FileLogOutput::class_hash_value(), true);
  Log::enable_output(DebugLogOutput::class_hash_value(), true);
  Log::register_output_class(StartupErrorOutput::class_hash_value(), &StartupErrorOutput::create);
  Log::add_output(StartupErrorOutput::class_hash_value());
  Log::enable_output(StartupErrorOutput::class_hash_value(), true);
  arm_faults(*s.cmd_line);
  Log::open();
  Log::note("main", "starting up...\n");
  DebugManager::initialize();
  log_os_version();

  exe_location(s, argc > 0 ? argv[0] : nullptr);

  auto early_exit = [&](const char* message, int code) {
    report_refusal(message);
    Core::instance().set_startup_config(nullptr);
    mem::tmp_mem().destroy(s.config);
    s.config = nullptr;
    return code;
  };

  // A start-up file that is there but cannot be read whole is a broken installation: a game run on
  // half of it would write its save and store from a configuration nobody made.
  char startup_path[2048] = {};
  char refusal[2560];
  StartupRead startup = read_startup_file(s.exe_folder, StartupFileList, *s.config, startup_path, sizeof startup_path);
  if (startup == StartupRead::ParseFailed) {
    std::snprintf(refusal, sizeof refusal, "%s: the start-up file does not parse; reinstall the game or mend the file",
                  startup_file_error());
    return early_exit(refusal, exit_code::Fatal);
  }
  if (startup == StartupRead::TooLarge) {
    std::snprintf(refusal, sizeof refusal,
                  "\"%s\" is longer than %u bytes: the start-up file is refused, not read cut; reinstall the game or "
                  "shorten the file",
                  startup_path, MaxStartupFileBytes);
    return early_exit(refusal, exit_code::Fatal);
  }
  if (startup == StartupRead::Parsed) {
    init_file_systems_from(*s.config, s.exe_folder);
    char archive[2048] = {};
    if (!archive_mounted(*s.config, s.exe_folder, archive, sizeof archive)) {
      std::snprintf(refusal, sizeof refusal,
                    "\"%s\" cannot be mounted (missing or damaged): the game's data is not there; rebuild the content "
                    "or reinstall the game",
                    archive);
      return early_exit(refusal, exit_code::Fatal);
    }
    ScreenSize screen;
    win::desktop_size(&screen.width, &screen.height);
    apply_startup_settings(*s.config, screen, s.settings);
  } else {
    io::init_file_systems(nullptr);
  }

  // A bad script stops the run before anything opens, naming its file and line.
  InputScript* script = nullptr;
  ScriptPlayer* player = nullptr;
  if (const char* path = s.cmd_line->get_option("input_script")) {
    script = mem::tmp_mem().make<InputScript>();
    if (!load_input_script(path, *script)) {
      mem::tmp_mem().destroy(script);
      std::snprintf(refusal, sizeof refusal, "\"%s\": the input script cannot be played (its error is in the log)", path);
      return early_exit(refusal, exit_code::Fatal);
    }
    Log::note("main", "input script \"%s\": %u actions\n", path, script->actions.count());
    player = mem::tmp_mem().make<ScriptPlayer>(*script);
    player->attach_pad();
    s.loop.script = player;
  }

  win::Style style = win::Style::Windowed;
  int32_t x = 10, y = 10;
  if (s.settings.windowed_fullscreen) style = win::Style::Borderless, x = y = 0;
  else if (s.settings.fullscreen) style = win::Style::Borderless;
  if (!s.settings.width || !s.settings.height) return early_exit("failed to set rect", exit_code::Fatal);

  s.app = g_app_factory ? g_app_factory() : nullptr;
  if (!s.app) return early_exit("failed to create application", exit_code::Fatal);
  s.loop.app = s.app;

  // The splash paints into the window until the render module's device takes it over, so it is made
  // for OpenGL from the start.
  if (!s.window.create(ClassName, s.settings.width, s.settings.height, style, &wnd_proc, &s, true)) {
    Log::error("WinMain", "%s\n", win::last_error());
    return early_exit("failed to create app window", exit_code::NoWindow);
  }
  s.window.set_position(x, y);
  s.window.set_title(ClassName);
  FaultAtLine::window = s.window.sdl_window();

  for (uint32_t i = 0; i < s.settings.logo_count; ++i) {
    Logo& l = s.logos[s.logo_count++];
    l.loaded = l.bitmap.load(s.settings.logos[i].image);
    l.duration = s.settings.logos[i].duration;
    if (!l.loaded) Log::warning("main", "splash logo \"%s\" could not be loaded\n", s.settings.logos[i].image);
  }
  if (s.logo_count) s.current_logo = 0, s.logo_start = SDL_GetTicks();

  s.window.set_timer(StartupTimerId, StartupTimerPeriodMs);
  s.window.show();
  // Headless video drivers have no window manager to hand the focus over; there the shown window is
  // the active one, as a freshly shown window is on a desktop.
  const char* driver = win::video_driver();
  if (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) {
    win::Msg m;
    m.type = win::MsgType::Activate;
    m.active = true;
    s.window.send(m);
    m.type = win::MsgType::SetFocus;
    s.window.send(m);
  }
  paint_splash(s);
  Log::note("main", "window shown with the splash\n");
  init_profiler();
  s.window.show_cursor(false);

  FrameTiming timing;
  timing.max_update_ms = s.settings.max_update_ms;
  timing.min_update_ms = s.settings.min_update_ms;
  timing.fps_limit = s.settings.visualization_fps_limit;
  timing.sleep_when_inactive = s.settings.sleep_when_inactive;
  if (!fixed_timing_from(*s.cmd_line, timing)) return early_exit("bad frame timing on the command line", exit_code::Fatal);
  if (timing.fixed_step_ms > 0.0)
    Log::note("main", "fixed step %.3f ms, a draw every %u updates\n", timing.fixed_step_ms, timing.draw_every);
  s.loop.start(timing);

  for (;;) {
    win::Peek peek = win::peek_message();
    if (peek == win::Peek::Quit) break;
    // A package the game cannot do without did not load, or the end was asked for while the start-up
    // ran: the run ends here, before a frame is drawn into a window that may be closing.
    if (s.app->refusal() || s.app->startup_interrupted()) break;
    // Closed (by the user or a signal): the quit is on its way; no frame is drawn into a window that is
    // gone.
    if (!s.window.is_open()) continue;
    if (s.console_created && peek == win::Peek::None) s.console_input.poll(&run_console_line, nullptr);
    if (!s.loop.pass(peek == win::Peek::Dispatched)) break;
  }
  // Ended before the start-up ran or while it ran (a signal, the window closed during the splash).
  if (!s.loop.started) s.app->set_startup_interrupted();
  int exit_status = exit_code::Normal;
  if (const char* why = s.app->refusal()) {
    report_refusal(why);
    exit_status = exit_code::Fatal;
  }
  if (timing.fixed_step_ms > 0.0)
    Log::note("main", "fixed step run: %u updates, %u drawn\n", s.loop.frame_counter(), s.loop.drawn_frames());

  Log::enable_output(ConsoleLogOutput::class_hash_value(), false);
  Log::notify_exit();
  da::Serializable::uninitialize();
  s.app->uninitialize();
  mem::tmp_mem().destroy(s.app);
  s.app = nullptr;
  s.loop.app = nullptr;
  s.loop.script = nullptr;
  if (player) mem::tmp_mem().destroy(player);
  if (script) mem::tmp_mem().destroy(script);
  Log::note("WinMain", "app deleted\n");
  release_console();
  Core::instance().uninitialize_modules();
  ResourceCache::instance().unload_all();
  Core::instance().set_window(nullptr, 0);
  Core::instance().set_window(nullptr, 1);
  Core::instance().uninitialize();
  mem::tmp_mem().destroy(s.cmd_line);
  s.cmd_line = nullptr;
  ResourceCache::instance().uninitialize();
  DebugManager::uninitialize();
  FaultAtLine::window = nullptr;
  s.window.destroy();
  mem::dump_stats(true);
  Log::close();
  Core::instance().set_startup_config(nullptr);
  mem::tmp_mem().destroy(s.config);
  s.config = nullptr;
  return exit_status;
}

} // namespace

int shell_main(int argc, char** argv)
{
  static Shell shell;
  return run(shell, argc, argv);
}

} // namespace qw
