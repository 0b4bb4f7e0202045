/*
 * Keeps a table of opened pads, keyed by SDL instance id, and answers in HID terms from it.
 * hid_devices lists what SDL sees without opening anything; hid_open fills a slot and stores the
 * layout, and reports, value caps and rumble give false or nothing for a handle without a slot. A
 * report is built from SDL's current state at each call, not from queued events. Rumble levels
 * stay in the slot, so hid_keep_rumbling can send them again until an output report sets them to
 * zero or hid_close_all clears the slot.
 */
#include "Platform/input/inp_Hid.h"
#include "Platform/input/inp_Events.h"

#include <SDL.h>

#include <cstdio>

namespace inp {

namespace {

constexpr uint32_t MaxOpenPads = 16;
constexpr uint32_t RumbleMs = 0xFFFF;       // SDL's longest
constexpr uint32_t RumbleRenewMs = 30000;  // well before it runs out
constexpr uint32_t HatCentred = 8;

struct OpenPad {
  bool used = false;
  uint32_t handle = 0;
  SDL_GameController* controller = nullptr;
  SDL_Joystick* joystick = nullptr;
  HidLayout layout;
  uint16_t low = 0, high = 0;  // rumble now
  uint32_t rumble_since = 0;
};
OpenPad g_pads[MaxOpenPads];

OpenPad* find_pad(uint32_t handle)
{
  for (OpenPad& p : g_pads)
    if (p.used && p.handle == handle) return &p;
  return nullptr;
}

// SDL opens joysticks by index, and indexes shift as devices come and go, so the index is looked
// up from the lasting instance id just before use; -1 when the device is gone.
int device_index(uint32_t handle)
{
  for (int i = 0, n = SDL_NumJoysticks(); i < n; ++i)
    if (uint32_t(SDL_JoystickGetDeviceInstanceID(i)) == handle) return i;
  return -1;
}

// Which virtual button each controller button is, in the order of a PlayStation pad.
constexpr struct {
  SDL_GameControllerButton button;
  // Index into HidLayout::button_usage; 12 and 13 are absent from the table because hid_report
  // fills them from the triggers.
  uint32_t vb;
} ControllerButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, 0},  {SDL_CONTROLLER_BUTTON_X, 1},         {SDL_CONTROLLER_BUTTON_Y, 2},
    {SDL_CONTROLLER_BUTTON_B, 3},  {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 4}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 5},
    {SDL_CONTROLLER_BUTTON_BACK, 10}, {SDL_CONTROLLER_BUTTON_START, 11},  {SDL_CONTROLLER_BUTTON_LEFTSTICK, 14},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 15},
};

// Shifts SDL's signed range to an unsigned one: -32768 gives 0, 0 gives 32768 and 32767 gives
// 65535.
uint32_t axis_value(int16_t v) { return uint32_t(int32_t(v) + 32768); }

uint32_t hat_value(bool up, bool right, bool down, bool left)
{
  // Diagonals are tested before single directions, or up with right would end as 0 instead of 1.
  // Opposite directions do not cancel: up with down gives 0.
  if (up && right) return 1;
  if (right && down) return 3;
  if (down && left) return 5;
  if (left && up) return 7;
  if (up) return 0;
  if (right) return 2;
  if (down) return 4;
  if (left) return 6;
  return HatCentred;
}

void add_usage(HidReport* r, uint32_t usage)
{
  // Usage 0 means the layout has no place for the button, and presses beyond the array are
  // dropped.
  if (usage && r->usage_count < MaxHidUsages) r->usages[r->usage_count++] = usage;
}

void add_value(HidReport* r, uint32_t usage, uint32_t value)
{
  if (!usage || r->value_count >= MaxHidValues) return;
  HidValue& v = r->values[r->value_count++];
  v.usage_page = 1;
  v.usage = uint16_t(usage);
  v.value = value;
}

void rumble(OpenPad& p, uint32_t now_ms)
{
  if (p.controller) SDL_GameControllerRumble(p.controller, p.low, p.high, RumbleMs);
  else if (p.joystick) SDL_JoystickRumble(p.joystick, p.low, p.high, RumbleMs);
  p.rumble_since = now_ms;
}

} // namespace

uint32_t hid_devices(HidDevice* out, uint32_t max)
{
  if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return 0;
  uint32_t n = 0;
  for (int i = 0, count = SDL_NumJoysticks(); i < count && n < max; ++i) {
    HidDevice& d = out[n++];
    d = HidDevice{};
    d.handle = uint32_t(SDL_JoystickGetDeviceInstanceID(i));
    d.vendor = SDL_JoystickGetDeviceVendor(i);
    d.product = SDL_JoystickGetDeviceProduct(i);
    d.usage = SDL_IsGameController(i) ? 5 : 4;
    std::snprintf(d.path, sizeof d.path, "sdl-joystick:%u", d.handle);
  }
  return n;
}

bool hid_open(uint32_t handle, const HidLayout& layout)
{
  OpenPad* p = find_pad(handle);
  if (!p) {
    const int index = device_index(handle);
    if (index < 0) return false;
    for (OpenPad& slot : g_pads)
      if (!slot.used) {
        p = &slot;
        break;
      }
    if (!p) return false;
    *p = OpenPad{};
    if (SDL_IsGameController(index)) p->controller = SDL_GameControllerOpen(index);
    else p->joystick = SDL_JoystickOpen(index);
    // used is still false here, so a failed open leaves the slot free for the next try.
    if (!p->controller && !p->joystick) return false;
    p->used = true;
    p->handle = handle;
  }
  // A handle already open comes straight here: it gets the new layout and keeps its SDL object and
  // rumble.
  p->layout = layout;
  return true;
}

void hid_close_all()
{
  for (OpenPad& p : g_pads) {
    if (!p.used) continue;
    if (p.controller) SDL_GameControllerClose(p.controller);
    if (p.joystick) SDL_JoystickClose(p.joystick);
    p = OpenPad{};
  }
}

uint32_t hid_value_caps(uint32_t handle, HidValueCap* out, uint32_t max)
{
  const OpenPad* p = find_pad(handle);
  if (!p) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < 5 && n < max; ++i) {
    if (!p->layout.axis_usage[i]) continue;
    HidValueCap& c = out[n++];
    c.usage_page = 1;
    c.usage = uint16_t(p->layout.axis_usage[i]);
    c.logical_min = 0;
    // The hat's range stops at 7 though a centred hat reports 8, so centred shows as a value out
    // of range; four bits hold both.
    c.logical_max = i < 4 ? 65535 : 7;
    c.bit_size = i < 4 ? 16 : 4;
  }
  return n;
}

bool hid_report(uint32_t handle, HidReport* out)
{
  const OpenPad* p = find_pad(handle);
  if (!p) return false;
  *out = HidReport{};
  out->device = handle;
  out->size = 64;
  const HidLayout& l = p->layout;
  if (SDL_GameController* c = p->controller) {
    for (const auto& b : ControllerButtons)
      if (SDL_GameControllerGetButton(c, b.button)) add_usage(out, l.button_usage[b.vb]);
    // Triggers are buttons where the profile has buttons for them, and axes nowhere.
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 16384) add_usage(out, l.button_usage[12]);
    // SDL's triggers run from 0 to 32767, so a press counts just past halfway: 16384 is not
    // pressed, 16385 is.
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 16384) add_usage(out, l.button_usage[13]);
    const SDL_GameControllerAxis axes[4] = {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY,
                                            SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY};
    for (int i = 0; i < 4; ++i) add_value(out, l.axis_usage[i], axis_value(SDL_GameControllerGetAxis(c, axes[i])));
    add_value(out, l.axis_usage[4],
              hat_value(SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP),
                        SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT),
                        SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN),
                        SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT)));
    return true;
  }
  SDL_Joystick* j = p->joystick;
  // Without a controller mapping the layout's button usages play no part: button 0 is usage 1, and
  // button 30, the last one read, is usage 31.
  for (int b = 0, n = SDL_JoystickNumButtons(j); b < n && b < 31; ++b)
    if (SDL_JoystickGetButton(j, b)) add_usage(out, uint32_t(b + 1));
  for (int i = 0, n = SDL_JoystickNumAxes(j); i < 4 && i < n; ++i)
    add_value(out, l.axis_usage[i], axis_value(SDL_JoystickGetAxis(j, i)));
  if (SDL_JoystickNumHats(j) > 0) {
    const Uint8 h = SDL_JoystickGetHat(j, 0);
    add_value(out, l.axis_usage[4],
              hat_value(h & SDL_HAT_UP, h & SDL_HAT_RIGHT, h & SDL_HAT_DOWN, h & SDL_HAT_LEFT));
  }
  return true;
}

bool hid_write_output(uint32_t handle, const uint8_t* report, uint32_t size)
{
  OpenPad* p = find_pad(handle);
  if (!p || !report) return false;
  // SDL's low frequency is the big (strong) motor, its high frequency the small (weak) one.
  if (size == 32 && report[0] == 0x05 && report[1] == 0x01) {
    // Multiplying by 257 spreads a byte over the full 16 bits: 0 stays 0, 128 gives 32896 and 255
    // gives 65535.
    p->low = uint16_t(report[5] * 257);
    p->high = uint16_t(report[4] * 257);
  } else if (size == 8 && report[0] == 0x00 && report[1] == 0x08) {
    p->low = uint16_t(report[3] * 257);
    p->high = uint16_t(report[4] * 257);
  } else {
    return false;
  }
  rumble(*p, ticks_ms());
  return true;
}

bool hid_rumble_until(uint32_t handle, uint32_t* until_ms)
{
  const OpenPad* p = find_pad(handle);
  if (!p || !(p->low || p->high)) return false;
  *until_ms = p->rumble_since + RumbleMs;
  return true;
}

void hid_keep_rumbling(uint32_t now_ms)
{
  // The unsigned difference stays right when the clock wraps: a rumble stamped 4294967295 and
  // checked at 30000 is 30001 ms old and is renewed.
  for (OpenPad& p : g_pads)
    if (p.used && (p.low || p.high) && now_ms - p.rumble_since >= RumbleRenewMs) rumble(p, now_ms);
}

} // namespace inp
