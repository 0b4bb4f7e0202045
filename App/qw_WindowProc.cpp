/*
 * Drives the game window before, during and after start-up, working on the Shell passed as the
 * user pointer. Until loop.started is set, paint messages draw a splash; the first usable start-up
 * timer tick sets it and brings up the core, the app, the resource cache and the modules in a
 * fixed order. While the modules start, a progress callback repaints the splash directly, because
 * paint messages no longer do. Input messages go to the listeners only while the window has
 * keyboard focus, and key releases can also trigger developer functions.
 */
#include "App/qw_WindowProc.h"

#include <SDL.h>

#include <cstdio>

#include "Core/core_AppShell.h"
#include "Core/core_CommandLine.h"
#include "Core/core_ScriptThreadType.h"
#include "Core/core_Stopwatch.h"
#include "Core/core_TimeLine.h"
#include "Core/core_WndMsg.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/io_Stream.h"
#include "Core/mem_Dump.h"
#include "Core/mem_Snapshot.h"
#include "Platform/input/inp_VirtualKey.h"
#include "Platform/os/os_Dir.h"
#include "resources/rc_ResourceCache.h"
#include "scripting/script_LuaScript.h"
#include "scripting/script_ScriptEnv.h"

namespace qw {

namespace {

constexpr uint32_t TrackColour = 0x253340;
constexpr uint32_t BarColour = 0x99CCFF;

void paint_logo(Shell& s, win::Painter& p)
{
  uint32_t w = 0, h = 0;
  s.window.client_size(&w, &h);
  p.fill({0, 0, int32_t(w), int32_t(h)}, 0);
  Logo& l = s.logos[s.current_logo];
  // A logo whose bitmap did not load stays black.
  if (!l.loaded || !l.bitmap.height()) return;
  // The picture fills the client height and keeps its proportions: 400x300 in a 1280x720 client
  // becomes 960x720 at x = 160. One wider than the window gets a negative x and loses both sides
  // equally.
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
  // Without a count there is nothing to divide by and only the empty track shows. Otherwise the
  // 200 pixel track fills in proportion: 3 of 12 gives 50 pixels.
  if (s.progress_count) {
    int32_t len = int32_t(float(s.progress_index) / float(s.progress_count) * 200.0f);
    if (len > 0) p.fill({cx - 100, cy + 10, cx - 100 + len, cy + 20}, BarColour);
  }
}

// Runs inside deferred_startup as the callback of initialize_modules. With logos it turns them
// over by time and draws no bar; a change can happen only when progress is reported, at most one
// logo per call.
void splash_progress(uint32_t index, uint32_t count, void* user)
{
  Shell& s = *static_cast<Shell*>(user);
  s.progress_index = index;
  s.progress_count = count;
  if (s.logo_count) {
    uint32_t now = SDL_GetTicks();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFFB to 5 is 10
    // ms.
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

void deferred_startup(Shell& s)
{
  s.window.kill_timer(StartupTimerId);
  // Set before the long work, so a timer or paint message handled meanwhile neither enters this
  // function again nor draws the splash.
  s.loop.started = true;
  Stopwatch sw;
  sw.start();
  TASSERT_MSG(s.cmd_line, "_CmdLine");
  Core& core = Core::instance();
  core.initialize(nullptr, s.exe_path, s.cmd_line);
  core.set_window(&s.core_window, 1);
  core.set_window(&s.core_window, 0);
  core.set_exclusive_fullscreen(s.settings.fullscreen && !s.settings.windowed_fullscreen);

  // The console output is added but kept off until start-up ends; its class is registered first
  // because add_output names it only by hash. Windowed full screen gets it too, since apply_video
  // clears fullscreen there.
  if (!s.settings.fullscreen && s.settings.console_enabled) {
    s.console_created = true;
    Log::register_output_class(ConsoleLogOutput::class_hash_value(), &ConsoleLogOutput::create);
    Log::add_output(ConsoleLogOutput::class_hash_value());
    Log::enable_output(ConsoleLogOutput::class_hash_value(), false);
  }
  sw.stop();
  Log::note("main", "started up in %3.2fms\n", sw.elapsed_ms());

  char cwd[1024] = {};
  os::current_dir(cwd, sizeof cwd);
  s.app->start_up(s.exe_folder, s.cmd_line ? s.cmd_line->get_option("startup_script") : nullptr, cwd);
  core.set_startup_config(s.config);
  s.app->pre_initialize();
  ResourceCache::instance().initialize();
  // The start-up packages carry compiled scripts before the script environment starts; it takes the
  // class over (and keeps it registered) when it initializes.
  LuaScript::register_class();
  if (s.settings.dump_all_scripts) ScriptEnv::instance().set_exec_flags(ScriptEnv::ExecListing);
  if (s.config) load_startup_packages(*s.config, s.exe_folder);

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
  // The console shows every level from here on; without it errors still reach the terminal.
  if (s.console_created) {
    Log::enable_output(StartupErrorOutput::class_hash_value(), false);
    Log::enable_output(ConsoleLogOutput::class_hash_value(), true);
  }
  Log::note("WinMain", "entering main loop\n");
}

// The app hears of each change through set_deactivated. The loop flag and set_active go off only
// with sleep_when_inactive, so without that setting the loop stays marked active in the
// background; coming back switches them on only if the flag was off.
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

// Share of the frame time in percent; no frame measured yet is no share rather than a division by zero.
double frame_share(double ms, float frame_ms) { return frame_ms > 0.0f ? ms * 100.0 / double(frame_ms) : 0.0; }

// Prints milliseconds and then the share of the frame: an update of 4 ms in a 16 ms frame shows
// 25.00.
void timing_dump(Shell& s)
{
  Core& core = Core::instance();
  core.dump_timing("");
  Log::print("%-20s %3.2f   %3.2f\n", "App::update()", s.loop.last_update_ms(),
             frame_share(s.loop.last_update_ms(), core.frame_ms()));
  Log::print("%-20s %3.2f   %3.2f\n\n", "App::visualize()", s.loop.last_draw_ms(),
             frame_share(s.loop.last_draw_ms(), core.frame_ms()));
  ScriptThread::dump_stats();
}

// With the console enabled, its output is muted during the listings, which then reach only the
// other log outputs, and is switched on again afterwards. Both kinds include the unused resources;
// script thread statistics follow only the memory listing.
void resource_dumps(Shell& s, bool by_class)
{
  uint32_t console = ConsoleLogOutput::class_hash_value();
  // The mute follows the setting, not whether the console window exists.
  if (s.settings.console_enabled) Log::enable_output(console, false);
  ResourceCache& rc = ResourceCache::instance();
  if (by_class) rc.dump_class(0);
  else rc.dump_memory_usage();
  rc.dump_unused();
  if (s.settings.console_enabled) Log::enable_output(console, true);
  if (!by_class) ScriptThread::dump_stats();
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

// Runs on key release. F12 alone prints timings, with Ctrl it requests frame statistics, with
// Shift it lists memory use and with both it lists resources by class.
void hot_key(Shell& s, const win::Msg& m)
{
  bool shift = (m.modifiers & KMOD_SHIFT) != 0;
  bool ctrl = (m.modifiers & KMOD_CTRL) != 0;
  bool alt = (m.modifiers & KMOD_ALT) != 0;
  TimeLine& tl = TimeLine::instance();
  switch (m.key) {
  case SDL_SCANCODE_F12:
    if (!shift && !ctrl) timing_dump(s);
    else if (!shift && ctrl) s.loop.frame_stats_request = true;
    else resource_dumps(s, ctrl);
    break;
  case SDL_SCANCODE_M:
    if (shift && ctrl) memory_snapshot();
    break;
  case SDL_SCANCODE_GRAVE:
    if (shift && s.console_created)
      Log::note("Console", "type console lines on the standard input (':' before an alias)\n");
    break;
  case SDL_SCANCODE_F9: mem::dump_usage(); break;
  case SDL_SCANCODE_F11:
    // F11 alone toggles the frozen timeline, with Ctrl it steps it by timeline_step, and with
    // Shift it does nothing.
    if (shift) break;
    if (ctrl) tl.step(s.settings.timeline_step);
    else tl.set_frozen(!tl.frozen());
    break;
  case SDL_SCANCODE_EQUALS:
  case SDL_SCANCODE_KP_PLUS:
    // These Ctrl+Alt combinations work because wnd_proc calls hot_key even for keys it withholds
    // from the listeners as system keys.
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

// Only the types listed here get past the default branch of wnd_proc; an input type missing from
// the list is dropped without notice.
bool is_input(win::MsgType t)
{
  switch (t) {
  case win::MsgType::KeyDown:
  case win::MsgType::KeyUp:
  case win::MsgType::Char:
  case win::MsgType::MouseMove:
  case win::MsgType::MouseDown:
  case win::MsgType::MouseUp:
  case win::MsgType::MouseWheel:
  case win::MsgType::Touch:
  case win::MsgType::Input: return true;
  default: return false;
  }
}

// Alt, keys pressed while Alt is held and F10 are the system's keys (menus), so the input devices never
// hear of them; whoever polls the key state still sees them.
bool is_system_key(const win::Msg& m)
{
  if (m.type != win::MsgType::KeyDown && m.type != win::MsgType::KeyUp) return false;
  return m.vk == inp::VkMenu || m.vk == inp::VkF10 || (m.modifiers & KMOD_ALT) != 0;
}

} // namespace

bool GameWindow::client_size(int* width, int* height) const
{
  if (!_w.is_open()) return false;
  uint32_t cw = 0, ch = 0;
  _w.client_size(&cw, &ch);
  *width = int(cw);
  *height = int(ch);
  return true;
}

void GameWindow::set_title(const char* title) { _w.set_title(title); }

void paint_splash(Shell& s)
{
  Core::instance().set_window(&s.core_window, 1);
  Core::instance().set_window(&s.core_window, 0);
  // The app gets the first chance to paint. The flag remembers that it did, so that
  // splash_progress does not draw the bar over its picture.
  if (s.app && s.app->paint()) {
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
  // Close only destroys the window; the quit is posted when the Destroy message arrives.
  case win::MsgType::Close: window.destroy(); break;
  case win::MsgType::Destroy: win::post_quit(0); break;
  case win::MsgType::Paint:
    if (!s.loop.started) paint_splash(s);
    break;
  case win::MsgType::Timer:
    // While no app exists the tick is passed over and the timer keeps running, so a later tick can
    // still begin the start-up.
    if (m.timer_id == StartupTimerId && !s.loop.started && s.app) {
      deferred_startup(s);
      // The end was asked for while the start-up ran: nothing of this run is the player's to keep.
      if (win::quit_pending()) s.app->set_startup_interrupted();
    }
    break;
  default:
    if (is_input(m.type) && s.keyboard_focus) {
      // Listeners get the address of a message that belongs to the caller, so one that needs it
      // later has to copy it.
      if (!is_system_key(m)) dispatch_wnd_msg(uint32_t(m.type), reinterpret_cast<uintptr_t>(&m), 0);
      // A held key acts once, on its release.
      if (m.type == win::MsgType::KeyUp && !m.repeat && s.app && !s.app->dev_keys_disabled()) hot_key(s, m);
    }
    break;
  }
}

} // namespace qw
