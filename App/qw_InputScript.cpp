/*
 * Turns a text of timed lines into a list of ScriptAction and plays that list into the program as
 * SDL input. The whole text is parsed before anything is played, and one bad line empties the
 * list. attach_pad has to run before the first update, because pad actions are dropped when no pad
 * is open. On each update before_update hands the due actions to run, which pushes key and mouse
 * events, sets the virtual pad, logs probes, requests a screenshot or quits. The pending
 * screenshot is file-wide state, shared by run, shot_waiting and the callback that clears it.
 */
#include "App/qw_InputScript.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "App/Game/qw_App.h"
#include "Core/core_AppShell.h"
#include "Core/dbg_Log.h"
#include "render-dx11/rhi_SceneQueue.h"

namespace qw {

namespace {

// One row of the key-name table; script_key_scancode compares the name without regard to case,
// after it has dropped a "VK_" prefix.
struct ScriptKeyName {
  const char* name;
  int32_t scancode;
};

// Holds just the names that no rule covers: single letters, digits and F1 to F12 are worked out
// before this table is searched. The names without a side stand for the left key, so SHIFT and
// LSHIFT give the same scancode.
constexpr ScriptKeyName ScriptKeyNames[] = {
  {"ESCAPE", SDL_SCANCODE_ESCAPE}, {"RETURN", SDL_SCANCODE_RETURN}, {"SPACE", SDL_SCANCODE_SPACE},
  {"TAB", SDL_SCANCODE_TAB},       {"BACK", SDL_SCANCODE_BACKSPACE}, {"LEFT", SDL_SCANCODE_LEFT},
  {"RIGHT", SDL_SCANCODE_RIGHT},   {"UP", SDL_SCANCODE_UP},          {"DOWN", SDL_SCANCODE_DOWN},
  {"SHIFT", SDL_SCANCODE_LSHIFT},  {"LSHIFT", SDL_SCANCODE_LSHIFT},  {"RSHIFT", SDL_SCANCODE_RSHIFT},
  {"CONTROL", SDL_SCANCODE_LCTRL}, {"LCONTROL", SDL_SCANCODE_LCTRL}, {"RCONTROL", SDL_SCANCODE_RCTRL},
  {"MENU", SDL_SCANCODE_LALT},     {"LMENU", SDL_SCANCODE_LALT},     {"RMENU", SDL_SCANCODE_RALT},
  {"PRIOR", SDL_SCANCODE_PAGEUP},  {"NEXT", SDL_SCANCODE_PAGEDOWN},  {"HOME", SDL_SCANCODE_HOME},
  {"END", SDL_SCANCODE_END},       {"INSERT", SDL_SCANCODE_INSERT},  {"DELETE", SDL_SCANCODE_DELETE},
};

// A label or file name: letters, digits, '_' and '-' only, so a screenshot cannot leave its folder.
bool script_name_ok(const char* s)
{
  size_t n = std::strlen(s);
  // The name must fit ScriptAction::text with its terminator, so 39 characters pass and 40 do not.
  // This keeps the later snprintf copies from cutting a name.
  if (n == 0 || n >= sizeof(ScriptAction::text)) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  }
  return true;
}

// Accepts a word only when strtod consumes all of it and the result is finite: "1.5" passes, while
// "1.5s", "inf" and "nan" fail. out is written on success alone.
bool script_number(const char* s, double& out)
{
  if (!s) return false;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  if (end == s || *end || !std::isfinite(v)) return false;
  out = v;
  return true;
}

} // namespace

int32_t script_key_scancode(const char* name)
{
  if (!strncasecmp(name, "VK_", 3)) name += 3;
  size_t n = std::strlen(name);
  if (n == 1) {
    char c = name[0];
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return SDL_SCANCODE_A + (c - 'A');
    if (c >= '1' && c <= '9') return SDL_SCANCODE_1 + (c - '1');
    // SDL numbers the digit keys 1 to 9 and then 0, so '0' cannot share the offset rule above: '0'
    // - '1' is -1 and would land on the scancode before SDL_SCANCODE_1.
    if (c == '0') return SDL_SCANCODE_0;
    return 0;
  }
  if ((name[0] == 'F' || name[0] == 'f') && n <= 3) {
    int f = std::atoi(name + 1);
    // strspn demands digits after the F, since atoi alone would read "F1x" as 1. For "F12" n is 3,
    // two digits are counted, and the result is SDL_SCANCODE_F1 + 11.
    if (f >= 1 && f <= 12 && std::strspn(name + 1, "0123456789") == n - 1) return SDL_SCANCODE_F1 + (f - 1);
  }
  for (const ScriptKeyName& k : ScriptKeyNames)
    if (!strcasecmp(k.name, name)) return k.scancode;
  return 0;
}

// Works line by line on a local copy, because strtok_r writes into what it splits. text needs no
// terminator, as size bounds every read, and a last line without a newline still counts. An empty
// text succeeds with no actions.
bool parse_input_script(const char* text, size_t size, const char* file, InputScript& out)
{
  out.actions.clear();
  uint32_t line_no = 0;
  double last_time = 0.0;
  size_t pos = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    ++line_no;
    char line[256];
    size_t len = end - pos;
    // Every rejection goes through here, so a failed parse never leaves the actions of the earlier
    // good lines behind to be played.
    auto fail = [&](const char* why) {
      Log::error("main", "%s:%u: %s\n", file, line_no, why);
      out.actions.clear();
      return false;
    };
    // The limit is 255 bytes for the raw line, with its comment and any carriage return included,
    // because it is checked before either is removed.
    if (len >= sizeof line) return fail("line too long");
    std::memcpy(line, text + pos, len);
    line[len] = 0;
    pos = end + 1;
    // The string functions below stop at a NUL, so without this test the rest of such a line would
    // be dropped without a word.
    if (std::memchr(line, 0, len)) return fail("a NUL byte in the line");
    if (char* hash = std::strchr(line, '#')) *hash = 0;

    char* words[6];
    int count = 0;
    char* save = nullptr;
    // The carriage return counts as a separator, so files with Windows line ends parse the same;
    // otherwise it would stick to the last word.
    for (char* w = strtok_r(line, " \t\r", &save); w; w = strtok_r(nullptr, " \t\r", &save)) {
      if (count == 6) return fail("too many words");
      words[count++] = w;
    }
    if (count == 0) continue;

    double t = 0.0;
    if (!script_number(words[0], t) || t < 0.0 || t > 1.0e6) return fail("the time is not a number of seconds");
    // before_update stops at the first action that is not yet due, so the list has to be in time
    // order. Equal times are allowed and run in file order.
    if (t < last_time) return fail("the time goes back");
    last_time = t;
    if (count < 2) return fail("no action");

    ScriptAction a;
    // Rounds to the nearest millisecond: 0.0166 s becomes 17. The upper bound of 1.0e6 s gives
    // 1,000,000,000 ms, which fits 32 bits.
    a.time_ms = uint32_t(std::lround(t * 1000.0));
    a.line = line_no;
    const char* verb = words[1];
    int args = count - 2;
    if (!std::strcmp(verb, "key") || !std::strcmp(verb, "pad")) {
      bool key = verb[0] == 'k';
      if (args != 2) return fail(key ? "expected: key down|up NAME" : "expected: pad down|up BUTTON");
      bool down = !std::strcmp(words[2], "down");
      if (!down && std::strcmp(words[2], "up")) return fail("expected down or up");
      if (key) {
        a.op = down ? ScriptOp::KeyDown : ScriptOp::KeyUp;
        a.code = script_key_scancode(words[3]);
        // Zero is SDL's unknown scancode, so it can serve as the failure value here without hiding
        // a real key.
        if (!a.code) return fail("unknown key name");
      } else {
        a.op = down ? ScriptOp::PadDown : ScriptOp::PadUp;
        a.code = SDL_GameControllerGetButtonFromString(words[3]);
        if (a.code == SDL_CONTROLLER_BUTTON_INVALID) return fail("unknown pad button");
      }
    } else if (!std::strcmp(verb, "axis")) {
      if (args != 2) return fail("expected: axis NAME VALUE");
      a.op = ScriptOp::Axis;
      a.code = SDL_GameControllerGetAxisFromString(words[2]);
      if (a.code == SDL_CONTROLLER_AXIS_INVALID) return fail("unknown pad axis");
      double v = 0.0;
      if (!script_number(words[3], v) || v < -1.0 || v > 1.0) return fail("the axis value is not in -1..1");
      a.value = float(v);
    } else if (!std::strcmp(verb, "probe") || !std::strcmp(verb, "shot")) {
      bool probe = verb[0] == 'p';
      if (args != 1) return fail(probe ? "expected: probe LABEL" : "expected: shot NAME");
      if (!script_name_ok(words[2])) return fail("names are letters, digits, '_' and '-', under 40 characters");
      a.op = probe ? ScriptOp::Probe : ScriptOp::Shot;
      std::snprintf(a.text, sizeof a.text, "%s", words[2]);
    } else if (!std::strcmp(verb, "draw_every")) {
      double n = 0.0;
      if (args != 1 || !script_number(words[2], n) || n < 1.0 || n > 1000.0 || n != std::floor(n))
        return fail("expected: draw_every N (a whole number 1..1000)");
      a.op = ScriptOp::DrawEvery;
      a.code = int32_t(n);
    } else if (!std::strcmp(verb, "mouse")) {
      if (args == 3 && !std::strcmp(words[2], "move")) {
        double x = 0.0, y = 0.0;
        if (!script_number(words[3], x) || !script_number(words[4], y) || x < 0.0 || y < 0.0 || x > 16384.0 ||
            y > 16384.0 || x != std::floor(x) || y != std::floor(y))
          return fail("expected: mouse move X Y (whole window pixels, 0..16384)");
        a.op = ScriptOp::MouseMove;
        a.code = int32_t(x);
        // The pointer's y travels in the float field because code already holds x. Whole numbers
        // up to 16384 are exact in a float, so run gets the same pixel back.
        a.value = float(y);
      } else if (args == 2 && (!std::strcmp(words[2], "down") || !std::strcmp(words[2], "up"))) {
        a.op = words[2][0] == 'd' ? ScriptOp::MouseDown : ScriptOp::MouseUp;
        if (!std::strcmp(words[3], "left")) a.code = SDL_BUTTON_LEFT;
        else if (!std::strcmp(words[3], "right")) a.code = SDL_BUTTON_RIGHT;
        else if (!std::strcmp(words[3], "middle")) a.code = SDL_BUTTON_MIDDLE;
        else return fail("expected a mouse button: left, right or middle");
      } else {
        return fail("expected: mouse move X Y, or mouse down|up BUTTON");
      }
    } else if (!std::strcmp(verb, "quit")) {
      if (args != 0) return fail("expected: quit");
      a.op = ScriptOp::Quit;
    } else {
      return fail("unknown action");
    }
    out.actions.add(1, &a);
  }
  return true;
}

// When the file cannot be opened or is too large, out keeps its former content; a parse error
// empties it.
bool load_input_script(const char* path, InputScript& out)
{
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    Log::error("main", "%s: cannot be read\n", path);
    return false;
  }
  constexpr size_t MaxScript = 1 << 20;
  Array<char> text;
  text.resize(MaxScript);
  size_t n = std::fread(text.begin(), 1, MaxScript, f);
  // A full buffer alone does not prove the file is too long. Reading one more byte tells a file of
  // exactly 1 MiB, which is accepted, from a longer one.
  bool too_big = n == MaxScript && std::fgetc(f) != EOF;
  std::fclose(f);
  if (too_big) {
    Log::error("main", "%s: larger than 1 MiB\n", path);
    return false;
  }
  return parse_input_script(text.begin(), n, path, out);
}

// g_probe_source is defined with the mission (library qw_game), which sets it while it flies.

namespace {

// The screenshot callback carries no context: the one pending name waits here.
char g_script_shot_name[sizeof(ScriptAction::text) + 4];
// The device serves one request at the next present; until then a second one must wait its turn.
bool g_script_shot_pending = false;

void write_script_shot(uint32_t width, uint32_t height, const void* pixels)
{
  g_script_shot_pending = false;
  App::write_screenshot(g_script_shot_name, width, height, pixels);
}

// Named once so that the SDL_InitSubSystem in attach_pad and the SDL_QuitSubSystem in the
// destructor count the same subsystems up and down.
constexpr Uint32 ScriptPadSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

SDL_Joystick* attach_script_pad()
{
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.vendor_id = 0x054C;
  d.product_id = 0x05C4;
  // Sets one bit for each button, and the next line does so for each axis: 6 axes give 0x3F. With
  // the full set present, run can pass the parsed controller codes on as button and axis indexes.
  d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  d.name = "script pad";
  const int index = SDL_JoystickAttachVirtualEx(&d);
  SDL_Joystick* j = index < 0 ? nullptr : SDL_JoystickOpen(index);
  if (!j) Log::error("main", "the script's virtual pad could not be attached: %s\n", SDL_GetError());
  return j;
}

} // namespace

ScriptPlayer::~ScriptPlayer()
{
  if (_pad) {
    SDL_Joystick* j = static_cast<SDL_Joystick*>(_pad);
    // The instance id is read before the close, after which j is no longer valid. It finds the pad
    // again below, since device indexes shift as devices come and go.
    SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    for (int i = SDL_NumJoysticks(); i-- > 0;)
      if (SDL_JoystickIsVirtual(i) && SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
  }
  if (_pad_system) SDL_QuitSubSystem(ScriptPadSubsystems);
}

void ScriptPlayer::attach_pad()
{
  if (_pad_system) return;
  bool uses_pad = false;
  for (const ScriptAction& a : _script.actions)
    uses_pad = uses_pad || a.op == ScriptOp::PadDown || a.op == ScriptOp::PadUp || a.op == ScriptOp::Axis;
  if (!uses_pad) return;
  // A reference of our own on the joystick subsystem keeps the pad valid past the input system's end.
  if (SDL_InitSubSystem(ScriptPadSubsystems) != 0) {
    Log::error("main", "the script's virtual pad could not be attached: %s\n", SDL_GetError());
    return;
  }
  // Set before the pad is attached, so the destructor gives the subsystem reference back even when
  // attaching fails and _pad stays null.
  _pad_system = true;
  _pad = attach_script_pad();
}

// Time advances after the actions have run, so those at 0 s run in the first update. With updates
// of 16 ms an action at 50 ms misses the one that starts at 48 and runs in the one at 64, never
// early.
void ScriptPlayer::before_update(AppShell& app, uint32_t ms)
{
  while (_next < _script.actions.count() && _script.actions[_next].time_ms <= _time_ms)
    run(app, _script.actions[_next++]);
  _time_ms += ms;
}

// Reading clears the request, so each change of period is reported once. Of several draw_every
// actions run between two calls the last one wins.
uint32_t ScriptPlayer::take_draw_every()
{
  const uint32_t n = _draw_every;
  _draw_every = 0;
  return n;
}

bool ScriptPlayer::shot_waiting() const { return g_script_shot_pending; }

// Logged times are the start of the current update, which may be later than the time written in
// the script.
void ScriptPlayer::run(AppShell& app, const ScriptAction& a)
{
  switch (a.op) {
  case ScriptOp::KeyDown:
  case ScriptOp::KeyUp: {
    SDL_Event e{};
    e.type = a.op == ScriptOp::KeyDown ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = a.op == ScriptOp::KeyDown ? SDL_PRESSED : SDL_RELEASED;
    e.key.windowID = SDL_GetWindowID(SDL_GetKeyboardFocus());
    e.key.keysym.scancode = SDL_Scancode(a.code);
    e.key.keysym.sym = SDL_GetKeyFromScancode(SDL_Scancode(a.code));
    SDL_PushEvent(&e);
    break;
  }
  case ScriptOp::PadDown:
  case ScriptOp::PadUp:
  case ScriptOp::Axis: {
    SDL_Joystick* j = static_cast<SDL_Joystick*>(_pad);
    // Without a pad, because attaching failed or attach_pad was not called, pad actions do nothing
    // and the rest of the script plays on.
    if (!j) break;
    if (a.op == ScriptOp::Axis)
      SDL_JoystickSetVirtualAxis(j, a.code, int16_t(std::lround(double(a.value) * 32767.0)));
    else SDL_JoystickSetVirtualButton(j, a.code, a.op == ScriptOp::PadDown ? SDL_PRESSED : SDL_RELEASED);
    break;
  }
  case ScriptOp::Probe: {
    ProbeValues v;
    if (g_probe_source && g_probe_source(v))
      Log::note("main", "probe %s t=%.3f fuel=%d/%d score=%d mult=%d chain=%u dist=%d zone=%u\n", a.text,
                double(_time_ms) / 1000.0, v.fuel, v.fuel_max, v.score, v.mult, v.chain, v.dist, v.zone);
    else Log::warning("main", "probe %s t=%.3f: no mission is flying\n", a.text, double(_time_ms) / 1000.0);
    break;
  }
  case ScriptOp::Shot:
    if (g_script_shot_pending) {
      // No frame was presented since the last request: this shot is skipped, the run's checks see it missing.
      Log::warning("main", "shot %s at t=%.3f skipped: \"%s\" still waits for a drawn frame\n", a.text,
                   double(_time_ms) / 1000.0, g_script_shot_name);
      break;
    }
    // The buffer is four characters larger than the action's text, so a 39-character name, ".png"
    // and the terminator fill its 44 bytes exactly.
    std::snprintf(g_script_shot_name, sizeof g_script_shot_name, "%s.png", a.text);
    g_script_shot_pending = true;
    rhi::request_screenshot(&write_script_shot);
    break;
  case ScriptOp::DrawEvery:
    Log::note("main", "a draw every %d updates from t=%.3f\n", a.code, double(_time_ms) / 1000.0);
    _draw_every = uint32_t(a.code);
    break;
  case ScriptOp::MouseMove: {
    // Pushed as the window system would send it: the position, and the way from the last one.
    SDL_Window* w = SDL_GetMouseFocus() ? SDL_GetMouseFocus() : SDL_GetKeyboardFocus();
    const int32_t x = a.code, y = int32_t(a.value);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = w ? SDL_GetWindowID(w) : 0;
    e.motion.state = _mouse_buttons;
    e.motion.x = x;
    e.motion.y = y;
    // The first move has no earlier position and reports no motion. After that, going from 240,135
    // to 250,130 gives 10 and -5.
    e.motion.xrel = _mouse_x < 0 ? 0 : x - _mouse_x;
    e.motion.yrel = _mouse_y < 0 ? 0 : y - _mouse_y;
    _mouse_x = x;
    _mouse_y = y;
    SDL_PushEvent(&e);
    break;
  }
  case ScriptOp::MouseDown:
  case ScriptOp::MouseUp: {
    SDL_Window* w = SDL_GetMouseFocus() ? SDL_GetMouseFocus() : SDL_GetKeyboardFocus();
    const bool down = a.op == ScriptOp::MouseDown;
    // SDL_BUTTON turns the button number into its mask bit. The mask is kept between actions so
    // that later motion events report the buttons still held, as in a drag.
    const uint32_t bit = SDL_BUTTON(uint32_t(a.code));
    _mouse_buttons = down ? _mouse_buttons | bit : _mouse_buttons & ~bit;
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = w ? SDL_GetWindowID(w) : 0;
    e.button.button = uint8_t(a.code);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    // A click before any move goes to 0,0, so the -1 that marks an unset position does not reach
    // the event.
    e.button.x = _mouse_x < 0 ? 0 : _mouse_x;
    e.button.y = _mouse_y < 0 ? 0 : _mouse_y;
    SDL_PushEvent(&e);
    break;
  }
  case ScriptOp::Quit:
    Log::note("main", "script quits at t=%.3f\n", double(_time_ms) / 1000.0);
    // The loop in before_update does not stop here: actions after this one that are already due
    // still run in the same update.
    app.quit();
    break;
  }
}

} // namespace qw
