#pragma once
// The reduced controller on a DirectInput-shaped device: stick from X and Y, buttons by device number.
#include <cstdint>

#include "Driver/input_DeviceDI7.h"
#include "Driver/input_SimpleGamepad.h"

class SimpleGamepadDX7 final : public SimpleGamepad, public DeviceDI7 {
public:
  static constexpr const char* ClassName = "SimpleGamepadDX7";

  bool initialize(uint32_t number) override;
  void uninitialize() override { DeviceDI7::release(); }
  void update() override;

  void on_state(const uint8_t* state) override;
  void on_axes(const uint8_t* changed, const int32_t* values, uint32_t time) override;
  void on_button(uint32_t index, uint32_t value, uint32_t time) override;

  int32_t number() const { return _number; }

private:
  int32_t _number = -1;
  uint32_t _last_move_time = 0;
  int32_t _x_range[2] = {}, _y_range[2] = {};
  float _previous_x = 0.0f, _previous_y = 0.0f;
};
