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

  // A key that went down since the last update counts as held through the next update, even when it
  // was released before: a tap between two updates is not lost to code that reads the state then.
  // The device notes its downs; the input system's update turns them into what this update sees.
  void note_key_down(uint32_t vk)
  {
    if (vk < TapBits) _tap_pending[vk / 32] |= 1u << (vk % 32);
  }
  void latch_taps()
  {
    for (uint32_t i = 0; i < TapBits / 32; ++i) _tap_latched[i] = _tap_pending[i], _tap_pending[i] = 0;
  }
  bool tapped(uint32_t vk) const { return vk < TapBits && (_tap_latched[vk / 32] >> (vk % 32) & 1u); }

protected:
  // is_pressed without the taps: the table when it is used, else what the device holds now.
  bool is_held(uint32_t vk, bool device_held) const;
  bool table_in_use() const;
  bool table_state(uint32_t vk) const;

  static constexpr uint32_t TapBits = 256;
  uint32_t _tap_pending[TapBits / 32] = {};
  uint32_t _tap_latched[TapBits / 32] = {};

  struct KeySlot {
    uint32_t key = 0;
    uint32_t state = 0;  // 0: slot empty
  };
  KeySlot _key_states[KeyStateSlots];
};
