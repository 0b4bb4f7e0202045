#pragma once
// The game controller the game reads: a HID gamepad whose reports arrive as window messages and are
// decoded by RawInputHandler with the profile its vendor and product chose (which button usage each
// virtual button is, which usages the sticks and the hat are, which rumble report it takes).
#include <cstdint>

#include "Core/core_WndMsg.h"
#include "Driver/input_Gamepad.h"

namespace inp {
struct HidReport;
struct HidValueCap;
}

struct GamepadProfile {
  uint32_t button_usage[16];
  uint32_t axis_usage[5];  // left x, left y, right x, right y, hat
  uint32_t vibration;      // 0 none, 1 DualShock 4 report, 2 Xbox 360 report
};

// The profile of a vendor and product; *known false (Xbox 360 profile) when the pair is in no list.
const GamepadProfile& gamepad_profile(uint16_t vendor, uint16_t product, bool* known);

class GamepadRaw final : public Gamepad {
public:
  static constexpr const char* ClassName = "GamepadRaw";
  static constexpr uint32_t NoDevice = 0xFFFFFFFFu;
  static constexpr uint32_t MaxValueInputs = 16;
  static constexpr uint32_t MaxButtonCaps = 8;

  struct ValueInput {
    uint32_t usage_page, usage;
    uint32_t minimum, maximum;
    uint32_t last_value;
  };

  GamepadRaw() = default;
  ~GamepadRaw() override;

  // Takes the first HID game controller no other gamepad took; true also when there is none.
  bool initialize(uint32_t number) override;
  void uninitialize() override {}
  void update(float) override {}
  uint32_t map_button(uint32_t vb) const override { return vb < 16 ? _profile->button_usage[vb] : 0; }
  void set_vibration(float a, float b) override;

  uint32_t device() const { return _device; }
  uint32_t number() const { return _number; }
  const GamepadProfile& profile() const { return *_profile; }
  // The layout of the pad's profile, as the DirectInput-shaped pads tell theirs: 2 an Xbox 360 pad (and
  // any unknown one, read through that profile), 1 a DualShock 4, 0 another layout.
  uint32_t kind() const override;
  uint32_t value_input_count() const { return _value_count; }
  const ValueInput& value_input(uint32_t i) const { return _value[i]; }

  // The rumble report of a profile's kind, as it goes to the device; its size in bytes (0: none).
  static uint32_t vibration_report(uint32_t kind, float a, float b, uint8_t out[32]);

  // The profile and the device's value inputs the reports are decoded with (at most 16 are kept).
  void use_value_caps(const GamepadProfile& profile, const inp::HidValueCap* caps, uint32_t count);
  // From RawInputHandler: one decoded report.
  void on_report(const inp::HidReport& report);

private:
  void set_value(ValueInput& in, uint32_t value, float* candidates);

  uint32_t _number = 0;
  uint32_t _device = NoDevice;
  char _name[256] = {};
  const GamepadProfile* _profile = nullptr;
  ValueInput _value[MaxValueInputs] = {};
  uint32_t _value_count = 0;
};

// Enters the report decoder in the window-message listeners; the input system calls it once.
void raw_gamepad_setup();
void raw_gamepad_shutdown();
