#pragma once
// What code implements to receive a device's events. Every handler does nothing unless overridden, so a
// listener takes only what it needs; one object may implement several of these.
#include <cstdint>

class KeyboardListener {
public:
  virtual ~KeyboardListener() = default;
  virtual void on_key_down(uint32_t vk) { (void)vk; }
  virtual void on_key_up(uint32_t vk) { (void)vk; }
  virtual void on_key_double_press(uint32_t vk) { (void)vk; }
  virtual void on_char(uint32_t ch) { (void)ch; }
};

class MouseListener {
public:
  virtual ~MouseListener() = default;
  // Buttons: 0 left, 1 right, 2 middle.
  virtual void on_button_down(uint32_t button) { (void)button; }
  virtual void on_button_up(uint32_t button) { (void)button; }
  // ms: since the previous movement report, or 0.
  virtual void on_move(float dx, float dy, uint32_t ms) { (void)dx, (void)dy, (void)ms; }
  // Steps, positive away from the user.
  virtual void on_wheel(float steps, uint32_t ms) { (void)steps, (void)ms; }
};

class TouchListener {
public:
  virtual ~TouchListener() = default;
  virtual void on_touch_down(uint32_t id) { (void)id; }
  virtual void on_touch_up(uint32_t id) { (void)id; }
  // dx, dy in fractions of the client area.
  virtual void on_touch_move(uint32_t id, float dx, float dy) { (void)id, (void)dx, (void)dy; }
};

class GamepadListener {
public:
  virtual ~GamepadListener() = default;
  virtual void on_button_down(uint32_t button, uint32_t pad) { (void)button, (void)pad; }
  virtual void on_button_up(uint32_t button, uint32_t pad) { (void)button, (void)pad; }
  virtual void on_stick(uint32_t stick, float dx, float dy, uint32_t ms, uint32_t pad)
  {
    (void)stick, (void)dx, (void)dy, (void)ms, (void)pad;
  }
  virtual void on_dpad_down(uint32_t direction, uint32_t pad) { (void)direction, (void)pad; }
  virtual void on_dpad_up(uint32_t direction, uint32_t pad) { (void)direction, (void)pad; }
};
