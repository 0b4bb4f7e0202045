/*
 * Binds one controller, polls it, sets its properties and builds force-feedback effects on it. A
 * poll hands the immediate state to on_state first and then replays the buffered changes through
 * the other virtual handlers, so these run with the new state already stored. Effects keep a
 * parameter description that the setters edit in memory; download() sends it to the device, and
 * start() and stop() refuse until that has succeeded. Callers' fractions become device units with
 * 10000 as the whole, and their milliseconds become microseconds.
 */
#include "Driver/input_DeviceDI7.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Driver/input_InputDX7.h"
#include "Platform/input/inp_Events.h"

namespace {

constexpr const char* DeviceChannel = "DeviceDI7";
constexpr const char* ForceChannel = "ForceFeedbackDeviceDI7";
constexpr const char* EffectChannel = "ForceFeedbackDeviceDI7::EffectDI7";

// result_text builds its two-line message here and returns a pointer to it, so such a text holds
// only until the next one is built.
char g_device_result_text[512];

// Out-of-range values are held at the bound, so nothing past the device's range reaches it.
float ff_clamp(float v, float lo, float hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// The 64-bit argument keeps the product of a 32-bit time from wrapping: 4294967 ms fits as
// 4294967000, while 4294968 ms would pass 32 bits and is held at 4294967294.
uint32_t ff_microseconds(uint64_t ms)
{
  // 0xFFFFFFFF is the endless duration; a finite one stops short of it.
  return uint32_t(std::min<uint64_t>(ms * 1000u, 0xFFFFFFFEu));
}

// 0.25 becomes 2500; a negative fraction or a NaN becomes 0, and one above 1 becomes 10000.
uint32_t ff_level(float fraction) { return uint32_t(ff_clamp(fraction, 0.0f, 1.0f) * 10000.0f); }

} // namespace

const char* DeviceDI7::result_text(uint32_t result)
{
  const char* text = InputDX7::error_text(result);
  const char* reason = inp::DiDevice::last_reason();
  if (result != inp::di::Generic || !*reason) return text;
  std::snprintf(g_device_result_text, sizeof g_device_result_text, "%s\n%s", text, reason);
  return g_device_result_text;
}

bool DeviceDI7::initialize(inp::DiDevice* device)
{
  if (!device) return false;
  const uint32_t kinds = device->axis_kinds();
  _axis_count = 0;
  // Counts the set bits among the low seven, one for each axis kind present: 0x1B gives 4.
  for (uint32_t k = 0; k < 7; ++k) _axis_count += (kinds >> k) & 1u;
  uint32_t r = device->set_cooperative_level(inp::main_window() != nullptr, 5);
  if (r != inp::di::Ok) {
    Log::error(DeviceChannel, "FAILED to set cooperative level:\n%s\n", result_text(r));
    return false;
  }
  inp::DiInfo info;
  r = device->get_info(&info);
  if (r == inp::di::Ok) Log::note(DeviceChannel, "device initialized, using \"%s\"\n", info.product);
  else Log::warning(DeviceChannel, "FAILED to get device info:\n%s\n", result_text(r));
  // The earlier device goes only now, after the new one took its cooperative level, so a refusal
  // above leaves the old binding in place.
  release();
  _device = device;
  _device->add_ref();
  _is_dualshock4 = info.vendor == 0x054C && (info.product_id == 0x05C4 || info.product_id == 0x0BA0);
  return true;
}

// Gives up access before the reference, and clears the pointer so that a second call, such as the
// destructor's after an explicit release, does nothing.
void DeviceDI7::release()
{
  if (!_device) return;
  _device->unacquire();
  _device->release();
  _device = nullptr;
}

bool DeviceDI7::acquire() { return _device && _device->acquire() == inp::di::Ok; }

inp::DiDevice* DeviceDI7::device() const
{
  TASSERT_MSG(_device, "_device");
  return _device;
}

void DeviceDI7::poll_state()
{
  if (!acquire()) return;
  uint32_t r = _device->poll();
  if (r != inp::di::Ok) {
    Log::warning(DeviceChannel, "FAILED to poll device:\n%s\n", result_text(r));
    return;
  }
  uint8_t state[inp::di::StateSize];
  r = _device->get_state(state);
  if (r == inp::di::Ok) {
    on_state(state);
    poll_buffered();
  } else if (r == inp::di::NotAcquired || r == inp::di::InputLost) {
    // Access was lost after the acquire above: ask for it back now and give up this frame, so that
    // a later poll can read again.
    _device->acquire();
  } else {
    Log::warning(DeviceChannel, "FAILED to get device state:\n%s\n", result_text(r));
  }
}

void DeviceDI7::poll_buffered()
{
  if (!acquire()) return;
  uint32_t r = _device->poll();
  if (r != inp::di::Ok) {
    Log::warning(DeviceChannel, "FAILED to poll device:\n%s\n", result_text(r));
    return;
  }
  inp::DiRecord records[inp::di::MaxBuffer];
  uint32_t count = std::min(_buffer_size, inp::di::MaxBuffer);
  r = _device->get_data(records, &count);
  // An overflow means some changes were lost, but the records that did arrive are still delivered.
  if (r != inp::di::Ok && r != inp::di::BufferOverflow) {
    Log::error(DeviceChannel, "FAILED to get device data:\n%s\n", result_text(r));
    return;
  }
  // Axis and slider records are gathered, so their handlers run once per poll with the last value
  // of each. Hats and buttons go out record by record, so a press and release within one poll are
  // both seen.
  uint8_t axis_changed[6] = {}, slider_changed[2] = {};
  int32_t axes[6] = {}, sliders[2] = {};
  uint32_t axis_time = 0, slider_time = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const inp::DiRecord& rec = records[i];
    // An offset is the field's byte position in the state: 0 to 20 are six axes, 24 and 28 two
    // sliders, 32 to 44 four hats, 48 to 79 the buttons. Offset 20 is axis 5, 36 is hat 1 and 50
    // is button 2.
    if (rec.offset <= 20 && rec.offset % 4 == 0) {
      axes[rec.offset / 4] = int32_t(rec.data);
      axis_changed[rec.offset / 4] = 1;
      axis_time = rec.time_ms;
    } else if (rec.offset == 24 || rec.offset == 28) {
      sliders[(rec.offset - 24) / 4] = int32_t(rec.data);
      slider_changed[(rec.offset - 24) / 4] = 1;
      slider_time = rec.time_ms;
    } else if (rec.offset >= 32 && rec.offset <= 44 && rec.offset % 4 == 0) {
      on_pov((rec.offset - 32) / 4, rec.data, rec.time_ms);
    } else if (rec.offset >= 48 && rec.offset < 80) {
      on_button(rec.offset - 48, rec.data, rec.time_ms);
    }
  }
  // Both handlers are called even when nothing changed, with the flags and time all 0, so they
  // must test the flags. The time is that of the last axis record, whichever axis it was for.
  on_axes(axis_changed, axes, axis_time);
  on_sliders(slider_changed, sliders, slider_time);
}

bool DeviceDI7::set_dword(inp::di::Property p, uint32_t value, const char* failure)
{
  if (!_device) {
    Log::error(DeviceChannel, "%s", failure);
    return false;
  }
  const uint32_t r = _device->set_property(p, value);
  if (r == inp::di::Ok) return true;
  Log::error(DeviceChannel, "%s\n", result_text(r));
  Log::error(DeviceChannel, "%s", failure);
  return false;
}

bool DeviceDI7::set_auto_center(bool on) { return set_dword(inp::di::AutoCenter, on ? 1 : 0, "FAILED to set auto-center property\n"); }
// The property runs opposite to the argument: 0 is absolute and 1 is relative.
bool DeviceDI7::set_axis_mode(bool absolute) { return set_dword(inp::di::AxisMode, absolute ? 0 : 1, "FAILED to set axis-mode property\n"); }
bool DeviceDI7::set_calibration(bool calibrated)
{
  return set_dword(inp::di::CalibrationMode, calibrated ? 0 : 1, "FAILED to set calibration property\n");
}

bool DeviceDI7::set_buffer_size(uint32_t count)
{
  const uint32_t n = std::min(count, inp::di::MaxBuffer);
  if (!set_dword(inp::di::BufferSize, n, "FAILED to set buffer size property\n")) return false;
  // Remembered only once the device has accepted it, because poll_buffered sizes its request by
  // it. A count above MaxBuffer is cut down, not refused.
  _buffer_size = n;
  return true;
}

bool DeviceDI7::set_dead_zone(float fraction)
{
  // A fraction of the axis: above 1 the device would refuse it, so it is held at the whole axis.
  return set_dword(inp::di::DeadZone, uint32_t(ff_clamp(fraction, 0.0f, 1.0f) * 10000.0f), "FAILED to set dead-zone property\n");
}

// Fills both arrays in every case: with -limit and limit at first, then with the range the device
// reports, which may differ from the one asked for.
void DeviceDI7::set_axis_ranges(int32_t limit, int32_t minima[6], int32_t maxima[6])
{
  for (uint32_t a = 0; a < 6; ++a) {
    minima[a] = -limit, maxima[a] = limit;
    if (!_device) continue;
    int32_t lo = -limit, hi = limit;
    uint32_t r = _device->set_range(a * 4, lo, hi);
    // NotFound means the controller lacks this axis, so it is not worth a message.
    if (r != inp::di::Ok && r != inp::di::NotFound) Log::warning(DeviceChannel, "FAILED to set axis range:\n%s\n", result_text(r));
    r = _device->get_range(a * 4, &lo, &hi);
    if (r == inp::di::Ok) minima[a] = lo, maxima[a] = hi;
    else if (r != inp::di::NotFound) Log::error(DeviceChannel, "FAILED to get axis range:\n%s\n", result_text(r));
  }
}

const char* ForceFeedbackDeviceDI7::effect_name(uint32_t kind)
{
  static const char* const names[EffectKinds] = {"ConstForce", "RampForce", "Square", "Sine", "Triangle", "SawtoothUp", "SawtoothDown"};
  return kind < EffectKinds ? names[kind] : "Unknown";
}

bool ForceFeedbackDeviceDI7::initialize(inp::DiDevice* device)
{
  if (!device || !DeviceDI7::initialize(device)) return false;
  inp::DiForceCaps caps;
  const uint32_t r = device->force_caps(&caps);
  if (r != inp::di::Ok) {
    Log::error(ForceChannel, "FAILED to get device capabilities:\n%s\n", result_text(r));
    return false;
  }
  _force_feedback = caps.force_feedback;
  if (!_force_feedback) Log::warning(ForceChannel, "Device do not support Force Feedback\n");
  for (uint32_t k = 0; k < EffectKinds; ++k) {
    _supported[k] = caps.supported[k];
    _attack_supported[k] = caps.attack[k];
    _fade_supported[k] = caps.fade[k];
  }
  for (uint32_t a = 0; a < 6; ++a) _actuator[a] = caps.actuator[a];
  // A controller without force feedback still succeeds, so it can serve as a plain gamepad;
  // create_effect then refuses every kind.
  return true;
}

// The caller owns the returned effect and must delete it. Null means an unsupported kind or a
// device that could not create it.
ForceFeedbackEffect* ForceFeedbackDeviceDI7::create_effect(uint32_t kind)
{
  if (_force_feedback && kind < EffectKinds && _supported[kind]) {
    EffectDI7* e = new EffectDI7(this);
    if (e->set_kind(kind)) return e;
    delete e;
    return nullptr;
  }
  Log::error(ForceChannel, "Unsupported effect (%s)\n", effect_name(kind));
  return nullptr;
}

ForceFeedbackDeviceDI7::EffectDI7::~EffectDI7() { free_effect(); }

// Clears _bound along with _effect: start() and stop() test _bound alone before they use the
// pointer.
void ForceFeedbackDeviceDI7::EffectDI7::free_effect()
{
  if (_effect) _effect->release();
  _effect = nullptr;
  _bound = false;
}

// The old effect goes first, so after a failure at any step the object is empty, with kind None
// and nothing bound.
bool ForceFeedbackDeviceDI7::EffectDI7::set_kind(uint32_t kind)
{
  free_effect();
  _kind = None;
  if (kind >= EffectKinds) {
    Log::error(EffectChannel, "unsupported effect-type (%s)", effect_name(kind));
    return false;
  }
  inp::DiEffectParams d;
  d.kind = kind;
  d.duration_us = 1000000;
  d.gain = 10000;
  d.direction[0] = d.direction[1] = 0;
  d.has_envelope = false;
  if (kind == inp::EffConstant) d.magnitude = 10000;
  else if (kind == inp::EffRamp) d.ramp_start = 0, d.ramp_end = 10000;
  else d.magnitude = 10000, d.offset = 0, d.phase = 0, d.period_us = 1000000;
  _description = d;
  _owner->acquire();
  // device() asserts when nothing is bound, so bound() is asked first; an unbound owner then takes
  // the ordinary error path as NotInitialized.
  inp::DiDevice* device = _owner->bound() ? _owner->device() : nullptr;
  const uint32_t r = device ? device->create_effect(_description, &_effect) : inp::di::NotInitialized;
  if (r != inp::di::Ok) {
    Log::error(EffectChannel, "Couldn`t create effect:%s\n", DeviceDI7::result_text(r));
    _effect = nullptr;
    return false;
  }
  // Creation may already have placed the effect on the device. Unloading it makes the device agree
  // with _bound being false, so download() has to come before start().
  const uint32_t u = _effect->unload();
  if (u != inp::di::Ok) {
    Log::error(EffectChannel, "Couldn`t unload effect after creating:%s\n", DeviceDI7::result_text(u));
    free_effect();
    return false;
  }
  _kind = kind == inp::EffConstant ? Constant : kind == inp::EffRamp ? Ramp : Periodic;
  _pending = NoDownload;
  return true;
}

// Sends the whole description, whichever flags are pending. If the parameters are refused,
// _pending and _bound stay as they were.
bool ForceFeedbackDeviceDI7::EffectDI7::download()
{
  if (!_effect) return false;
  uint32_t r = _effect->set_parameters(_description);
  if (r != inp::di::Ok) {
    Log::warning(EffectChannel, "Couldn`t change effect parameters:%s\n", DeviceDI7::result_text(r));
    return false;
  }
  _pending = NoDownload;
  _owner->acquire();
  r = _effect->download();
  if (r != inp::di::Ok) {
    Log::error(EffectChannel, "Couldn`t download effect:%s\n", DeviceDI7::result_text(r));
    return false;
  }
  _bound = true;
  return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::unload()
{
  if (!_effect) return false;
  _owner->acquire();
  const uint32_t r = _effect->unload();
  if (r != inp::di::Ok) {
    Log::error(EffectChannel, "Couldn`t unload effect:%s\n", DeviceDI7::result_text(r));
    return false;
  }
  _bound = false;
  return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::start(uint32_t iterations)
{
  if (!_bound) {
    Log::error(EffectChannel, "Effect is not bound\n");
    return false;
  }
  _owner->acquire();
  const uint32_t r = _effect->start(iterations);
  if (r != inp::di::Ok) {
    Log::error(EffectChannel, "Couldn`t start effect:%s\n", DeviceDI7::result_text(r));
    return false;
  }
  return true;
}

// Leaves the effect bound, so start() can follow without another download.
bool ForceFeedbackDeviceDI7::EffectDI7::stop()
{
  if (!_bound) {
    Log::error(EffectChannel, "Effect is not bound\n");
    return false;
  }
  _owner->acquire();
  const uint32_t r = _effect->stop();
  if (r != inp::di::Ok) {
    Log::error(EffectChannel, "Couldn`t stop effect:%s\n", DeviceDI7::result_text(r));
    return false;
  }
  return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_duration(uint32_t ms)
{
  _description.duration_us = ff_microseconds(ms);
  _pending |= Duration;
  return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_gain(float fraction)
{
  _description.gain = ff_level(fraction);
  _pending |= Gain;
  return true;
}

// Negative times are raised to 0 before widening, since -1 would turn into a huge unsigned value.
bool ForceFeedbackDeviceDI7::EffectDI7::set_envelope(const Envelope& e)
{
  _description.has_envelope = true;
  _description.attack_level = ff_level(e.attack_level);
  _description.attack_us = ff_microseconds(uint64_t(std::max(e.attack_ms, 0)));
  _description.fade_level = ff_level(e.fade_level);
  _description.fade_us = ff_microseconds(uint64_t(std::max(e.fade_ms, 0)));
  _pending |= EnvelopeFlag;
  return true;
}

// Takes x negated and z, and drops y: (1, 0, 0) becomes (-10000, 0). The clamp at 1e5 keeps the
// scaled result within 1e9, which fits an int32.
bool ForceFeedbackDeviceDI7::EffectDI7::set_direction(const Vector3& v)
{
  // Cartesian components are integers: a unit vector keeps its angle only once scaled up.
  _description.direction[0] = int32_t(ff_clamp(-v.x, -1e5f, 1e5f) * 10000.0f);
  _description.direction[1] = int32_t(ff_clamp(v.z, -1e5f, 1e5f) * 10000.0f);
  _pending |= Direction;
  return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_magnitude(float start, float end)
{
  if (_kind != Ramp) {
    Log::warning(EffectChannel, "set_magnitude(float, float) can be used only for ramp effects\n");
    return false;
  }
  _description.ramp_start = int32_t(ff_clamp(start, -1.0f, 1.0f) * 10000.0f);
  _description.ramp_end = int32_t(ff_clamp(end, -1.0f, 1.0f) * 10000.0f);
  _pending |= TypeSpecific;
  return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_magnitude(float value)
{
  // A constant force may be negative, while a periodic one is held at 0 or above: -0.5 gives -5000
  // for the first and 0 for the second.
  if (_kind == Constant) _description.magnitude = int32_t(ff_clamp(value, -1.0f, 1.0f) * 10000.0f);
  else if (_kind == Periodic) _description.magnitude = int32_t(ff_clamp(value, 0.0f, 1.0f) * 10000.0f);
  else {
    Log::warning(EffectChannel, "set_magnitude(float) can be used only for periodic and constant effects\n");
    return false;
  }
  _pending |= TypeSpecific;
  return true;
}

bool ForceFeedbackDeviceDI7::EffectDI7::set_period(uint32_t ms)
{
  if (_kind != Periodic) {
    Log::warning(EffectChannel, "set_period(uint32) can be used only for periodic effects\n");
    return false;
  }
  _description.period_us = ff_microseconds(ms);
  _pending |= TypeSpecific;
  return true;
}
