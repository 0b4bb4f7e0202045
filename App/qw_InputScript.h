#pragma once
// A scripted input file for headless runs: one action a line at a game time in seconds, e.g.
//   0.50 key down SPACE      1.0 pad down start      1.2 axis leftx -0.75
//   2.00 probe course_end    3.0 shot arcade_flight  9.0 quit
//   4.00 draw_every 30 (fixed-step runs: from now on a draw every 30 updates, or when a shot waits)
//   5.00 mouse move 240 135   5.1 mouse down left   5.2 mouse up left (window pixels; left, right, middle)
// "#" starts a comment. Times never go back. Key names are virtual-key names (an optional "VK_"
// prefix), pad buttons and axes SDL's game-controller names.
#include <cstddef>
#include <cstdint>

#include "App/Game/qw_MissionProbe.h"
#include "Core/core_Array.h"

class AppShell;

namespace qw {

enum class ScriptOp : uint8_t { KeyDown, KeyUp, PadDown, PadUp, Axis, Probe, Shot, DrawEvery, Quit, MouseMove, MouseDown, MouseUp };

struct ScriptAction {
  uint32_t time_ms = 0;
  ScriptOp op = ScriptOp::Quit;
  int32_t code = 0;      // SDL scancode, pad button, pad axis, draw period, mouse button or pointer x
  float value = 0.0f;    // axis value, -1..1, or pointer y
  uint32_t line = 0;     // 1-based, for messages
  char text[40] = {};    // probe label or screenshot name
};

struct InputScript {
  Array<ScriptAction> actions;
};

// The SDL scancode of a virtual-key name, 0 when unknown.
int32_t script_key_scancode(const char* name);
// Parses the whole text; on a bad line logs "FILE:LINE: why" and returns false.
bool parse_input_script(const char* text, size_t size, const char* file, InputScript& out);
// Reads and parses the file; false with an error line when it cannot be read or a line is bad.
bool load_input_script(const char* path, InputScript& out);


// Plays a script into the running program: at the start of each update, the actions that are due are
// pushed through SDL (keys as key events, pad input on a virtual pad), so the real input path runs.
class ScriptPlayer {
public:
  explicit ScriptPlayer(InputScript& script) : _script(script) {}
  ~ScriptPlayer();
  ScriptPlayer(const ScriptPlayer&) = delete;
  ScriptPlayer& operator=(const ScriptPlayer&) = delete;

  // Attaches the virtual pad when the script uses one. Called before the engine starts: the input
  // system counts its pads once, at its start.
  void attach_pad();
  // Runs the actions due at the update's start, then counts the update's span.
  void before_update(AppShell& app, uint32_t ms);
  uint32_t time_ms() const { return _time_ms; }
  // The draw period a "draw_every" action asked for since the last call, 0 when none.
  uint32_t take_draw_every();
  // A shot waits for a drawn frame.
  bool shot_waiting() const;
  bool finished() const { return _next >= _script.actions.count(); }

private:
  void run(AppShell& app, const ScriptAction& a);

  InputScript& _script;
  uint32_t _next = 0;
  uint32_t _time_ms = 0;
  uint32_t _draw_every = 0;
  void* _pad = nullptr;  // SDL_Joystick
  int32_t _mouse_x = -1, _mouse_y = -1;  // where the script's pointer is, -1 before its first move
  uint32_t _mouse_buttons = 0;           // SDL button mask held by the script
  bool _pad_system = false;
};

} // namespace qw
