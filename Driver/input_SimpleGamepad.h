/*
 * Interface for a small controller that keeps its state in public members and leaves device access
 * to a derived class. Listener handlers do nothing by default, so a listener overrides just the
 * events it wants.
 */
#pragma once
// A reduced controller: one stick and 32 buttons, with listeners of its own.
#include <cstdint>

#include "Driver/input_InputDevice.h"

class SimpleGamepadListener {
public:
  virtual ~SimpleGamepadListener() = default;
  virtual void on_button_down(uint32_t button, uint32_t pad) { (void)button, (void)pad; }
  virtual void on_button_up(uint32_t button, uint32_t pad) { (void)button, (void)pad; }
  virtual void on_move(float dx, float dy, uint32_t ms, uint32_t pad) { (void)dx, (void)dy, (void)ms, (void)pad; }
};

class SimpleGamepad : public InputDevice<SimpleGamepadListener> {
public:
  virtual ~SimpleGamepad() = default;
  virtual bool initialize(uint32_t number) = 0;
  virtual void uninitialize() = 0;
  virtual void update() = 0;

  uint8_t buttons[32] = {};
  float x = 0.0f, y = 0.0f;
};
