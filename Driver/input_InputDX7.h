#pragma once
// The pad system as the input system starts and stops it. The device lists it keeps for the DirectInput
// gamepads stay empty: nothing in the program creates those pads.
#include <cstdint>

class InputDX7 {
public:
  // False, with an error on channel "InputDX7", when the pad subsystems cannot start.
  static bool create();
  static void destroy();
  static bool available();
  static void release_devices();
};
