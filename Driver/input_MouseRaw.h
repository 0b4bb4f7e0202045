#pragma once
// One mouse of the raw reports, told apart by SDL's mouse id: relative reports are movement, absolute
// ones (tablets, remote desktops) become movement from the previous position. Every raw mouse and every
// other window-message listener sees each report.
#include <cstdint>

#include "Core/core_WndMsg.h"
#include "Driver/input_Mouse.h"

class MouseRaw final : public Mouse, public WndMsgListener {
public:
  static constexpr const char* ClassName = "MouseRaw";
  static constexpr float MoveThreshold = 1e-6f;

  MouseRaw() = default;
  ~MouseRaw() override;

  // Listens to entry index of the raw mouse list (inp::raw_mouse).
  bool initialize(uint32_t index) override;
  void uninitialize() override;
  void set_mode(uint32_t mode) override
  {
    _has_position = 0;
    _mode = mode;
  }
  void set_sensitivity(float value) override { _sensitivity = value; }
  float get_sensitivity() const override { return _sensitivity; }
  Vector2 get_position() const override { return _position; }
  void update() override {}

  uint32_t device() const { return _device; }
  int on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t param2) override;

private:
  void button_change(uint32_t b, bool down);

  uint32_t _initialized = 0;
  uint32_t _device = 0;
  float _sensitivity = 1.0f;
  uint8_t _has_position = 0;
  Vector2 _position;
};
