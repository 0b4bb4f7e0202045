#pragma once
// The GUI's view of the input devices: one flat record of pointer, mouse buttons, modifiers, keys and
// virtual pad buttons that GameUI copies into each frame, fed by listeners on the keyboard, the first
// mouse, raw gamepad 0 and the touch panel. It owns the GUI pointer and decides whether it is active.
// Main thread only.
#include <cstdint>

#include "Core/core_InputListeners.h"

struct GuiState {
  enum Flag : uint8_t { PointerActive = 1 };
  enum Modifier : uint8_t { ModCtrl = 1, ModAlt = 2, ModShift = 4 };

  int32_t x = 0, y = 0;
  uint8_t mouse[3] = {0, 0, 0};
  uint8_t modifiers = 0;
  uint8_t key[256] = {};
  uint8_t pad[32] = {};
  uint8_t flags = 0;

  bool pointer_active() const { return (flags & PointerActive) != 0; }
};

class GuiInput {
public:
  static constexpr int32_t ListenerPriority = 1000;
  static constexpr uint32_t MapSlots = 64;
  static constexpr float StickThreshold = 0.8f;

  enum Option : uint8_t { JustMoved = 1, IgnoreMouse = 2, SticksAsDpad = 4 };

  // The one the GameUI module drives.
  static GuiInput& instance();

  GuiInput();
  GuiInput(const GuiInput&) = delete;
  GuiInput& operator=(const GuiInput&) = delete;

  void initialize();
  void update(float dt, GuiState* out);
  void capture(GuiState* out) const;
  // Takes the pointer of a frame's record and moves the system cursor there; the live keys, buttons and
  // pad stay, so what was released since the record was taken is not brought back.
  void apply(const GuiState& in);
  void set_ignore_mouse(bool on) { set_option(IgnoreMouse, on); }
  void set_sticks_as_dpad(bool on) { set_option(SticksAsDpad, on); }

  const GuiState& state() const { return _state; }
  uint8_t options() const { return _options; }
  float pointer_x() const { return _pointer_x; }
  float pointer_y() const { return _pointer_y; }
  float timer() const { return _timer; }
  int32_t active_touch() const { return _active_touch; }
  // The virtual button a device button drives, or -1.
  int32_t lookup_button(uint32_t device_button) const;
  // For tests that start from a known pointer.
  void set_pointer(float x, float y) { _pointer_x = x, _pointer_y = y; }

  MouseListener& mouse_listener() { return _mouse; }
  KeyboardListener& keyboard_listener() { return _keyboard; }
  GamepadListener& gamepad_listener() { return _gamepad; }
  TouchListener& touch_listener() { return _touch; }

private:
  struct MouseSide final : MouseListener {
    GuiInput* gui = nullptr;
    void on_button_down(uint32_t b) override { gui->mouse_button(b, 1); }
    void on_button_up(uint32_t b) override { gui->mouse_button(b, 0); }
    void on_move(float dx, float dy, uint32_t) override { gui->mouse_move(dx, dy); }
  };
  struct KeyboardSide final : KeyboardListener {
    GuiInput* gui = nullptr;
    void on_key_down(uint32_t vk) override { gui->set_key(vk, 1); }
    void on_key_up(uint32_t vk) override { gui->set_key(vk, 0); }
  };
  struct GamepadSide final : GamepadListener {
    GuiInput* gui = nullptr;
    void on_button_down(uint32_t b, uint32_t) override { gui->pad_button(b, 1); }
    void on_button_up(uint32_t b, uint32_t) override { gui->pad_button(b, 0); }
    void on_dpad_down(uint32_t d, uint32_t) override { gui->pad_direction(d, 1); }
    void on_dpad_up(uint32_t d, uint32_t) override { gui->pad_direction(d, 0); }
  };
  struct TouchSide final : TouchListener {
    GuiInput* gui = nullptr;
    void on_touch_down(uint32_t id) override { gui->touch_begin(id); }
    void on_touch_up(uint32_t id) override { gui->touch_end(id); }
    void on_touch_move(uint32_t id, float, float) override { gui->touch_move(id); }
  };
  struct MapSlot {
    uint32_t key = 0;
    uint32_t button = 0;
  };

  void set_option(uint8_t bit, bool on) { _options = uint8_t(on ? (_options | bit) : (_options & ~bit)); }
  void mouse_button(uint32_t b, uint8_t down);
  void mouse_move(float dx, float dy);
  void set_key(uint32_t vk, uint8_t down);
  void pad_button(uint32_t b, uint8_t down);
  void pad_direction(uint32_t d, uint8_t down);
  void touch_begin(uint32_t id);
  void touch_end(uint32_t id);
  void touch_move(uint32_t id);
  bool touch_position(uint32_t id);
  void store_button(uint32_t device_button, uint32_t virtual_button);

  MouseSide _mouse;
  KeyboardSide _keyboard;
  GamepadSide _gamepad;
  TouchSide _touch;
  GuiState _state;
  MapSlot _map[MapSlots];
  float _pointer_x = 0, _pointer_y = 0;
  float _timer = 0;
  float _timeout = 2.0f;
  uint8_t _options = 0;
  float _previous_sticks[4] = {0, 0, 0, 0};
  int32_t _active_touch = -1;
};
