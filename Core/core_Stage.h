#pragma once
// One stage of a game made of stages (a menu, a mission): it is entered, updated, drawn and left, and
// receives the input the application forwards while it is current.
#include <cstdint>

class Application;

class Stage {
public:
  virtual ~Stage() = default;
  virtual void initialize() {}
  virtual void uninitialize() {}
  virtual void enter() {}
  virtual void leave() {}
  virtual void update(int32_t elapsed_ms) { (void)elapsed_ms; }
  virtual void draw() {}
  virtual void on_key_event_1(uint32_t key) { (void)key; }
  virtual void on_key_event_2(uint32_t key) { (void)key; }
  // A gamepad's button down and up: the pad's index first, then the button.
  virtual void on_gamepad_event_1(uint32_t pad, uint32_t button) { (void)pad, (void)button; }
  virtual void on_gamepad_event_2(uint32_t pad, uint32_t button) { (void)pad, (void)button; }
  // The pointer's button down, button up, move (dx, dy, ms) and wheel (steps, ms).
  virtual void on_pointer_event_1(uint32_t button) { (void)button; }
  virtual void on_pointer_event_2(uint32_t button) { (void)button; }
  virtual void on_pointer_event_3(float dx, float dy, uint32_t ms) { (void)dx, (void)dy, (void)ms; }
  virtual void on_pointer_event_4(float steps, uint32_t ms) { (void)steps, (void)ms; }

  Application* owner() const { return _owner; }
  // While nonzero, a switch made pending during the application's start-up waits.
  void set_busy(bool on) { _busy = on ? 1 : 0; }
  bool busy() const { return _busy != 0; }

private:
  friend class Application;
  Application* _owner = nullptr;
  uint8_t _busy = 0;
};
