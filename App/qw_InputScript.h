#pragma once
// A scripted input file for headless runs: one action a line at a game time in seconds, e.g.
//   0.50 key down SPACE      1.0 pad down start      1.2 axis leftx -0.75
//   2.00 probe course_end    3.0 shot arcade_flight  9.0 quit
// "#" starts a comment. Times never go back. Key names are virtual-key names (an optional "VK_"
// prefix), pad buttons and axes SDL's game-controller names.
#include <cstddef>
#include <cstdint>

#include "Core/core_Array.h"

namespace qw {

enum class ScriptOp : uint8_t { KeyDown, KeyUp, PadDown, PadUp, Axis, Probe, Shot, Quit };

struct ScriptAction {
  uint32_t time_ms = 0;
  ScriptOp op = ScriptOp::Quit;
  int32_t code = 0;      // SDL scancode, pad button or pad axis
  float value = 0.0f;    // axis value, -1..1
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

} // namespace qw
