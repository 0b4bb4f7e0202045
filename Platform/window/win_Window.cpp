/*
 * Opens SDL windows and turns SDL events into Msg records for each window's procedure. Open
 * windows sit in g_windows; dispatch looks the target up there by SDL id, and Window::send calls
 * the procedure directly, so a message is finished when send returns. Timer ticks and post_quit
 * call no procedure themselves: they push a user event that comes back through the same queue as
 * the input. The pump, wait and peek functions drain that queue and report a quit. Video starts
 * with the first create or desktop_size and stays up after the last window closes.
 */
#include "Platform/window/win_Window.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "Platform/input/inp_Events.h"

namespace win {

namespace {

constexpr uint32_t MaxWindows = 8;
Window* g_windows[MaxWindows] = {};
char g_error[256] = {};
Uint32 g_user_event = 0;  // SDL_RegisterEvents base: +0 timer, +1 quit
int g_video_users = 0;

// Both kinds travel under the one registered event type; user.code tells them apart.
enum : int32_t { TimerCode = 1, QuitCode = 2 };

// The queue and the user event types outlive every window: a quit posted before the first window or after
// the last one still arrives.
bool ensure_events()
{
  // Set only on success, so a failed start is tried again on the next call.
  static bool ready = false;
  if (ready) return true;
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    std::snprintf(g_error, sizeof g_error, "%s", SDL_GetError());
    return false;
  }
  // SDL answers Uint32(-1) when no event numbers are left.
  g_user_event = SDL_RegisterEvents(1);
  ready = g_user_event != Uint32(-1);
  return ready;
}

// Each successful call must be paired with one release_video. The count goes up even when video is
// already running, so the pairing holds on every path; a failed start takes its own count back.
bool init_video()
{
  if (!ensure_events()) return false;
  if (g_video_users++ > 0 || SDL_WasInit(SDL_INIT_VIDEO)) return true;
  // Closing the last window is a Close message for the procedure, not a quit behind its back.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // Splash painting wants a plain memory surface, not a hidden renderer on a GL context of its own.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // SDL reads many of its hints while a subsystem starts, so they are all set before the init call
  // below.
  inp::set_hints();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
    std::snprintf(g_error, sizeof g_error, "%s", SDL_GetError());
    --g_video_users;
    return false;
  }
  return true;
}

// SDL video stays up once started: shutting it down unloads the GL and display libraries it opened,
// which leave their allocations behind in modules that are gone (and the next window would load them
// all again).
void release_video() { --g_video_users; }

// Null when the id belongs to no open window, as with events still queued for a window that has
// been destroyed.
Window* find_window(Uint32 sdl_id)
{
  for (Window* w : g_windows)
    if (w && w->id() == sdl_id) return w;
  return nullptr;
}

// The only window when an event names none (timers of a window carry its id anyway).
Window* any_window()
{
  for (Window* w : g_windows)
    if (w) return w;
  return nullptr;
}

// Runs on SDL's timer thread, so it touches no window and only queues an event; the procedure then
// runs on the thread that pumps. param carries two ids in one 64-bit pointer value: window 3 with
// timer 7 arrives as 0x0000000300000007.
Uint32 timer_tick(Uint32 interval, void* param)
{
  SDL_Event e;
  SDL_zero(e);
  e.type = g_user_event;
  e.user.code = TimerCode;
  uintptr_t packed = reinterpret_cast<uintptr_t>(param);
  e.user.windowID = Uint32(packed >> 32);
  e.user.data1 = reinterpret_cast<void*>(packed & 0xFFFFFFFFu);
  SDL_PushEvent(&e);
  // Returning the interval keeps the timer repeating; 0 would end it.
  return interval;
}

// Decodes one UTF-8 sequence; returns its length (at least 1 so that bad bytes are skipped).
int decode_utf8(const unsigned char* s, uint32_t* cp)
{
  // A plain byte stands for itself.
  if (s[0] < 0x80) return *cp = s[0], 1;
  int n = s[0] >= 0xF0 ? 4 : s[0] >= 0xE0 ? 3 : s[0] >= 0xC0 ? 2 : 0;
  // A continuation byte (0x80 to 0xBF) cannot start a sequence: it becomes U+FFFD and one byte is
  // skipped.
  if (!n) return *cp = 0xFFFD, 1;
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4 bytes. E2
  // 82 AC gives 0x2, then 0x82, then 0x20AC, the euro sign.
  uint32_t v = s[0] & (0x3F >> (n - 1));
  for (int i = 1; i < n; ++i) {
    // Returns only the bytes before the bad one, so that byte is read again as a new start. The
    // terminating zero fails this test too, which keeps a cut sequence from running past the end
    // of the text.
    if ((s[i] & 0xC0) != 0x80) return *cp = 0xFFFD, i;
    v = v << 6 | (s[i] & 0x3F);
  }
  *cp = v;
  return n;
}

// SDL's mask cannot be passed through: it has middle at 0x02 and right at 0x04, while the Mouse
// bits here put right at 0x02 and middle at 0x10.
uint32_t held_buttons(uint32_t sdl_state)
{
  uint32_t held = 0;
  if (sdl_state & SDL_BUTTON_LMASK) held |= MouseLeft;
  if (sdl_state & SDL_BUTTON_RMASK) held |= MouseRight;
  if (sdl_state & SDL_BUTTON_MMASK) held |= MouseMiddle;
  return held;
}

// 0 for the extra buttons, which tells dispatch to send no raw report for them.
uint32_t raw_button_flags(uint8_t button, bool down)
{
  switch (button) {
  case SDL_BUTTON_LEFT: return down ? RawLeftDown : RawLeftUp;
  case SDL_BUTTON_RIGHT: return down ? RawRightDown : RawRightUp;
  case SDL_BUTTON_MIDDLE: return down ? RawMiddleDown : RawMiddleUp;
  default: return 0;
  }
}

// A mouse event is also a raw report of the mouse that made it; touches have no raw mouse.
void send_raw(Window* w, uint32_t which, const RawMouse& raw)
{
  if (!w || which == SDL_TOUCH_MOUSEID) return;
  Msg m;
  m.type = MsgType::Input;
  m.mouse_id = which;
  // Points at the caller's local, so a procedure that wants the report after it returns must copy
  // it.
  m.raw = &raw;
  w->send(m);
}

void send_finger(const SDL_TouchFingerEvent& f, uint32_t flags, const inp::EventInfo& info)
{
  // The input layer gave this finger no entry, so there is no id to report.
  if (!info.finger_ok) return;
  Window* w = find_window(f.windowID);
  if (!w) w = any_window();
  if (!w) return;
  uint32_t cw = 0, ch = 0;
  w->client_size(&cw, &ch);
  inp::TouchBatch batch;
  batch.count = 1;
  batch.inputs[0] = {info.finger, int32_t(f.x * float(cw)), int32_t(f.y * float(ch)), flags};
  Msg m;
  m.type = MsgType::Touch;
  m.touch = &batch;
  w->send(m);
}

// A case that ends in break goes on to the shared send at the bottom; a case that returns has
// already sent its messages or drops the event. quit and quit_code are written only for a posted
// quit.
void dispatch(const SDL_Event& e, bool* quit, int32_t* quit_code)
{
  inp::EventInfo info;
  // Comes before any filtering, so the input layer also sees events that no window takes. It fills
  // info with the virtual key, finger or controller report used below.
  inp::process_event(e, &info);
  Msg m;
  Window* w = nullptr;
  switch (e.type) {
  case SDL_WINDOWEVENT:
    w = find_window(e.window.windowID);
    // Window events get no fallback: a size or close of a vanished window must not reach another
    // one.
    if (!w) return;
    switch (e.window.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      m.type = MsgType::Activate;
      m.active = true;
      // One SDL focus change makes two messages, Activate first and then the focus message sent at
      // the bottom.
      w->send(m);
      m.type = MsgType::SetFocus;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      m.type = MsgType::Activate;
      m.active = false;
      w->send(m);
      m.type = MsgType::KillFocus;
      break;
    // SDL raises this for resizes by the user and by the program alike, so the separate RESIZED
    // event needs no case.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      m.type = MsgType::Size;
      m.width = uint32_t(e.window.data1);
      m.height = uint32_t(e.window.data2);
      break;
    case SDL_WINDOWEVENT_EXPOSED: m.type = MsgType::Paint; break;
    case SDL_WINDOWEVENT_CLOSE: m.type = MsgType::Close; break;
    default: return;
    }
    break;
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    w = find_window(e.key.windowID);
    m.type = e.type == SDL_KEYDOWN ? MsgType::KeyDown : MsgType::KeyUp;
    m.key = uint32_t(e.key.keysym.scancode);
    m.modifiers = e.key.keysym.mod;
    m.repeat = e.key.repeat != 0;
    m.vk = info.vk;
    m.key_flags = m.repeat ? KeyRepeatBit : 0;
    break;
  case SDL_TEXTINPUT: {
    w = find_window(e.text.windowID);
    if (!w) w = any_window();
    if (!w) return;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(e.text.text);
    // SDL can deliver several characters in one event; each code point becomes a Char message of
    // its own.
    while (*s) {
      s += decode_utf8(s, &m.ch);
      m.type = MsgType::Char;
      w->send(m);
    }
    return;
  }
  case SDL_MOUSEMOTION:
    w = find_window(e.motion.windowID);
    m.type = MsgType::MouseMove;
    m.x = e.motion.x;
    m.y = e.motion.y;
    m.dx = e.motion.xrel;
    m.dy = e.motion.yrel;
    m.buttons = held_buttons(e.motion.state);
    m.mouse_id = e.motion.which;
    if (!w) w = any_window();
    if (w) w->send(m);
    // The raw report follows the window message, and only when the mouse really moved.
    if (e.motion.xrel || e.motion.yrel) {
      RawMouse raw;
      raw.device = e.motion.which;
      raw.last_x = e.motion.xrel;
      raw.last_y = e.motion.yrel;
      send_raw(w, e.motion.which, raw);
    }
    return;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP:
    w = find_window(e.button.windowID);
    m.type = e.type == SDL_MOUSEBUTTONDOWN ? MsgType::MouseDown : MsgType::MouseUp;
    m.button = e.button.button;
    m.x = e.button.x;
    m.y = e.button.y;
    m.mouse_id = e.button.which;
    if (!w) w = any_window();
    if (w) w->send(m);
    if (uint32_t flags = raw_button_flags(e.button.button, e.type == SDL_MOUSEBUTTONDOWN)) {
      RawMouse raw;
      raw.device = e.button.which;
      raw.button_flags = flags;
      send_raw(w, e.button.which, raw);
    }
    return;
  case SDL_MOUSEWHEEL:
    w = find_window(e.wheel.windowID);
    m.type = MsgType::MouseWheel;
    // Natural scrolling arrives with its sign flipped; undoing it keeps positive as away from the
    // user. A flipped y of 1 gives y -1 and wheel -120.
    m.y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
    m.wheel = m.y * 120;
    m.mouse_id = e.wheel.which;
    if (!w) w = any_window();
    if (w) w->send(m);
    // A purely sideways scroll has y 0: it still sends MouseWheel but no raw report.
    if (m.wheel) {
      RawMouse raw;
      raw.device = e.wheel.which;
      raw.button_flags = RawWheel;
      raw.wheel = m.wheel;
      send_raw(w, e.wheel.which, raw);
    }
    return;
  case SDL_JOYAXISMOTION:
  case SDL_JOYHATMOTION:
  case SDL_JOYBUTTONDOWN:
  case SDL_JOYBUTTONUP:
    // The input layer made no controller report from this event.
    if (!info.hid) return;
    w = any_window();
    m.type = MsgType::Input;
    m.hid = info.hid;
    break;
  case SDL_FINGERDOWN: send_finger(e.tfinger, inp::TouchDown, info); return;
  case SDL_FINGERUP: send_finger(e.tfinger, inp::TouchUp, info); return;
  case SDL_FINGERMOTION: send_finger(e.tfinger, inp::TouchMove, info); return;
  case SDL_QUIT:
    // The system asks the program to end (a signal, the session closing): like the user closing the window.
    w = any_window();
    m.type = MsgType::Close;
    break;
  default:
    if (g_user_event && e.type == g_user_event) {
      if (e.user.code == TimerCode) {
        w = find_window(e.user.windowID);
        if (!w) return;  // its window is gone
        m.type = MsgType::Timer;
        m.timer_id = uint32_t(reinterpret_cast<uintptr_t>(e.user.data1));
        break;
      }
      if (e.user.code == QuitCode) {
        *quit = true;
        *quit_code = int32_t(reinterpret_cast<intptr_t>(e.user.data1));
        m.type = MsgType::Quit;
        m.code = *quit_code;
        // Quit goes to every open window, not just one, before the pump returns false.
        for (Window* each : g_windows)
          if (each) each->send(m);
        return;
      }
    }
    return;
  }
  // Input that names no known window, such as a key without keyboard focus, goes to the first open
  // one. With no window open it is dropped.
  if (!w) w = any_window();
  if (w) w->send(m);
}

// Stops as soon as a quit is dispatched and leaves later events in the queue. *quit must come in
// false; *quit_code is written only on a quit.
bool pump_events(int32_t* quit_code, bool* quit)
{
  int32_t code = 0;
  SDL_Event e;
  while (!*quit && SDL_PollEvent(&e)) dispatch(e, quit, &code);
  if (*quit && quit_code) *quit_code = code;
  return !*quit;
}

} // namespace

Window::~Window() { destroy(); }

bool Window::create(const char* title, uint32_t width, uint32_t height, Style style, WndProc proc, void* user, bool gl)
{
  // An object holds one window at a time; destroy it before creating again.
  if (_window) return false;
  int slot = -1;
  // The slot is found before video starts, so a full table has nothing to undo.
  for (uint32_t i = 0; i < MaxWindows && slot < 0; ++i)
    if (!g_windows[i]) slot = int(i);
  if (slot < 0) {
    std::snprintf(g_error, sizeof g_error, "too many windows");
    return false;
  }
  if (!init_video()) return false;
  Uint32 flags = SDL_WINDOW_HIDDEN | (gl ? SDL_WINDOW_OPENGL : 0);
  if (style == Style::Windowed) flags |= SDL_WINDOW_RESIZABLE;
  if (style == Style::Borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (style == Style::Fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  // A zero width or height becomes 1.
  _window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(width ? width : 1),
                             int(height ? height : 1), flags);
  if (!_window) {
    std::snprintf(g_error, sizeof g_error, "%s", SDL_GetError());
    release_video();
    return false;
  }
  _id = SDL_GetWindowID(_window);
  inp::window_created(_window);
  _proc = proc;
  _user = user;
  // Id, procedure and table entry are all in place before Create is sent, so the procedure can
  // already use the window.
  g_windows[slot] = this;
  Msg m;
  m.type = MsgType::Create;
  // Read back from SDL, since a full-screen window need not have the size asked for.
  client_size(&m.width, &m.height);
  send(m);
  return true;
}

// Does nothing on a window that is not open, so an explicit call followed by the destructor is
// fine. Destroy is sent while the SDL window still exists and is still in the table; only then is
// the entry cleared and the handle given up.
void Window::destroy()
{
  if (!_window) return;
  for (Timer& t : _timers)
    if (t.id) kill_timer(t.id);
  Msg m;
  m.type = MsgType::Destroy;
  send(m);
  for (Window*& w : g_windows)
    if (w == this) w = nullptr;
  // The input layer is told while the handle is still valid.
  inp::window_destroyed(_window);
  SDL_DestroyWindow(_window);
  _window = nullptr;
  _id = 0;
  release_video();
}

void Window::show()
{
  if (_window) SDL_ShowWindow(_window);
}

void Window::set_title(const char* title)
{
  if (_window) SDL_SetWindowTitle(_window, title ? title : "");
}

// Gives 0 x 0 when the window is not open. Neither pointer may be null.
void Window::client_size(uint32_t* width, uint32_t* height) const
{
  int w = 0, h = 0;
  if (_window) SDL_GetWindowSize(_window, &w, &h);
  *width = uint32_t(w);
  *height = uint32_t(h);
}

void Window::set_client_size(uint32_t width, uint32_t height)
{
  if (_window) SDL_SetWindowSize(_window, int(width), int(height));
}

void Window::set_position(int32_t x, int32_t y)
{
  if (_window) SDL_SetWindowPosition(_window, int(x), int(y));
}

// SDL keeps one cursor state for the whole program, so this acts on all windows.
void Window::show_cursor(bool on) { SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE); }

bool Window::set_timer(uint32_t timer_id, uint32_t period_ms)
{
  // Id 0 marks a free slot in _timers and so cannot name a timer.
  if (!_window || timer_id == 0) return false;
  // Also frees the slot, so setting an id again works even when all the slots are taken.
  kill_timer(timer_id);
  Timer* free_slot = nullptr;
  for (Timer& t : _timers)
    if (!t.id && !free_slot) free_slot = &t;
  if (!free_slot) return false;
  // timer_tick unpacks this: window id in the high 32 bits, timer id in the low 32.
  uintptr_t packed = uintptr_t(_id) << 32 | timer_id;
  int sdl_id = SDL_AddTimer(period_ms ? period_ms : 1, timer_tick, reinterpret_cast<void*>(packed));
  if (!sdl_id) return false;
  *free_slot = {timer_id, sdl_id};
  return true;
}

// An unknown id is ignored. Ticks already in the queue are not removed; send filters them out.
void Window::kill_timer(uint32_t timer_id)
{
  for (Timer& t : _timers) {
    if (t.id != timer_id) continue;
    SDL_RemoveTimer(t.sdl_id);
    t = {};
  }
}

// Runs the procedure before returning, which is why messages may point at locals of the sender.
// Without a procedure the message is dropped.
void Window::send(const Msg& msg)
{
  // A tick already queued when its timer was killed is dropped here.
  if (msg.type == MsgType::Timer) {
    bool live = false;
    for (const Timer& t : _timers) live |= t.id == msg.timer_id;
    if (!live) return;
  }
  if (_proc) _proc(_user, *this, msg);
}

bool pump_messages(int32_t* quit_code)
{
  bool quit = false;
  return pump_events(quit_code, &quit);
}

// The wait takes one event out of the queue, so it is dispatched here before the rest are pumped.
// After a timeout the pump still runs.
bool wait_messages(uint32_t timeout_ms, int32_t* quit_code)
{
  bool quit = false;
  int32_t code = 0;
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, int(timeout_ms))) dispatch(e, &quit, &code);
  if (quit) {
    if (quit_code) *quit_code = code;
    return false;
  }
  return pump_events(quit_code, &quit);
}

// Dispatched means an event was taken, even if it produced no message, so a loop should go on
// until None.
Peek peek_message(int32_t* quit_code)
{
  SDL_Event e;
  if (!SDL_WasInit(SDL_INIT_EVENTS) || !SDL_PollEvent(&e)) return Peek::None;
  bool quit = false;
  int32_t code = 0;
  dispatch(e, &quit, &code);
  if (!quit) return Peek::Dispatched;
  if (quit_code) *quit_code = code;
  return Peek::Quit;
}

bool apply_display_mode(SDL_Window* window, const DisplayMode& mode)
{
  if (!window) return false;
  // Full screen is a borderless window over the whole display, as a window of its own: a window
  // manager's full-screen state is only a request, which no manager (or one that refuses it) leaves
  // unanswered while SDL goes on reporting the display's size for a window that kept its own.
  bool ok = SDL_SetWindowFullscreen(window, 0) == 0;
  if (mode.desktop_fullscreen) {
    SDL_Rect r{0, 0, 0, 0};
    const int display = SDL_GetWindowDisplayIndex(window);
    // The earlier result is tested last, so the bounds are fetched even if leaving full screen
    // failed. An unknown display falls back to the first.
    ok = SDL_GetDisplayBounds(display < 0 ? 0 : display, &r) == 0 && r.w > 0 && r.h > 0 && ok;
    SDL_SetWindowBordered(window, SDL_FALSE);
    if (r.w > 0 && r.h > 0) {
      SDL_SetWindowSize(window, r.w, r.h);
      // The display's own origin matters with several monitors: one to the right of a 1920-wide
      // primary typically starts at x 1920.
      SDL_SetWindowPosition(window, r.x, r.y);
    }
  } else {
    SDL_SetWindowBordered(window, SDL_TRUE);
    SDL_SetWindowSize(window, int(mode.width), int(mode.height));
    SDL_SetWindowPosition(window, 0, 0);
  }
  SDL_SetWindowAlwaysOnTop(window, mode.topmost ? SDL_TRUE : SDL_FALSE);
  // Shown last, so a hidden window appears with its final size and border.
  SDL_ShowWindow(window);
  return ok;
}

// Works before any window exists, as it starts video itself. Both sizes are 0 on failure.
bool desktop_size(uint32_t* width, uint32_t* height)
{
  *width = *height = 0;
  if (!init_video()) return false;
  SDL_DisplayMode mode;
  bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0;
  if (ok) {
    *width = uint32_t(mode.w);
    *height = uint32_t(mode.h);
  }
  release_video();
  return ok;
}

bool quit_pending()
{
  if (!SDL_WasInit(SDL_INIT_EVENTS)) return false;
  // Moves what the system has waiting into SDL's queue; the peek below sees only that queue.
  SDL_PumpEvents();
  SDL_Event events[256];
  // Copies up to 256 events and leaves them queued, so the next pump still delivers them.
  int n = SDL_PeepEvents(events, 256, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (int i = 0; i < n; ++i) {
    const SDL_Event& e = events[i];
    if (e.type == SDL_QUIT) return true;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) return true;
    if (g_user_event && e.type == g_user_event && e.user.code == QuitCode) return true;
  }
  return false;
}

bool show_error_box(const char* title, const char* text)
{
  const char* driver = SDL_GetCurrentVideoDriver();
  // These drivers, or none at all, have no screen, so the caller gets false and can report the
  // text another way.
  if (!driver || !std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) return false;
  return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr) == 0;
}

// Only queues the request; windows get Quit when the pump reaches it. The code passes through
// intptr_t on both sides, so a negative one such as -1 comes back unchanged.
void post_quit(int32_t code)
{
  if (!ensure_events()) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = g_user_event;
  e.user.code = QuitCode;
  e.user.data1 = reinterpret_cast<void*>(intptr_t(code));
  SDL_PushEvent(&e);
}

// One shared buffer: the next failure overwrites it, and a success does not clear it.
const char* last_error() { return g_error; }

const char* video_driver()
{
  const char* d = SDL_GetCurrentVideoDriver();
  return d ? d : "";
}

} // namespace win
