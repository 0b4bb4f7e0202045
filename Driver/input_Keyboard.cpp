#include "Driver/input_Keyboard.h"

bool Keyboard::is_pressed(Keyboard* keyboard, uint32_t vk)
{
  bool any = false;
  for (const KeySlot& s : keyboard->_key_states) any |= s.state != 0;
  if (!any) return keyboard->is_down(vk);
  const uint32_t start = vk % KeyStateSlots;
  for (uint32_t n = 0; n < KeyStateSlots; ++n) {
    const KeySlot& s = keyboard->_key_states[(start + n) % KeyStateSlots];
    if (s.state != 0 && s.key == vk) return s.state == 1;
  }
  return false;
}

bool Keyboard::set_key_state(uint32_t vk, uint32_t state)
{
  const uint32_t start = vk % KeyStateSlots;
  KeySlot* free_slot = nullptr;
  for (uint32_t n = 0; n < KeyStateSlots; ++n) {
    KeySlot& s = _key_states[(start + n) % KeyStateSlots];
    if (s.state != 0 && s.key == vk) {
      s.state = state;
      return true;
    }
    if (s.state == 0 && !free_slot) free_slot = &s;
  }
  if (!free_slot) return false;
  if (state != 0) *free_slot = {vk, state};
  return true;
}
