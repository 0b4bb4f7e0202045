/*
 * Answers whether a key is held from a table of key states that, while any slot is used, overrides
 * what the device reports.
 */
#include "Driver/input_Keyboard.h"

bool Keyboard::table_in_use() const
{
  for (const KeySlot& s : _key_states)
    if (s.state != 0) return true;
  return false;
}

bool Keyboard::is_pressed(Keyboard* keyboard, uint32_t vk)
{
  return keyboard->table_in_use() ? keyboard->table_state(vk) : keyboard->is_down(vk);
}

bool Keyboard::is_held(uint32_t vk, bool device_held) const { return table_in_use() ? table_state(vk) : device_held; }

bool Keyboard::table_state(uint32_t vk) const
{
  // Probing starts at vk % 256 and passes over empty slots instead of stopping, so an entry stays
  // reachable after a slot before it was emptied with state 0.
  const uint32_t start = vk % KeyStateSlots;
  for (uint32_t n = 0; n < KeyStateSlots; ++n) {
    const KeySlot& s = _key_states[(start + n) % KeyStateSlots];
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
  // State 0 for a key without a slot stores nothing and still succeeds.
  if (state != 0) *free_slot = {vk, state};
  return true;
}
