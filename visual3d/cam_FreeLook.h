#pragma once
// The developers' fly-through camera: arrow keys glide with acceleration, the mouse turns, and with the
// right button held the mouse looks around while W/S/A/D/Q/E fly at a speed the wheel sets. A gamepad
// may drive it instead (left stick moves, right stick turns). Its tuning is the described block
// "freelook-camera".
#include <cstdint>

#include "Core/core_InputListeners.h"
#include "Core/da_Serializable.h"
#include "visual3d/cam_Controller.h"

class Gamepad;
class Keyboard;
class Mouse;

namespace cam {

struct FreeLookSettings : da::Described<FreeLookSettings> {
  float velocity = 0.01f;
  float accelerate_changestep = 0.001f;
  float turbo = 4.0f;
  float threshold = 0.0f;
  float horz_sensitivity = 1.0f;
  float vert_sensitivity = 1.0f;
  float gamepad_x_mult = 0.05f;
  float gamepad_y_mult = 0.05f;
  float gamepad_deadzone = 0.15f;
  float keyboard_delta = 10.0f;
  DA_DESCRIBED(FreeLookSettings);
};

class FreeLook : public Controller, public KeyboardListener, public MouseListener, public GamepadListener {
public:
  // Listeners of the devices it is attached to.
  static constexpr int32_t ListenerPriority = 1000;
  // The angles as these turns have always computed them.
  static constexpr float Pi = 3.141592f;
  static constexpr float TwoPi = 6.283184f;
  static constexpr float MaxPitch = 1.5533427f; // 89 degrees
  static constexpr float StickDeadZone = 0.2f;

  enum MouseFlags : uint8_t { mfLook = 1u << 0, mfCaptured = 1u << 1 };
  enum Speed : uint32_t { spForward, spBackward, spRight, spLeft };

  FreeLook();
  ~FreeLook() override;

  void set_velocity(float x);
  void set_accelerate_changestep(float x);
  void set_turbo(float x);
  void set_threshold(float x);
  void set_horz_sensitivity(float x);
  void set_vert_sensitivity(float x);
  const FreeLookSettings& settings() const { return _settings; }

  void attach_input(Keyboard* keyboard, Mouse* mouse);
  void attach_gamepad(Gamepad* gamepad);
  void detach_input();

  bool reset_from_camera() override;
  bool load_settings(const DataNode* config) override;
  bool save_settings(const char* path) override;
  void set_active(bool on) override;
  void on_update(float elapsed_ms) override;
  void set_target(Node3D*) override {}
  void clear_targets() override {}

  void on_key_down(uint32_t vk) override;
  void on_key_up(uint32_t vk) override;
  void on_move(float dx, float dy, uint32_t ms) override;
  void on_wheel(float steps, uint32_t ms) override;
  void on_button_down(uint32_t button) override { (void)button; }
  void on_button_up(uint32_t button) override { (void)button; }
  void on_button_down(uint32_t button, uint32_t pad) override;
  void on_button_up(uint32_t button, uint32_t pad) override;

  float yaw() const { return _yaw; }
  float pitch() const { return _pitch; }
  float speed(uint32_t i) const { return i < 4 ? _speed[i] : 0.0f; }
  float fly_speed() const { return _fly_speed; }
  uint8_t mouse_flags() const { return _mouse_flags; }
  bool turbo_on() const { return _turbo_on != 0; }

  Gamepad* _gamepad = nullptr;
  Mouse* _mouse = nullptr;
  Keyboard* _keyboard = nullptr;
  float _yaw = 0.0f;
  float _pitch = 0.0f;
  float _yaw_delta = 0.0f;
  float _pitch_delta = 0.0f;
  int32_t _window_size[2] = {0, 0};
  uint8_t _turned = 0;
  float _speed[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float _speed_target[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  uint8_t _turbo_on = 0;
  uint8_t _ctrl_down = 0;
  FreeLookSettings _settings;
  uint32_t _saved_mouse_mode = 0;
  uint8_t _mouse_mode_saved = 0;
  float _fly_speed = 10.0f;
  uint8_t _mouse_flags = 0;

private:
  void leave_devices();
  // Lets the mouse go when this controller holds it.
  void release_capture();
  // A new pitch is taken only within the limit; a turn is marked either way.
  void take_pitch(float change);
  void turn_camera();
  void mouse_look(float ms);
};

} // namespace cam
