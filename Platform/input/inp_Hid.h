#pragma once
// Game controllers as HID devices, over SDL's joysticks and game controllers. SDL gives no HID reports,
// so a report is built from the device's state in the usages the gamepad's profile expects: buttons on
// usage page 9, sticks as 16-bit values (0..65535) and the hat as 0..7 clockwise from north, 8 centred.
// A rumble output report is turned into SDL's rumble the way the real pad reads those bytes.
#include <cstdint>

namespace inp {

struct HidDevice {
  uint32_t handle = 0;  // SDL's joystick instance id
  uint16_t vendor = 0, product = 0;
  uint16_t usage_page = 1;
  uint16_t usage = 4;  // 5 a game controller, 4 another joystick
  char path[64] = {};
};

constexpr uint32_t MaxHidDevices = 64;
constexpr uint32_t MaxHidUsages = 64;
constexpr uint32_t MaxHidValues = 16;

uint32_t hid_devices(HidDevice* out, uint32_t max);

struct HidValueCap {
  uint16_t usage_page = 1, usage = 0;
  int32_t logical_min = 0, logical_max = 0;
  uint16_t bit_size = 16;
};

// How a device's state is written into reports: the HID button usage of each of the sixteen virtual
// buttons (0: none) and the usages of left x, left y, right x, right y and the hat.
struct HidLayout {
  uint32_t button_usage[16] = {};
  uint32_t axis_usage[5] = {};
};

// Opens the device and gives it its layout; false when it cannot be opened.
bool hid_open(uint32_t handle, const HidLayout& layout);
void hid_close_all();
// The value inputs the layout makes: four axes 0..65535 and a hat 0..7.
uint32_t hid_value_caps(uint32_t handle, HidValueCap* out, uint32_t max);

struct HidValue {
  uint16_t usage_page = 1, usage = 0;
  uint32_t value = 0;
};

struct HidReport {
  uint32_t device = 0;
  uint32_t size = 0;  // bytes of the report, as the device would send it
  uint32_t usages[MaxHidUsages] = {};  // pressed button usages, page 9
  uint32_t usage_count = 0;
  HidValue values[MaxHidValues];
  uint32_t value_count = 0;
};

// The report of an opened device's current state; false for a device that was not opened.
bool hid_report(uint32_t handle, HidReport* out);

// An output report of the pad's own kind: 0x05 0x01 ... (32 bytes, weak motor byte 4, strong byte 5) or
// 0x00 0x08 ... (8 bytes, strong byte 3, weak byte 4). False when the device is gone or the report is
// not one of these.
bool hid_write_output(uint32_t handle, const uint8_t* report, uint32_t size);
// SDL stops a rumble after its duration; a rumble still on is issued again before that. Times are
// ticks_ms(), the engine clock's milliseconds; the input system's update calls it, not only events.
void hid_keep_rumbling(uint32_t now_ms);
// Until when (ticks_ms) SDL keeps the opened pad's rumble running; false when its motors are off.
bool hid_rumble_until(uint32_t handle, uint32_t* until_ms);

} // namespace inp
