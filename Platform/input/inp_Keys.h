#pragma once
// Which keys are held, by virtual key, learnt from key events. Pushed events never reach SDL's own
// keyboard state, so this table is what "is the key down now" reads.
#include <cstdint>

namespace inp {

void key_event(uint32_t vk, int scancode, bool down);
// 16, 17 and 18 are held while either side is.
bool key_down(uint32_t vk);
// Everything up, as after losing the keyboard.
void release_all_keys();

} // namespace inp
