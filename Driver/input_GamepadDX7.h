#pragma once
// A gamepad read through a DirectInput-shaped controller with force feedback: two sticks, 32 buttons, the
// d-pad from hat 0, and the button map chosen by the controller's layout (five axes, DualShock 4, or the
// configured map).
#include <cstdint>

#include "Driver/input_DeviceDI7.h"
#include "Driver/input_Gamepad.h"

// Device units to [-1, 1] and back; an empty range reads as centred.
float di_normalise(int32_t v, int32_t minimum, int32_t maximum);
float di_device_units(float s, int32_t minimum, int32_t maximum);
// Which of up, right, down, left a hat value (hundredths of a degree, low word 0xFFFF centred) holds.
void di_hat_directions(uint32_t value, uint8_t out[4]);

class GamepadDX7 final : public Gamepad, public ForceFeedbackDeviceDI7 {
public:
  static constexpr const char* ClassName = "GamepadDX7";
  static constexpr uint32_t DpadCode = 100;

  ~GamepadDX7() override { GamepadDX7::uninitialize(); }
  uint32_t kind() const override { return _is_dualshock4 ? 1 : _five_axis_layout ? 2 : 0; }
  bool initialize(uint32_t number) override;
  void uninitialize() override;
  void update(float seconds) override;
  uint32_t map_button(uint32_t vb) const override { return vb < 16 ? _button_map[vb] : 1111; }
  bool is_down(uint32_t vb) const override;

  bool initialize_force_feedback() override { return true; }
  bool uninitialize_force_feedback() override { return true; }
  ForceFeedbackEffect* create_effect(uint32_t kind) override { return ForceFeedbackDeviceDI7::create_effect(kind); }

  void on_state(const uint8_t* state) override;
  void on_axes(const uint8_t* changed, const int32_t* values, uint32_t time) override;
  void on_pov(uint32_t index, uint32_t value, uint32_t time) override;
  void on_button(uint32_t index, uint32_t value, uint32_t time) override;

  int32_t number() const { return _number; }
  bool five_axis_layout() const { return _five_axis_layout; }
  int32_t range_min(uint32_t i) const { return _range[i][0]; }
  int32_t range_max(uint32_t i) const { return _range[i][1]; }

private:
  int32_t _number = -1;
  uint32_t _last_stick_time = 0;
  uint32_t _axis[4] = {0, 1, 2, 5};
  int32_t _range[4][2] = {};
  float _previous[4] = {};
  uint8_t _previous_dpad[4] = {};
  bool _five_axis_layout = false;
  uint32_t _button_map[16] = {1111, 1111, 1111, 1111, 1111, 1111, 1111, 1111,
                              1111, 1111, 1111, 1111, 1111, 1111, 1111, 1111};
};
