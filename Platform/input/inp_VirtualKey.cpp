/*
 * Turns an SDL scancode and keycode into a virtual-key code by a chain of rules where the first
 * match wins: the layout's letters and digits, the function keys, letters and digits by position,
 * then a table. No state is kept, and a second lookup tells left modifiers from right ones.
 */
#include "Platform/input/inp_VirtualKey.h"

#include <SDL.h>

namespace inp {

namespace {

struct ScanVk {
  SDL_Scancode scancode;
  uint8_t vk;
};

// Keys that stay where they are whatever the layout says.
constexpr ScanVk ScanVks[] = {
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_LSHIFT, VkShift},
    {SDL_SCANCODE_RSHIFT, VkShift},
    {SDL_SCANCODE_LCTRL, VkControl},
    {SDL_SCANCODE_RCTRL, VkControl},
    {SDL_SCANCODE_LALT, VkMenu},
    {SDL_SCANCODE_RALT, VkMenu},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_LGUI, 0x5B},
    {SDL_SCANCODE_RGUI, 0x5C},
    {SDL_SCANCODE_APPLICATION, 0x5D},
    {SDL_SCANCODE_KP_0, 0x60},
    {SDL_SCANCODE_KP_1, 0x61},
    {SDL_SCANCODE_KP_2, 0x62},
    {SDL_SCANCODE_KP_3, 0x63},
    {SDL_SCANCODE_KP_4, 0x64},
    {SDL_SCANCODE_KP_5, 0x65},
    {SDL_SCANCODE_KP_6, 0x66},
    {SDL_SCANCODE_KP_7, 0x67},
    {SDL_SCANCODE_KP_8, 0x68},
    {SDL_SCANCODE_KP_9, 0x69},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A},
    {SDL_SCANCODE_KP_PLUS, 0x6B},
    {SDL_SCANCODE_KP_MINUS, 0x6D},
    {SDL_SCANCODE_KP_PERIOD, 0x6E},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90},
    {SDL_SCANCODE_SCROLLLOCK, 0x91},
    {SDL_SCANCODE_SEMICOLON, 0xBA},
    {SDL_SCANCODE_EQUALS, 0xBB},
    {SDL_SCANCODE_COMMA, 0xBC},
    {SDL_SCANCODE_MINUS, 0xBD},
    {SDL_SCANCODE_PERIOD, 0xBE},
    {SDL_SCANCODE_SLASH, 0xBF},
    {SDL_SCANCODE_GRAVE, 0xC0},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB},
    {SDL_SCANCODE_BACKSLASH, 0xDC},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD},
    {SDL_SCANCODE_APOSTROPHE, 0xDE},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2},
};

} // namespace

uint32_t vk_from_key(int scancode, int keycode)
{
  // Must come before the position tests. On a French layout the key in the Q position has keycode
  // SDLK_a and gives 'A' here; by its position it would give 'Q'.
  if (keycode >= SDLK_a && keycode <= SDLK_z) return uint32_t('A' + (keycode - SDLK_a));
  // Keypad digits have keycodes of their own outside this range, so they fall through to the table
  // and give 0x60 to 0x69.
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return uint32_t('0' + (keycode - SDLK_0));
  // F1-F24 (the scancodes of F13 on are not contiguous with F12).
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 0x70u + uint32_t(scancode - SDL_SCANCODE_F1);
  // F12 ends the first range at 0x7B and F13 carries on at 0x7C, so F15 gives 0x7E.
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return 0x7Cu + uint32_t(scancode - SDL_SCANCODE_F13);
  // On layouts where the letter and digit keys carry other symbols they still name their position.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return uint32_t('A' + (scancode - SDL_SCANCODE_A));
  // SDL numbers the digit row 1 to 9 and then 0, so zero needs its own test below. A French top
  // row key whose keycode is '&' arrives here and gives '1'.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    return uint32_t('1' + (scancode - SDL_SCANCODE_1));
  if (scancode == SDL_SCANCODE_0) return '0';
  for (const ScanVk& s : ScanVks)
    if (s.scancode == scancode) return s.vk;
  return 0;
}

// Complements vk_from_key, which folds both sides into one code: right Ctrl gives 17 there and
// 0xA3 here. A key table needs both, since the generic code alone cannot tell which side was
// released.
uint32_t sided_vk(int scancode)
{
  switch (scancode) {
  case SDL_SCANCODE_LSHIFT: return VkLShift;
  case SDL_SCANCODE_RSHIFT: return VkRShift;
  case SDL_SCANCODE_LCTRL: return VkLControl;
  case SDL_SCANCODE_RCTRL: return VkRControl;
  case SDL_SCANCODE_LALT: return VkLMenu;
  case SDL_SCANCODE_RALT: return VkRMenu;
  default: return 0;
  }
}

} // namespace inp
