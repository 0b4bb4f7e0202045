#pragma once
// The mouse of the game window's mouse messages. Absolute mode reports how far the cursor went between
// two messages; relative mode pins the cursor to the client centre and reports once a frame how far it
// strayed. Moves that a touch made are not the mouse's.
#include <cstdint>

#include "Core/core_WndMsg.h"
#include "Driver/input_Mouse.h"

class MouseWin32 final : public Mouse, public WndMsgListener {
public:
  static constexpr const char* ClassName = "MouseWin32";

  MouseWin32() { _mode = Absolute; }
  ~MouseWin32() override;

  bool initialize(uint32_t index) override;
  void uninitialize() override;
  void set_mode(uint32_t mode) override;
  void set_sensitivity(float value) override { _sensitivity = value; }
  float get_sensitivity() const override { return _sensitivity; }
  void set_position(const Vector2& point) override;
  Vector2 get_position() const override { return _position; }
  void update() override;

  int on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t param2) override;

private:
  void recentre();
  int button_change(uint32_t b, bool down);

  uint32_t _initialized = 0;
  float _sensitivity = 1.0f;
  uint8_t _has_position = 0;
  Vector2 _position;
  int32_t _reference[2] = {0, 0};
};
