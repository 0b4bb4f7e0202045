#pragma once
// The button map of DirectInput-shaped controllers that have no built-in map: one process-wide table of
// the device button of each virtual button, filled from the configuration's "gamepad_button_map".
#include <cstdint>

class DataNode;

constexpr uint32_t GamepadButtonNone = 1111;

// Each child "button" with a text "vb" (a virtual button name, any case) and a number "id" maps one
// virtual button; a later node for the same button wins. A null node changes nothing.
void load_gamepad_button_map(const DataNode* node);
// The configured device button of a virtual button; GamepadButtonNone when unmapped or out of range.
uint32_t configured_gamepad_button(uint32_t vb);
void reset_gamepad_button_map();
