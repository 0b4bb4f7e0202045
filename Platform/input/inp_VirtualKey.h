#pragma once
// Windows virtual-key codes for SDL keys: what the keyboard device and the key table speak.
#include <cstdint>

namespace inp {

enum : uint32_t {
  VkShift = 16,
  VkControl = 17,
  VkMenu = 18,  // Alt
  VkF10 = 121,
  // The sided modifiers the key table keeps; 16, 17 and 18 are held while either side is.
  VkLShift = 0xA0,
  VkRShift = 0xA1,
  VkLControl = 0xA2,
  VkRControl = 0xA3,
  VkLMenu = 0xA4,
  VkRMenu = 0xA5,
};

// Letters and digits follow the layout (the keycode), every other key its position (the scancode), as
// Windows does. The sides of Shift, Ctrl and Alt come out generic (16, 17, 18); 0 when the key has no
// virtual key.
uint32_t vk_from_key(int scancode, int keycode);
// The sided code of a modifier scancode (0xA0-0xA5), else 0.
uint32_t sided_vk(int scancode);

} // namespace inp
