#pragma once
// What every mouse offers: listeners for movement, wheel and buttons, the buttons held, a cursor
// position for code that polls, a mode (relative or absolute) and a sensitivity.
#include <cstdint>

#include "Core/core_Vector.h"
#include "Driver/input_InputDevice.h"

class Mouse : public InputDevice<MouseListener> {
public:
  enum Mode : uint32_t { Relative = 0, Absolute = 1 };
  enum Button : uint32_t { Left = 0, Right = 1, Middle = 2 };

  virtual ~Mouse() = default;
  virtual bool initialize(uint32_t index) = 0;
  virtual void uninitialize() = 0;
  virtual void set_mode(uint32_t mode) { (void)mode; }
  virtual void set_sensitivity(float value) = 0;
  virtual void reserved() {}
  // A point in the client area.
  virtual void set_position(const Vector2& point) { (void)point; }
  virtual void update() = 0;
  virtual Vector2 get_position() const { return Vector2{0, 0}; }
  virtual float get_sensitivity() const = 0;

  uint32_t mode() const { return _mode; }
  bool button(uint32_t b) const { return b < 3 && _buttons[b] != 0; }
  // The last immediate state: counts moved since the read before (z the wheel). Users may clear it.
  int32_t state_x() const { return _state[0]; }
  int32_t state_y() const { return _state[1]; }
  int32_t state_z() const { return _state[2]; }
  void clear_state() { _state[0] = _state[1] = _state[2] = 0; }

protected:
  uint32_t _mode = Relative;
  uint8_t _buttons[3] = {0, 0, 0};
  int32_t _state[3] = {0, 0, 0};
};
