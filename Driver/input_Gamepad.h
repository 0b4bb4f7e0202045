#pragma once
// What every gamepad offers: the device buttons held, two sticks in [-1, 1], the d-pad, virtual buttons
// named after a PlayStation pad, listener events, a stick reader with a dead zone, and vibration.
#include <cstdint>

#include "Core/core_AppServices.h"
#include "Core/core_Vector.h"
#include "Driver/input_InputDevice.h"

class ForceFeedbackEffect;

class GamepadForceFeedback {
public:
  virtual ~GamepadForceFeedback() = default;
  virtual bool initialize_force_feedback() { return false; }
  virtual bool uninitialize_force_feedback() { return false; }
  virtual ForceFeedbackEffect* create_effect(uint32_t kind)
  {
    (void)kind;
    return nullptr;
  }
};

class Gamepad : public InputDevice<GamepadListener>, public GamepadForceFeedback, public RawGamepad {
public:
  enum VirtualButton : uint32_t {
    vb_PS_Cross, vb_PS_Square, vb_PS_Triangle, vb_PS_Circle, vb_PS_L1, vb_PS_R1, vb_PS_Left, vb_PS_Right,
    vb_PS_Up, vb_PS_Down, vb_PS_Select, vb_PS_Start, vb_PS_L2, vb_PS_R2, vb_PS_L3, vb_PS_R3,
  };
  enum Direction : uint32_t { DpadUp, DpadRight, DpadDown, DpadLeft };
  static constexpr uint32_t MaxButtons = 32;

  ~Gamepad() override = default;
  virtual uint32_t kind() const { return 0; }
  virtual bool initialize(uint32_t number) = 0;
  virtual void uninitialize() = 0;
  virtual void update(float seconds) = 0;
  virtual void set_vibration(float a, float b) { (void)a, (void)b; }
  virtual uint32_t query() const { return 0; }
  virtual uint32_t map_button(uint32_t vb) const
  {
    (void)vb;
    return 0;
  }
  // Held now, or went down since the last update (a tap between two updates counts once).
  virtual bool is_down(uint32_t vb) const;
  // Devices note a button's down; the input system's update latches what went down since the last one.
  void note_button_down(uint32_t b)
  {
    if (b < MaxButtons) _tap_pending |= 1u << b;
  }
  void latch_taps() { _tap_latched = _tap_pending, _tap_pending = 0; }

  // The stick (0 left, 1 right) with the dead zone taken out: 0 inside it, rising to 1 at full deflection.
  void get_stick(Vector2* out, uint32_t stick, float dead_zone) const;

  // What the application reads.
  ListenerList<GamepadListener>& listeners() override { return _listeners; }
  float axis(uint32_t i) const override { return i < 4 ? sticks[i] : 0.0f; }
  uint32_t button_code(uint32_t logical) const override { return map_button(logical); }

  uint8_t buttons[MaxButtons] = {};
  float sticks[4] = {0, 0, 0, 0};  // left x, left y, right x, right y
  uint8_t dpad[4] = {0, 0, 0, 0};  // up, right, down, left

protected:
  uint32_t _tap_pending = 0, _tap_latched = 0;
};
