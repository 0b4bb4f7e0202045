#include "App/qw_Shell.h"

#include <SDL.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cstdio>
#include <cstring>

#include "App/qw_ConsoleLogOutput.h"
#include "App/qw_FrameLoop.h"
#include "App/qw_StartupConfig.h"
#include "Core/core_AppShell.h"
#include "Core/core_CommandLine.h"
#include "Core/core_Core.h"
#include "Core/core_ExitCode.h"
#include "Core/core_Stopwatch.h"
#include "Core/core_TimeLine.h"
#include "Core/core_WndMsg.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_DebugLogOutput.h"
#include "Core/dbg_DebugManager.h"
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/io_Stream.h"
#include "Core/mem_Dump.h"
#include "Core/mem_Snapshot.h"
#include "Core/mem_Tracker.h"
#include "Platform/window/win_Paint.h"
#include "Platform/window/win_Window.h"
#include "resources/rc_ResourceCache.h"

namespace qw {

AppFactory g_app_factory = &App_Create;

namespace {

constexpr const char* ClassName = "Tarnis App";
constexpr uint32_t TrackColour = 0x253340;
constexpr uint32_t BarColour = 0x99CCFF;

// What the core asks of the game window.
class GameWindow final : public CoreWindow {
public:
  explicit GameWindow(win::Window& w) : _w(w) {}
  bool client_size(int* width, int* height) const override
  {
    if (!_w.is_open()) return false;
    uint32_t cw = 0, ch = 0;
    _w.client_size(&cw, &ch);
    *width = int(cw);
    *height = int(ch);
    return true;
  }
  void set_title(const char* title) override { _w.set_title(title); }

private:
  win::Window& _w;
};

struct Logo {
  win::Bitmap bitmap;
  bool loaded = false;
  float duration = 0.0f;
};

struct Shell {
  CommandLine* cmd_line = nullptr;
  char exe_folder[1024] = ".";
  char exe_path[1024] = {};
  AppShell* app = nullptr;
  win::Window window;
  GameWindow core_window{window};
  DataTree* config = nullptr;
  StartupSettings settings;
  FrameLoop loop;
  bool keyboard_focus = true;
  bool app_paints_itself = false;
  Logo logos[MaxLogos];
  uint32_t logo_count = 0;
  uint32_t current_logo = 0;
  uint32_t logo_start = 0;
  uint32_t progress_index = 0, progress_count = 0;
  bool console_created = false;
  bool console_shown = false;
  ConsoleInput console_input;
};

Shell* g_shell = nullptr;

void paint_logo(Shell& s, win::Painter& p)
{
  uint32_t w = 0, h = 0;
  s.window.client_size(&w, &h);
  p.fill({0, 0, int32_t(w), int32_t(h)}, 0);
  Logo& l = s.logos[s.current_logo];
  // A logo whose bitmap did not load stays black.
  if (!l.loaded || !l.bitmap.height()) return;
  int32_t dw = int32_t(float(h) * float(l.bitmap.width()) / float(l.bitmap.height()));
  int32_t x = int32_t((float(w) - float(dw)) / 2.0f);
  p.stretch(l.bitmap, {x, 0, x + dw, int32_t(h)});
}

void paint_bar(Shell& s, win::Painter& p)
{
  uint32_t w = 0, h = 0;
  s.window.client_size(&w, &h);
  int32_t cx = int32_t(w / 2), cy = int32_t(h / 2);
  p.fill({cx - 100, cy + 10, cx + 100, cy + 20}, TrackColour);
  if (s.progress_count) {
    int32_t len = int32_t(float(s.progress_index) / float(s.progress_count) * 200.0f);
    if (len > 0) p.fill({cx - 100, cy + 10, cx - 100 + len, cy + 20}, BarColour);
  }
}

void splash_progress(uint32_t index, uint32_t count, void* user)
{
  Shell& s = *static_cast<Shell*>(user);
  s.progress_index = index;
  s.progress_count = count;
  if (s.logo_count) {
    uint32_t now = SDL_GetTicks();
    if (float(now - s.logo_start) / 1000.0f > s.logos[s.current_logo].duration) {
      if (s.current_logo + 1 < s.logo_count) {
        ++s.current_logo;
        s.logo_start = now;
      }
      win::Painter p(s.window);
      if (p.ok()) paint_logo(s, p);
    }
    return;
  }
  if (s.app_paints_itself) return;
  win::Painter p(s.window);
  if (p.ok()) paint_bar(s, p);
}

void paint_splash(Shell& s)
{
  Core::instance().set_window(&s.core_window, 1);
  Core::instance().set_window(&s.core_window, 0);
  if (s.app && s.app->paints_itself()) {
    s.app_paints_itself = true;
    return;
  }
  win::Painter p(s.window);
  if (!p.ok()) return;
  if (s.logo_count) {
    paint_logo(s, p);
    return;
  }
  // No font exists before the GPU's text drawing, so the waiting text is left out: black with the bar.
  uint32_t w = 0, h = 0;
  s.window.client_size(&w, &h);
  p.fill({0, 0, int32_t(w), int32_t(h)}, 0);
  paint_bar(s, p);
}

void deferred_startup(Shell& s)
{
  s.window.kill_timer(StartupTimerId);
  s.loop.started = true;
  Stopwatch sw;
  sw.start();
  TASSERT_MSG(s.cmd_line, "_CmdLine");
  Core& core = Core::instance();
  core.initialize(nullptr, s.exe_path, s.cmd_line);
  core.set_window(&s.core_window, 1);
  core.set_window(&s.core_window, 0);
  core.set_exclusive_fullscreen(s.settings.fullscreen && !s.settings.windowed_fullscreen);

  if (!s.settings.fullscreen && s.settings.console_enabled) {
    s.console_created = true;
    Log::register_output_class(ConsoleLogOutput::class_hash_value(), &ConsoleLogOutput::create);
    Log::add_output(ConsoleLogOutput::class_hash_value());
    Log::enable_output(ConsoleLogOutput::class_hash_value(), false);
    if (s.settings.console_show_at_start) s.console_shown = true;
  }
  sw.stop();
  Log::note("main", "started up in %3.2fms\n", sw.elapsed_ms());

  char cwd[1024] = {};
  if (!::getcwd(cwd, sizeof cwd)) cwd[0] = 0;
  s.app->start_up(s.exe_folder, s.cmd_line->get_option("startup_script"), cwd);
  s.app->pre_initialize();
  ResourceCache::instance().initialize();

  Log::note("main", "initializing modules\n");
  sw.start();
  core.initialize_modules(s.config, &splash_progress, &s);
  sw.stop();
  Log::note("main", "modules initialized in %3.2fms\n", sw.elapsed_ms());

  sw.start();
  s.app->initialize();
  sw.stop();
  Log::note("main", "App initialized in %3.2fms\n", sw.elapsed_ms());

  s.app->set_active(true);
  Log::note("WinMain", "app initialized\n");
  if (!s.settings.fullscreen && s.settings.console_enabled)
    Log::enable_output(ConsoleLogOutput::class_hash_value(), true);
  Log::note("WinMain", "entering main loop\n");
}

void activate(Shell& s, bool on)
{
  // Process and thread priorities are left alone: an unprivileged process here cannot raise them back
  // after lowering them.
  if (on) {
    if (!s.loop.window_active) {
      s.loop.window_active = true;
      if (s.app) s.app->set_active(true);
      Log::note("App", "activated\n");
    }
    if (s.app) s.app->set_deactivated(false);
    return;
  }
  if (s.settings.sleep_when_inactive) {
    s.loop.window_active = false;
    if (s.app) s.app->set_active(false);
    Log::note("App", "de-activated\n");
  }
  if (s.app) s.app->set_deactivated(true);
}

void print_time_scale() { Log::print("time-scale = %.2f\n", double(TimeLine::instance().scale())); }

void resource_dumps(Shell& s, bool by_class)
{
  uint32_t console = ConsoleLogOutput::class_hash_value();
  if (s.settings.console_enabled) Log::enable_output(console, false);
  ResourceCache& rc = ResourceCache::instance();
  if (by_class) rc.dump_class(0);
  else rc.dump_memory_usage();
  rc.dump_unused();
  if (s.settings.console_enabled) Log::enable_output(console, true);
}

void memory_snapshot()
{
  char name[64];
  std::snprintf(name, 59, "mem-snapshot-%04u.lms", Core::instance().frame_counter());
  io::FileSystem* fs = io::get_file_system(0);
  io::OutStream* out = fs->open_write(name);
  if (!out) return;
  Log::print("saving memory-snapshot to %s...", name);
  mem::write_snapshot(*out);
  fs->close(out);
  Log::print("done\n");
}

void hot_key(Shell& s, const win::Msg& m)
{
  bool shift = (m.modifiers & KMOD_SHIFT) != 0;
  bool ctrl = (m.modifiers & KMOD_CTRL) != 0;
  bool alt = (m.modifiers & KMOD_ALT) != 0;
  TimeLine& tl = TimeLine::instance();
  switch (m.key) {
  case SDL_SCANCODE_F12:
    if (!shift && !ctrl) {
      Core& core = Core::instance();
      core.dump_timing("");
      float frame = core.frame_ms() > 0.0f ? core.frame_ms() : 1.0f;
      Log::print("%-20s %3.2f   %3.2f\n", "App::update()", s.loop.last_update_ms(),
                 s.loop.last_update_ms() * 100.0 / frame);
      Log::print("%-20s %3.2f   %3.2f\n\n", "App::visualize()", s.loop.last_draw_ms(),
                 s.loop.last_draw_ms() * 100.0 / frame);
    } else if (!shift && ctrl) {
      s.loop.frame_stats_request = true;
    } else {
      resource_dumps(s, ctrl);
    }
    break;
  case SDL_SCANCODE_M:
    if (shift && ctrl) memory_snapshot();
    break;
  case SDL_SCANCODE_GRAVE:
    if (shift && s.console_created) {
      s.console_shown = true;
      Log::note("Console", "type console lines on the standard input (':' before an alias)\n");
    }
    break;
  case SDL_SCANCODE_F9: mem::dump_usage(); break;
  case SDL_SCANCODE_F11:
    if (shift) break;
    if (ctrl) tl.step(s.settings.timeline_step);
    else tl.set_frozen(!tl.frozen());
    break;
  case SDL_SCANCODE_EQUALS:
  case SDL_SCANCODE_KP_PLUS:
    if (ctrl && alt) tl.set_scale(tl.scale() + 0.1f), print_time_scale();
    break;
  case SDL_SCANCODE_MINUS:
  case SDL_SCANCODE_KP_MINUS:
    if (ctrl && alt) tl.set_scale(tl.scale() - 0.1f), print_time_scale();
    break;
  case SDL_SCANCODE_0:
    if (ctrl && alt) tl.set_scale(1.0f), print_time_scale();
    break;
  default: break;
  }
}

bool is_input(win::MsgType t)
{
  switch (t) {
  case win::MsgType::KeyDown:
  case win::MsgType::KeyUp:
  case win::MsgType::Char:
  case win::MsgType::MouseMove:
  case win::MsgType::MouseDown:
  case win::MsgType::MouseUp:
  case win::MsgType::MouseWheel: return true;
  default: return false;
  }
}

void wnd_proc(void* user, win::Window& window, const win::Msg& m)
{
  Shell& s = *static_cast<Shell*>(user);
  switch (m.type) {
  case win::MsgType::Activate: activate(s, m.active); break;
  case win::MsgType::SetFocus: s.keyboard_focus = true; break;
  case win::MsgType::KillFocus: s.keyboard_focus = false; break;
  case win::MsgType::Size:
    if (s.app) s.app->resize(int32_t(m.width), int32_t(m.height));
    break;
  case win::MsgType::Close: window.destroy(); break;
  case win::MsgType::Destroy: win::post_quit(0); break;
  case win::MsgType::Paint:
    if (!s.loop.started) paint_splash(s);
    break;
  case win::MsgType::Timer:
    if (m.timer_id == StartupTimerId && !s.loop.started && s.app) deferred_startup(s);
    break;
  default:
    if (is_input(m.type) && s.keyboard_focus) {
      dispatch_wnd_msg(uint32_t(m.type), reinterpret_cast<uintptr_t>(&m), 0);
      // A held key acts once, on its release.
      if (m.type == win::MsgType::KeyUp && !m.repeat && s.app && !s.app->dev_keys_disabled()) hot_key(s, m);
    }
    break;
  }
}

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
    int w = std::snprintf(out + n, size - n, quote ? "%s\"%s\"" : "%s%s", n ? " " : "", argv[i]);
    if (w < 0 || size_t(w) >= size - n) break;
    n += size_t(w);
  }
}

void exe_location(Shell& s, const char* argv0)
{
  // The running executable's own path where the system tells it; the first argument otherwise.
  ssize_t n = ::readlink("/proc/self/exe", s.exe_path, sizeof s.exe_path - 1);
  if (n > 0) s.exe_path[n] = 0;
  else std::snprintf(s.exe_path, sizeof s.exe_path, "%s", argv0 ? argv0 : "");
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
  Log::open();
  Log::note("main", "starting up...\n");
  DebugManager::initialize();
  log_os_version();

  exe_location(s, argc > 0 ? argv[0] : nullptr);
  if (read_startup_file(s.exe_folder, StartupFileList, *s.config) == StartupRead::Parsed) {
    init_file_systems_from(*s.config);
    ScreenSize screen;
    win::desktop_size(&screen.width, &screen.height);
    apply_startup_settings(*s.config, screen, s.settings);
  } else {
    io::init_file_systems(nullptr);
  }

  auto early_exit = [&](const char* message, int code) {
    Log::error("WinMain", "%s", message);
    mem::tmp_mem().destroy(s.config);
    s.config = nullptr;
    return code;
  };

  win::Style style = win::Style::Windowed;
  int32_t x = 10, y = 10;
  if (s.settings.windowed_fullscreen) style = win::Style::Borderless, x = y = 0;
  else if (s.settings.fullscreen) style = win::Style::Borderless;
  if (!s.settings.width || !s.settings.height) return early_exit("failed to set rect\n", exit_code::Fatal);

  s.app = g_app_factory ? g_app_factory() : nullptr;
  if (!s.app) return early_exit("failed to create application\n", exit_code::Fatal);
  s.loop.app = s.app;

  // No GPU device draws into the window yet: a plain window that the splash paints into.
  if (!s.window.create(ClassName, s.settings.width, s.settings.height, style, &wnd_proc, &s, false)) {
    Log::error("WinMain", "%s\n", win::last_error());
    return early_exit("failed to create app window\n", exit_code::NoWindow);
  }
  s.window.set_position(x, y);
  s.window.set_title(ClassName);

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
  s.window.show_cursor(false);

  FrameTiming timing;
  timing.max_update_ms = s.settings.max_update_ms;
  timing.min_update_ms = s.settings.min_update_ms;
  timing.fps_limit = s.settings.visualization_fps_limit;
  timing.sleep_when_inactive = s.settings.sleep_when_inactive;
  s.loop.start(timing);

  for (;;) {
    win::Peek peek = win::peek_message();
    if (peek == win::Peek::Quit) break;
    if (s.console_created && peek == win::Peek::None) s.console_input.poll(&run_console_line, nullptr);
    if (!s.loop.pass(peek == win::Peek::Dispatched)) break;
  }

  Log::enable_output(ConsoleLogOutput::class_hash_value(), false);
  Log::notify_exit();
  s.app->uninitialize();
  Log::note("WinMain", "app un-initialized\n");
  mem::tmp_mem().destroy(s.app);
  s.app = nullptr;
  s.loop.app = nullptr;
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
  s.window.destroy();
  mem::dump_stats(true);
  Log::close();
  mem::tmp_mem().destroy(s.config);
  s.config = nullptr;
  return exit_code::Normal;
}

} // namespace

int shell_main(int argc, char** argv)
{
  static Shell shell;
  g_shell = &shell;
  return run(shell, argc, argv);
}

} // namespace qw
