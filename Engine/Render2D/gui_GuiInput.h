#pragma once
// The GUI input front end: keyboard, first mouse, raw gamepad 0 and the touch panel folded into one flat
// state record that GameUI copies into its frames, with the GUI pointer and whether it counts as active.
#include <cstdint>

#include "Core/core_InputListeners.h"

struct GuiState {
  enum : uint8_t { ModCtrl = 1, ModAlt = 2, ModShift = 4 };
  enum : uint8_t { PointerActive = 1 };

  int32_t x = 0, y = 0;
  uint8_t mouse[3] = {0, 0, 0};
  uint8_t modifiers = 0;
  uint8_t key[256] = {};
  uint8_t pad[32] = {};
  uint8_t flags = 0;
};

// The engine's virtual gamepad buttons the front end fills.
enum GuiPadButton : uint32_t {
  vb_PS_Cross = 0, vb_PS_Square, vb_PS_Triangle, vb_PS_Circle, vb_PS_L1, vb_PS_R1,
  vb_PS_Left, vb_PS_Right, vb_PS_Up, vb_PS_Down, vb_PS_Select, vb_PS_Start,
};

class GuiInput : public MouseListener, public KeyboardListener, public GamepadListener, public TouchListener {
public:
  static constexpr uint32_t MapSlots = 64;
  static constexpr int32_t Priority = 1000;

  static GuiInput& instance();

  // Registers with the devices that exist (once each), centres the pointer, fills the button map.
  void initialize();
  void update(float dt, GuiState* out);
  // Both read the record: a release that waited for a read takes effect after it.
  void capture(GuiState* out)
  {
    *out = _state;
    releases_after_read();
  }
  // Takes the record's pointer (and moves the system cursor); keys, buttons and pad stay live, so a
  // release that came in after the record was taken is kept.
  void apply(const GuiState& in);
  void set_ignore_mouse(bool on) { _options = on ? (_options | IgnoreMouse) : (_options & ~IgnoreMouse); }
  void set_sticks_as_dpad(bool on) { _options = on ? (_options | SticksAsDpad) : (_options & ~SticksAsDpad); }

  const GuiState& state() const { return _state; }
  float timer() const { return _timer; }
  // The virtual button a device button drives, or -1.
  int32_t mapped(uint32_t device_button) const;

  // Mouse.
  void on_button_down(uint32_t button) override;
  void on_button_up(uint32_t button) override;
  void on_move(float dx, float dy, uint32_t ms) override;
  // Keyboard.
  void on_key_down(uint32_t vk) override;
  void on_key_up(uint32_t vk) override;
  // Gamepad.
  void on_button_down(uint32_t button, uint32_t pad) override;
  void on_button_up(uint32_t button, uint32_t pad) override;
  void on_dpad_down(uint32_t direction, uint32_t pad) override;
  void on_dpad_up(uint32_t direction, uint32_t pad) override;
  // Touch.
  void on_touch_down(uint32_t id) override;
  void on_touch_up(uint32_t id) override;
  void on_touch_move(uint32_t id, float dx, float dy) override;

private:
  enum : uint8_t { JustMoved = 1, IgnoreMouse = 2, SticksAsDpad = 4 };
  struct MapSlot {
    uint32_t key = 0; // device button + 1; 0 empty
    uint32_t vb = 0;
  };

  // A key or pad button that goes down and up between two reads still shows down in the first:
  // its release waits for the read. Flags per slot: went down since the read, release waiting.
  enum : uint8_t { DownSinceRead = 1, ReleaseWaits = 2 };
  static void press(uint8_t* slot, uint8_t* flags);
  static void release(uint8_t* slot, uint8_t* flags);
  void releases_after_read();

  void map_store(uint32_t key, uint32_t vb);
  bool touch_position(uint32_t id, int32_t* x, int32_t* y) const;
  void set_key(uint32_t vk, bool down);

  GuiState _state;
  uint8_t _key_flags[sizeof(GuiState::key)] = {};
  uint8_t _pad_flags[sizeof(GuiState::pad)] = {};
  uint8_t _mouse_flags[sizeof(GuiState::mouse)] = {};
  MapSlot _map[MapSlots];
  float _px = 0, _py = 0;
  float _timer = 0, _timeout = 2.0f;
  uint8_t _options = 0;
  float _prev_stick[4] = {0, 0, 0, 0};
  int32_t _touch = -1;
};
