#pragma once
// The keyboard as users read it: listeners for its events, and whether a key is held now.
#include <cstdint>

#include "Driver/input_InputDevice.h"

class Keyboard : public InputDevice<KeyboardListener> {
public:
  static constexpr uint32_t KeyStateSlots = 256;

  virtual ~Keyboard() = default;
  virtual bool initialize(uint32_t index) = 0;
  virtual bool uninitialize() = 0;
  virtual void set_double_press_interval(uint32_t ms) = 0;
  // The device's own test whether the key is held.
  virtual bool is_down(uint32_t vk) = 0;

  // The test game code uses: the key-state table when any of its slots is used (a key missing from it is
  // not pressed; only state 1 is), otherwise the device's is_down.
  static bool is_pressed(Keyboard* keyboard, uint32_t vk);

  // The key-state table: nothing in the input system writes it; simulated input may. False when full.
  bool set_key_state(uint32_t vk, uint32_t state);

protected:
  struct KeySlot {
    uint32_t key = 0;
    uint32_t state = 0;  // 0: slot empty
  };
  KeySlot _key_states[KeyStateSlots];
};
