#pragma once
// The program's window and its message queue over SDL2. SDL events become the few window messages the
// engine's window procedure handles, so the frame loop and the procedure read like a message-driven
// program; timers arrive through the same queue.
#include <cstdint>

#include "Platform/input/inp_Hid.h"
#include "Platform/input/inp_Touch.h"

struct SDL_Window;

namespace win {

enum class Style : uint8_t {
  Windowed,    // title bar and borders, resizable
  Borderless,  // a plain rectangle of the given size
  Fullscreen,  // the desktop's resolution
};

enum class MsgType : uint8_t {
  Create,
  Timer,
  Activate,    // active: gained (true) or lost (false) input focus at application level
  SetFocus,
  KillFocus,
  Size,        // width, height of the client area
  Paint,
  KeyDown,     // key: SDL scancode; vk: virtual key; repeat (and bit 30 of key_flags) for auto-repeat
  KeyUp,
  Char,        // ch: one Unicode code point of typed text
  MouseMove,   // x, y in the client area; dx, dy moved; buttons held; mouse_id
  MouseDown,   // button 1 left, 2 middle, 3 right; buttons held after it
  MouseUp,
  MouseWheel,  // y: wheel steps and wheel: 120 a step, positive away from the user
  Touch,       // touch: a batch of finger inputs
  Input,       // raw: one report of a mouse, whatever the cursor does; or hid: a game controller's
  Close,       // the user asked to close; the procedure decides
  Destroy,
  Quit,        // code: what post_quit was given
};

// Buttons held, as mouse messages carry them.
enum : uint32_t { MouseLeft = 0x01, MouseRight = 0x02, MouseMiddle = 0x10 };
// key_flags: set when the key was already down.
constexpr uint32_t KeyRepeatBit = 1u << 30;

// A raw mouse report: movement (relative counts, or an absolute position with RawMoveAbsolute), button
// transitions and the wheel.
enum : uint32_t { RawMoveAbsolute = 0x01, RawAttributesChanged = 0x04 };
enum : uint32_t {
  RawLeftDown = 0x001,
  RawLeftUp = 0x002,
  RawRightDown = 0x004,
  RawRightUp = 0x008,
  RawMiddleDown = 0x010,
  RawMiddleUp = 0x020,
  RawWheel = 0x400,
};
struct RawMouse {
  uint32_t device = 0;  // SDL's mouse id
  uint32_t flags = 0;
  uint32_t button_flags = 0;
  int32_t wheel = 0;    // 120 a step, with RawWheel
  int32_t last_x = 0, last_y = 0;
};

struct Msg {
  MsgType type = MsgType::Paint;
  uint32_t timer_id = 0;
  uint32_t key = 0;
  uint32_t ch = 0;
  uint32_t button = 0;
  uint32_t modifiers = 0;  // SDL key modifier bits
  uint32_t vk = 0;
  uint32_t key_flags = 0;
  uint32_t buttons = 0;
  uint32_t mouse_id = 0;   // SDL_TOUCH_MOUSEID when a touch made it
  int32_t dx = 0, dy = 0;
  int32_t wheel = 0;
  const inp::TouchBatch* touch = nullptr;
  const RawMouse* raw = nullptr;
  const inp::HidReport* hid = nullptr;  // Input from a game controller
  int32_t x = 0, y = 0;
  uint32_t width = 0, height = 0;
  int32_t code = 0;
  bool active = false;
  bool repeat = false;
};

class Window;
using WndProc = void (*)(void* user, Window& window, const Msg& msg);

class Window {
public:
  Window() = default;
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the window (hidden until show) and sends Create to the procedure. With gl set, the window
  // can carry an OpenGL context. False, with SDL's reason in last_error(), when it cannot be made.
  bool create(const char* title, uint32_t width, uint32_t height, Style style, WndProc proc, void* user,
              bool gl = true);
  // Sends Destroy and closes the window; its timers stop.
  void destroy();
  bool is_open() const { return _window != nullptr; }

  void show();
  void set_title(const char* title);
  void client_size(uint32_t* width, uint32_t* height) const;
  void set_client_size(uint32_t width, uint32_t height);
  void set_position(int32_t x, int32_t y);
  void show_cursor(bool on);
  SDL_Window* sdl_window() const { return _window; }
  uint32_t id() const { return _id; }

  // A repeating timer: a Timer message with the id every period (at least 1 ms); setting an id again
  // replaces it.
  bool set_timer(uint32_t timer_id, uint32_t period_ms);
  void kill_timer(uint32_t timer_id);

  // Sends a message to this window's procedure now.
  void send(const Msg& msg);

private:
  static constexpr uint32_t MaxTimers = 16;
  struct Timer {
    uint32_t id = 0;
    int sdl_id = 0;
  };

  SDL_Window* _window = nullptr;
  uint32_t _id = 0;
  WndProc _proc = nullptr;
  void* _user = nullptr;
  Timer _timers[MaxTimers];
};

// Takes every waiting event and sends its messages to the windows' procedures. Returns false, with the
// Quit message already delivered (to every window) and *quit_code set, once post_quit was called.
bool pump_messages(int32_t* quit_code = nullptr);
// Waits up to timeout_ms for an event, then pumps; for an idle program.
bool wait_messages(uint32_t timeout_ms, int32_t* quit_code = nullptr);
void post_quit(int32_t code);
// Whether an end of the program is waiting in the queue (a signal, a closed window, post_quit), without
// taking it out.
bool quit_pending();
// The system's error dialog over the program's windows; false when there is no display to show it on.
bool show_error_box(const char* title, const char* text);

// Takes at most one waiting event and sends its messages, for a loop that does work between messages.
enum class Peek : uint8_t { None, Dispatched, Quit };
Peek peek_message(int32_t* quit_code = nullptr);

// How the game's window is shown: full screen on the desktop, or a client area of width x height at
// (0, 0) with a caption; kept above other windows when topmost.
struct DisplayMode {
  bool desktop_fullscreen = false;
  uint32_t width = 1280, height = 720;
  bool topmost = false;
};
// Applies the mode to an open SDL window (the render device's back buffer follows its resize event).
bool apply_display_mode(SDL_Window* window, const DisplayMode& mode);

// The primary display's desktop size; false when there is no video.
bool desktop_size(uint32_t* width, uint32_t* height);

// Why the last create failed.
const char* last_error();
// The video driver SDL runs on ("x11", "offscreen", ...); empty before the first window.
const char* video_driver();

} // namespace win
