/*
 * Holds one down flag per virtual key, set by key events and combined on reading for the two-sided
 * keys.
 */
#include "Platform/input/inp_Keys.h"

#include "Platform/input/inp_VirtualKey.h"

namespace inp {

namespace {
bool g_keys_down[256] = {};
}

void key_event(uint32_t vk, int scancode, bool down)
{
  // A sided key is stored only under its side, so releasing left Shift while right is held keeps
  // VkShift down.
  if (uint32_t sided = sided_vk(scancode)) g_keys_down[sided] = down;
  else if (vk && vk < 256) g_keys_down[vk] = down;
}

bool key_down(uint32_t vk)
{
  switch (vk) {
  case VkShift: return g_keys_down[VkLShift] || g_keys_down[VkRShift];
  case VkControl: return g_keys_down[VkLControl] || g_keys_down[VkRControl];
  case VkMenu: return g_keys_down[VkLMenu] || g_keys_down[VkRMenu];
  default: return vk < 256 && g_keys_down[vk];
  }
}

void release_all_keys()
{
  for (bool& k : g_keys_down) k = false;
}

} // namespace inp
