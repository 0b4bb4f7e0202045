#pragma once
// SDL's joystick, game-controller and haptic subsystems: what stands in for the DirectInput system.
#include <cstdint>

namespace inp {

// False, with SDL's reason, when they cannot start (or a test refuses them).
bool start_pad_system(const char** reason);
void stop_pad_system();
bool pad_system_running();
// Tests: make the next starts fail.
void refuse_pad_system(bool on);

} // namespace inp
