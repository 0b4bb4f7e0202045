/*
 * Decodes HID controller reports into gamepad state and listener events, and sends rumble back. A
 * window message reaches g_handler, which looks up the device handle in g_registry and hands the
 * report to the pad that claimed it; on_report then compares buttons, hat and sticks with the
 * state kept in the pad and dispatches only the changes. The registry links the two sides:
 * initialize enters a pad, the destructor takes it out. The profile chosen from vendor and product
 * decides which usages feed which stick and which rumble report is built. No report gets here
 * before raw_gamepad_setup has run.
 */
#include "Driver/input_GamepadRaw.h"

#include <cmath>
#include <cstdio>

#include "Core/dbg_Log.h"
#include "Core/core_Math.h"
#include "Platform/input/inp_Hid.h"
#include "Platform/window/win_Window.h"

namespace {

constexpr const char* GamepadRawChannel = "GamepadRaw";
constexpr uint32_t MaxReportBytes = 1024;
// Sticks run from -1 to 1, so this is half a percent of the full travel; on_report holds smaller
// changes back.
constexpr float StickStep = 0.01f;

// The button entry at index vb is what map_button returns for virtual button vb: here 0 gives
// usage 1 and 14 gives usage 9. A 0 entry reads the same as an index past 15.
constexpr GamepadProfile ProfileX360 = {{1, 3, 4, 2, 5, 6, 0, 0, 0, 0, 7, 8, 0, 0, 9, 10}, {0x30, 0x31, 0x33, 0x34, 0x39}, 2};
constexpr GamepadProfile ProfileDS4 = {{2, 1, 4, 3, 5, 6, 0, 0, 0, 0, 10, 14, 7, 8, 11, 12}, {0x30, 0x31, 0x32, 0x35, 0x39}, 1};
constexpr GamepadProfile ProfileDS3 = {{2, 1, 4, 3, 5, 6, 0, 0, 0, 0, 10, 14, 7, 8, 11, 12}, {0x30, 0x31, 0x32, 0x35, 0x39}, 0};
constexpr GamepadProfile ProfileLogitech = {{2, 1, 4, 3, 5, 6, 0, 0, 0, 0, 9, 10, 7, 8, 11, 12}, {0x30, 0x31, 0x32, 0x35, 0x39}, 0};

// Packs the pair into one comparable number, vendor in the upper half: 0x045E and 0x028E give
// 0x045E028E. The product must fit 16 bits or it would spill into the vendor.
constexpr uint32_t key(uint32_t vendor, uint32_t product) { return vendor << 16 | product; }

constexpr uint32_t X360Ids[] = {
    key(0x045E, 0x0202), key(0x045E, 0x0285), key(0x045E, 0x0287), key(0x045E, 0x0288), key(0x045E, 0x0289),
    key(0x045E, 0x028E), key(0x045E, 0x028F), key(0x045E, 0x0291), key(0x045E, 0x0719), key(0x045E, 0x02D1),
    key(0x045E, 0x02DD), key(0x045E, 0x02E3), key(0x045E, 0x02EA), key(0x045E, 0x02FF), key(0x0079, 0x18D4),
    key(0x044F, 0xB326), key(0x046D, 0xC21D), key(0x046D, 0xC21E), key(0x046D, 0xC21F), key(0x046D, 0xC242),
    key(0x046D, 0xCAA3), key(0x056E, 0x2004), key(0x06A3, 0xF51A), key(0x0738, 0x4716), key(0x0738, 0x4718),
    key(0x0738, 0x4726), key(0x0738, 0x4728), key(0x0738, 0x4736), key(0x0738, 0x4738), key(0x0738, 0x4740),
    key(0x0738, 0x4758), key(0x0738, 0x4A01), key(0x0738, 0x9871), key(0x0738, 0xB726), key(0x0738, 0xB738),
    key(0x0738, 0xBEEF), key(0x0738, 0xCB02), key(0x0738, 0xCB03), key(0x0738, 0xCB29), key(0x0738, 0xF738),
    key(0x07FF, 0xFFFF), key(0x0E6F, 0x0105), key(0x0E6F, 0x0113), key(0x0E6F, 0x011F), key(0x0E6F, 0x0131),
    key(0x0E6F, 0x0133), key(0x0E6F, 0x0139), key(0x0E6F, 0x013A), key(0x0E6F, 0x0146), key(0x0E6F, 0x0147),
    key(0x0E6F, 0x015C), key(0x0E6F, 0x0161), key(0x0E6F, 0x0162), key(0x0E6F, 0x0163), key(0x0E6F, 0x0164),
    key(0x0E6F, 0x0165), key(0x0E6F, 0x0201), key(0x0E6F, 0x0213), key(0x0E6F, 0x021F), key(0x0E6F, 0x0246),
    key(0x0E6F, 0x02A4), key(0x0E6F, 0x02AB), key(0x0E6F, 0x0301), key(0x0E6F, 0x0346), key(0x0E6F, 0x0401),
    key(0x0E6F, 0x0413), key(0x0E6F, 0x0501), key(0x0E6F, 0xF900), key(0x0F0D, 0x000A), key(0x0F0D, 0x000C),
    key(0x0F0D, 0x000D), key(0x0F0D, 0x0016), key(0x0F0D, 0x001B), key(0x0F0D, 0x0063), key(0x0F0D, 0x0067),
    key(0x0F0D, 0x0078), key(0x11C9, 0x55F0), key(0x12AB, 0x0004), key(0x12AB, 0x0301), key(0x12AB, 0x0303),
    key(0x1430, 0x4748), key(0x1430, 0xF801), key(0x146B, 0x0601), key(0x1532, 0x0037), key(0x1532, 0x0A00),
    key(0x1532, 0x0A03), key(0x15E4, 0x3F00), key(0x15E4, 0x3F0A), key(0x15E4, 0x3F10), key(0x162E, 0xBEEF),
    key(0x1689, 0xFD00), key(0x1689, 0xFD01), key(0x1689, 0xFE00), key(0x1BAD, 0x0002), key(0x1BAD, 0x0003),
    key(0x1BAD, 0x0130), key(0x1BAD, 0xF016), key(0x1BAD, 0xF018), key(0x1BAD, 0xF019), key(0x1BAD, 0xF021),
    key(0x1BAD, 0xF023), key(0x1BAD, 0xF025), key(0x1BAD, 0xF027), key(0x1BAD, 0xF028), key(0x1BAD, 0xF02E),
    key(0x1BAD, 0xF030), key(0x1BAD, 0xF036), key(0x1BAD, 0xF038), key(0x1BAD, 0xF039), key(0x1BAD, 0xF03A),
    key(0x1BAD, 0xF03D), key(0x1BAD, 0xF03E), key(0x1BAD, 0xF03F), key(0x1BAD, 0xF042), key(0x1BAD, 0xF080),
    key(0x1BAD, 0xF501), key(0x1BAD, 0xF502), key(0x1BAD, 0xF503), key(0x1BAD, 0xF504), key(0x1BAD, 0xF505),
    key(0x1BAD, 0xF506), key(0x1BAD, 0xF900), key(0x1BAD, 0xF901), key(0x1BAD, 0xF903), key(0x1BAD, 0xF904),
    key(0x1BAD, 0xF906), key(0x1BAD, 0xFA01), key(0x1BAD, 0xFD00), key(0x1BAD, 0xFD01), key(0x24C6, 0x5000),
    key(0x24C6, 0x5300), key(0x24C6, 0x5303), key(0x24C6, 0x530A), key(0x24C6, 0x531A), key(0x24C6, 0x5397),
    key(0x24C6, 0x541A), key(0x24C6, 0x542A), key(0x24C6, 0x543A), key(0x24C6, 0x5500), key(0x24C6, 0x5501),
    key(0x24C6, 0x5502), key(0x24C6, 0x5503), key(0x24C6, 0x5506), key(0x24C6, 0x550D), key(0x24C6, 0x550E),
    key(0x24C6, 0x551A), key(0x24C6, 0x561A), key(0x24C6, 0x5B00), key(0x24C6, 0x5B02), key(0x24C6, 0x5B03),
    key(0x24C6, 0x5D04), key(0x24C6, 0xFAFE),
};
// Pins the length of the table, so a row lost or added by accident stops the build; a deliberate
// change has to update the number too.
static_assert(sizeof(X360Ids) / sizeof(X360Ids[0]) == 152);

constexpr struct {
  uint32_t id;
  const GamepadProfile* profile;
} OtherIds[] = {
    {key(0x054C, 0x05C4), &ProfileDS4}, {key(0x054C, 0x09CC), &ProfileDS4}, {key(0x054C, 0x0BA0), &ProfileDS4},
    {key(0x054C, 0x0268), &ProfileDS3}, {key(0x046D, 0xC216), &ProfileLogitech},
};

// Ties a device handle to the pad that claimed it. Only the first g_registered entries count, and
// a handle occurs once because initialize skips claimed ones. The pad is not owned here.
struct RegistryEntry {
  uint32_t device;
  GamepadRaw* pad;
};
constexpr uint32_t MaxRegistered = 8;
RegistryEntry g_registry[MaxRegistered] = {};
uint32_t g_registered = 0;

// Null means that no pad claimed the device; its reports are then passed over.
GamepadRaw* registered_pad(uint32_t device)
{
  for (uint32_t i = 0; i < g_registered; ++i)
    if (g_registry[i].device == device) return g_registry[i].pad;
  return nullptr;
}

bool is_registered(uint32_t device)
{
  for (uint32_t i = 0; i < g_registered; ++i)
    if (g_registry[i].device == device) return true;
  return false;
}

// Decodes the game controllers' reports into the state of their gamepads; everyone else sees them too.
class RawInputHandler final : public WndMsgListener {
public:
  int on_wnd_msg(uint32_t message, uintptr_t param1, intptr_t) override
  {
    // The type is tested first because param1 is taken as a win::Msg pointer only for input
    // messages. Every path returns 1, whether or not the report was used.
    if (win::MsgType(message) != win::MsgType::Input) return 1;
    const win::Msg& m = *reinterpret_cast<const win::Msg*>(param1);
    if (!m.hid || g_registered == 0) return 1;
    // The limit itself is refused too: 1023 bytes is the largest report that gets through.
    if (m.hid->size >= MaxReportBytes) {
      Log::error(GamepadRawChannel, "report of %u bytes refused\n", m.hid->size);
      return 1;
    }
    if (GamepadRaw* pad = registered_pad(m.hid->device)) pad->on_report(*m.hid);
    return 1;
  }
};
RawInputHandler g_handler;

// Hard limits: a strength a hair outside 0..1 would otherwise turn into a negative byte.
uint8_t motor_byte(float v) { return uint8_t(Mathf::clamp(v, 0.0f, 1.0f) * 255.0f); }

} // namespace

// Compares addresses, not contents, so a copy of a profile handed to use_value_caps would count as
// another layout. A pad that was not initialized yet has no profile and answers 2.
uint32_t GamepadRaw::kind() const
{
  if (!_profile || _profile == &ProfileX360) return 2;
  return _profile == &ProfileDS4 ? 1 : 0;
}

// Scans both tables to the end, so a pair listed twice would take its last entry, with OtherIds
// winning over X360Ids. The reference is to a constant of this file and stays valid; known is
// written on every call and must not be null.
const GamepadProfile& gamepad_profile(uint16_t vendor, uint16_t product, bool* known)
{
  const uint32_t k = key(vendor, product);
  const GamepadProfile* p = nullptr;
  for (uint32_t id : X360Ids)
    if (id == k) p = &ProfileX360;
  for (const auto& o : OtherIds)
    if (o.id == k) p = o.profile;
  *known = p != nullptr;
  return p ? *p : ProfileX360;
}

GamepadRaw::~GamepadRaw()
{
  // A pad deleted at shutdown takes its device out of the registry, which would point at it otherwise.
  for (uint32_t i = 0; i < g_registered; ++i)
    if (g_registry[i].pad == this) {
      // Moves the later entries down one place, since lookups read the first g_registered entries
      // without gaps.
      for (uint32_t j = i + 1; j < g_registered; ++j) g_registry[j - 1] = g_registry[j];
      --g_registered;
      break;
    }
}

// Claims the first free controller, picks its profile, opens it and sets up its value inputs.
// Calling it on several pads in turn gives each the next unclaimed device; a pad that finds none
// keeps NoDevice and the default profile, and still returns true.
bool GamepadRaw::initialize(uint32_t number)
{
  Log::print("%s:%i %s\n", __FILE__, __LINE__, "GamepadRaw::initialize");
  Log::print("%s%u (0x%08X)\n", "gamepad_n = ", number, number);
  inp::HidDevice list[inp::MaxHidDevices];
  const uint32_t n = inp::hid_devices(list, inp::MaxHidDevices);
  _device = NoDevice;
  _number = number;
  _profile = &ProfileX360;  // a pad without a controller reads like an Xbox 360 pad that never moves
  Log::print("%s%u (0x%08X)\n", "device_cnt = ", n, n);
  // Ends as soon as _device is set, so one call claims at most one device.
  for (uint32_t i = 0; i < n && _device == NoDevice; ++i) {
    const inp::HidDevice& d = list[i];
    // On HID's generic desktop page (1), usage 4 is a joystick and 5 a gamepad.
    // InputSystem::on_initialize counts controllers with the same test; the two must agree, or it
    // would create pads that find no device.
    if (d.usage_page != 1 || (d.usage != 4 && d.usage != 5)) continue;
    if (is_registered(d.handle) || g_registered == MaxRegistered) continue;
    Log::print("vendor/product : %04X %04X\n", d.vendor, d.product);
    // From here on the window-message handler can route this device's reports to the pad.
    g_registry[g_registered++] = {d.handle, this};
    _device = d.handle;
    bool known = false;
    _profile = &gamepad_profile(d.vendor, d.product, &known);
    if (!known)
      Log::warning(GamepadRawChannel, "unknown vendor/product : %04X %04X, using X360-profile\n", d.vendor, d.product);
    inp::HidLayout layout;
    // The platform layer gets the same usages that the decoding uses, so both sides agree on the
    // layout.
    for (uint32_t b = 0; b < 16; ++b) layout.button_usage[b] = _profile->button_usage[b];
    for (uint32_t a = 0; a < 5; ++a) layout.axis_usage[a] = _profile->axis_usage[a];
    if (inp::hid_open(d.handle, layout)) {
      // One slot more than can be kept: 17 returned caps tell use_value_caps that there are too
      // many, while exactly 16 pass without an error.
      inp::HidValueCap caps[MaxValueInputs + 1];
      const uint32_t ncaps = inp::hid_value_caps(d.handle, caps, MaxValueInputs + 1);
      use_value_caps(*_profile, caps, ncaps);
    }
    for (uint8_t& b : buttons) b = 0;
    for (float& s : sticks) s = 0;
    for (uint8_t& p : dpad) p = 0;
    std::snprintf(_name, sizeof _name, "%s", d.path);
  }
  return true;
}

void GamepadRaw::use_value_caps(const GamepadProfile& profile, const inp::HidValueCap* caps, uint32_t ncaps)
{
  _profile = &profile;
  if (ncaps > MaxValueInputs) Log::error(GamepadRawChannel, "more than %u value inputs, keeping the first\n", MaxValueInputs);
  // Starting from zero makes a repeated call replace the earlier inputs rather than add to them.
  _value_count = 0;
  for (uint32_t c = 0; c < ncaps && c < MaxValueInputs; ++c) {
    // 64-bit masks: a 32-bit field keeps all its bits; a negative minimum is sign-extended, not masked.
    const uint32_t bits = caps[c].bit_size && caps[c].bit_size < 32 ? caps[c].bit_size : 32;
    // A bit size of 8 gives 0xFF and 10 gives 0x3FF; sizes of 0 or from 32 up use all 32 bits.
    const uint64_t mask = bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
    ValueInput& v = _value[_value_count++];
    v.usage_page = caps[c].usage_page;
    v.usage = caps[c].usage;
    v.minimum = caps[c].logical_min < 0 ? uint32_t(caps[c].logical_min) : uint32_t(uint64_t(caps[c].logical_min) & mask);
    v.maximum = caps[c].logical_max < 0 ? uint32_t(caps[c].logical_max) : uint32_t(uint64_t(caps[c].logical_max) & mask);
    v.last_value = 0;
    Log::print("input %u.%u  %X - %X (mask %X)\n", v.usage_page, v.usage, v.minimum, v.maximum, uint32_t(mask));
  }
}

// Turns one raw value into a stick candidate or hat directions, by its usage in the profile. Stick
// results go into candidates only, because on_report weighs both axes of a stick together; hat
// changes are dispatched at once.
void GamepadRaw::set_value(ValueInput& in, uint32_t value, float* candidates)
{
  // The subtraction may wrap, which keeps signed ranges right: -128 to 127 is stored as 0xFFFFFF80
  // and 0x7F and gives 255. With a range of 0 to 255, value 0 becomes -1 and 255 becomes 1.
  const uint32_t range = in.maximum - in.minimum;
  // A value input without a range reads as centred rather than a division by zero.
  const float v = range ? 2.0f * (float(uint32_t(value - in.minimum)) / float(range)) - 1.0f : 0.0f;
  const uint32_t* axes = _profile->axis_usage;
  if (in.usage == axes[0]) candidates[0] = v;
  else if (in.usage == axes[1]) candidates[1] = v;
  if (in.usage == axes[2]) candidates[2] = v;
  else if (in.usage == axes[3]) candidates[3] = v;
  if (in.usage == axes[4]) {
    bool now[4] = {false, false, false, false};
    // A value outside the range means a hat at rest: with 0 to 7, a reported 8 leaves all four
    // directions up.
    if (in.minimum <= value && value <= in.maximum && range) {
      // Scales the position to 1..8, clockwise from up. With a range of 0 to 7, value 0 gives 1
      // (up), 1 gives 2 (up and right) and 7 gives 8 (up and left).
      const uint32_t k = uint32_t(float(value - in.minimum) * 7.0f / float(range)) + 1;
      now[DpadUp] = k == 1 || k == 2 || k == 8;
      now[DpadRight] = k == 2 || k == 3 || k == 4;
      now[DpadDown] = k == 4 || k == 5 || k == 6;
      now[DpadLeft] = k == 6 || k == 7 || k == 8;
    }
    // Only directions that changed are announced: going from up to up-right sends a single press
    // for right. Listeners run before dpad is updated.
    for (uint32_t d = 0; d < 4; ++d) {
      if (now[d] == (dpad[d] != 0)) continue;
      if (now[d]) _listeners.dispatch(&GamepadListener::on_dpad_down, d, 0u);
      else _listeners.dispatch(&GamepadListener::on_dpad_up, d, 0u);
      dpad[d] = now[d] ? 1 : 0;
    }
  }
  in.last_value = value;
}

// Brings the pad in line with one report: buttons first, then value inputs, then sticks.
void GamepadRaw::on_report(const inp::HidReport& r)
{
  // Indexed by the device's own button usage, not by virtual button; map_button translates between
  // them. A button that the report does not list counts as released.
  bool pressed[MaxButtons] = {};
  const uint32_t nusages = r.usage_count < inp::MaxHidUsages ? r.usage_count : inp::MaxHidUsages;
  for (uint32_t i = 0; i < nusages; ++i) {
    if (r.usages[i] >= MaxButtons) {
      Log::error(GamepadRawChannel, "button usage %u refused\n", r.usages[i]);
      continue;
    }
    pressed[r.usages[i]] = true;
  }
  for (uint32_t b = 0; b < MaxButtons; ++b) {
    if (buttons[b] && !pressed[b]) _listeners.dispatch(&GamepadListener::on_button_up, b, 0u);
    else if (!buttons[b] && pressed[b]) {
      // Noted before the listeners run, and buttons changes after them, so a listener still reads
      // the old state there.
      note_button_down(b);
      _listeners.dispatch(&GamepadListener::on_button_down, b, 0u);
    }
    buttons[b] = pressed[b] ? 1 : 0;
  }

  // Begins at the last announced position, so an axis this report leaves alone adds no movement.
  // From 0.500, a report of 0.505 sends nothing and a following 0.512 sends 0.012.
  float candidates[4] = {sticks[0], sticks[1], sticks[2], sticks[3]};
  for (uint32_t i = 0; i < _value_count; ++i) {
    ValueInput& in = _value[i];
    const uint32_t nvalues = r.value_count < inp::MaxHidValues ? r.value_count : inp::MaxHidValues;
    for (uint32_t k = 0; k < nvalues; ++k) {
      const inp::HidValue& v = r.values[k];
      if (v.usage_page != in.usage_page || v.usage != in.usage) continue;
      if (v.value != in.last_value) set_value(in, v.value, candidates);
      // The first value with a matching page and usage decides; later ones in the same report are
      // ignored.
      break;
    }
  }
  for (uint32_t s = 0; s < 2; ++s) {
    const float dx = candidates[2 * s] - sticks[2 * s], dy = candidates[2 * s + 1] - sticks[2 * s + 1];
    // Small drifts add up until they pass the step; the event then carries the whole change.
    if (std::fabs(dx) > StickStep || std::fabs(dy) > StickStep) {
      _listeners.dispatch(&GamepadListener::on_stick, s, dx, dy, 0u, 0u);
      sticks[2 * s] = candidates[2 * s];
      sticks[2 * s + 1] = candidates[2 * s + 1];
    }
  }
}

uint32_t GamepadRaw::vibration_report(uint32_t kind, float a, float b, uint8_t out[32])
{
  for (uint32_t i = 0; i < 32; ++i) out[i] = 0;
  switch (kind) {
  case 1:
    out[0] = 0x05, out[1] = 0x01, out[4] = motor_byte(a), out[5] = motor_byte(b);
    return 32;
  case 2:
    out[0] = 0x00, out[1] = 0x08, out[3] = motor_byte(a), out[4] = motor_byte(b);
    return 8;
  default: return 0;
  }
}

void GamepadRaw::set_vibration(float a, float b)
{
  // Also covers a pad that was never initialized, whose _profile would still be null below.
  if (_device == NoDevice) return;
  if (_profile->vibration) Log::print("%s:%i %s\n", __FILE__, __LINE__, "GamepadRaw::set_vibration");
  uint8_t report[32];
  // A pad without a rumble report of its own gets none: 32 zero bytes mean nothing to it.
  const uint32_t size = vibration_report(_profile->vibration, a, b, report);
  if (!size) return;
  const bool written = inp::hid_write_output(_device, report, size);
  Log::print("%s%lu\n", "written = ", written ? static_cast<unsigned long>(size) : 0ul);
}

void raw_gamepad_setup() { add_wnd_msg_listener(&g_handler); }
void raw_gamepad_shutdown() { remove_wnd_msg_listener(&g_handler); }
