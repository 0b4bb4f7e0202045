#pragma once
// A virtual SDL pad with every controller axis and button, as tests and benchmarks attach to drive the
// gamepad path through SDL's own joystick code. Header only: benchmarks use it without the test library.
#include <SDL.h>

#include <cstdint>

namespace support {

// The opened joystick, or nullptr (SDL_GetError says why). The default ids are a profile the input
// module knows.
inline SDL_Joystick* attach_virtual_pad(uint16_t vendor = 0x054C, uint16_t product = 0x05C4)
{
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  d.vendor_id = vendor;
  d.product_id = product;
  d.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
  d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  d.name = "virtual pad";
  const int index = SDL_JoystickAttachVirtualEx(&d);
  return index < 0 ? nullptr : SDL_JoystickOpen(index);
}

// Detaches every virtual pad still attached, newest first.
inline void detach_virtual_pads()
{
  for (int i = SDL_NumJoysticks(); i-- > 0;)
    if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
}

} // namespace support
