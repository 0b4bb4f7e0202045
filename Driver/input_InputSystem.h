#pragma once
// The input module: it owns the keyboard, up to four mice, the touch panel and the slots for gamepads and
// a motion sensor, picks the device classes from its configuration and from what the machine offers,
// updates the polled devices every frame and hands the application its listener lists.
#include <cstdint>

#include "Core/core_AppServices.h"
#include "Core/core_Array.h"
#include "Core/core_Module.h"
#include "Driver/input_Keyboard.h"
#include "Driver/input_Mouse.h"

class Gamepad;
class SimpleGamepad;
class MotionSensor;
class TouchPanel;

class InputSystem final : public Module, public InputServices {
public:
  static constexpr const char* ModuleName = "InputSystem";
  static constexpr uint32_t MaxMice = 4;
  static constexpr uint32_t MaxGamepads = 8;

  using KeyboardFactory = Keyboard* (*)();
  using MouseFactory = Mouse* (*)();
  using GamepadFactory = Gamepad* (*)();
  using SimpleGamepadFactory = SimpleGamepad* (*)();

  // The one instance, made on first use; construction touches no device.
  static InputSystem& instance();
  // Ends the instance (tests, and the program after the modules are down).
  static void destroy_instance();

  InputSystem();
  ~InputSystem() override;

  const char* name() const override { return ModuleName; }
  bool on_initialize(const DataNode* config) override;
  bool on_uninitialize() override;
  void on_update(float elapsed_ms) override;

  Keyboard* keyboard() const { return _keyboard; }
  Mouse* mouse(uint32_t i) const { return i < MaxMice ? _mouse[i] : nullptr; }
  uint32_t mouse_count() const { return _mouse_count; }
  TouchPanel* get_touch_panel(bool secondary) const { return secondary ? nullptr : _touch_panel; }
  MotionSensor* motion_sensor() const { return _motion_sensor; }
  void set_motion_sensor(MotionSensor* s) { _motion_sensor = s; }

  // InputServices: the application listens to the keyboard, the first mouse and raw gamepad 0.
  ListenerList<KeyboardListener>* keyboard_listeners() override;
  ListenerList<MouseListener>* pointer_listeners() override;
  RawGamepad* get_raw_gamepad(uint32_t index) override;
  Gamepad* raw_gamepad(uint32_t index) const { return index < _raw_gamepad_count ? _raw_gamepad[index] : nullptr; }
  uint32_t raw_gamepad_count() const { return _raw_gamepad_count; }

  // Device classes by name (insert or replace); null for an unknown name or a failed factory.
  static void register_keyboard_class(const char* name, KeyboardFactory f);
  static void register_mouse_class(const char* name, MouseFactory f);
  static Keyboard* create_keyboard(const char* name);
  static Mouse* create_mouse(const char* name);
  static void register_gamepad_class(const char* name, GamepadFactory f);
  static void register_simple_gamepad_class(const char* name, SimpleGamepadFactory f);
  static Gamepad* create_gamepad(const char* name);
  static SimpleGamepad* create_simple_gamepad(const char* name);

  // DirectInput-shaped gamepads: nothing in the module fills these slots; those put there are updated
  // every frame and uninitialised (not deleted) at shutdown.
  bool add_gamepad(Gamepad* pad);
  bool add_simple_gamepad(SimpleGamepad* pad);
  Gamepad* gamepad(uint32_t i) const { return i < _gamepad_count ? _gamepad[i] : nullptr; }
  SimpleGamepad* simple_gamepad(uint32_t i) const { return i < _simple_gamepad_count ? _simple_gamepad[i] : nullptr; }

private:
  void create_raw_mice();
  void register_classes();

  Keyboard* _keyboard = nullptr;
  Mouse* _mouse[MaxMice] = {};
  uint32_t _mouse_count = 0;
  Gamepad* _gamepad[MaxGamepads] = {};
  uint32_t _gamepad_count = 0;
  SimpleGamepad* _simple_gamepad[MaxGamepads] = {};
  uint32_t _simple_gamepad_count = 0;
  Gamepad* _raw_gamepad[MaxGamepads] = {};
  uint32_t _raw_gamepad_count = 0;
  TouchPanel* _touch_panel = nullptr;
  TouchPanel* _secondary_touch_panel = nullptr;
  uint32_t _touch_enabled = 0;
  MotionSensor* _motion_sensor = nullptr;
  const char* _keyboard_class = "KeyboardWin32";
  const char* _mouse_class = "MouseDX7";
  bool _services_installed = false;
};

// The system cursor, moved at most one step of the display counter either way.
bool input_set_capture();
void input_release_capture();
void input_show_cursor(bool show);
bool input_cursor_shown();
