#pragma once
// The pad system of the process (SDL's joystick, controller and haptic subsystems standing in for the
// DirectInput object), the lists of DirectInput-shaped controllers that the gamepad classes open, and the
// texts of the result codes every DirectInput-shaped user writes into its messages.
#include <cstdint>

namespace inp {
class DiDevice;
}

class InputDX7 {
public:
  // Once: true at once when it is up; false, with the reason, when the subsystems cannot start.
  static bool create();
  static bool destroy();
  static bool available();

  // The description of a result code; an unknown code is formatted into a shared buffer, overwritten by
  // the next unknown one.
  static const char* error_text(uint32_t result);

  // The controllers the gamepad classes open by number; nothing in the program fills these lists.
  static uint32_t gamepad_count();
  static uint32_t simple_gamepad_count();
  static inp::DiDevice* gamepad_device(uint32_t index);
  static inp::DiDevice* simple_gamepad_device(uint32_t index);
  // Lists SDL's joystick of that instance id; false, with the reason logged, when it cannot be opened.
  static bool add_gamepad_device(int32_t joystick_instance);
  static bool add_simple_gamepad_device(int32_t joystick_instance);
  // Empties both lists (after release_devices only null entries remain).
  static void clear_device_lists();
  // Lets go of every listed device; the lists keep their lengths.
  static void release_devices();
};
