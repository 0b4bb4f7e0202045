/*
 * Offers SDL joysticks through a DirectInput-like device with force effects. Input takes two ways:
 * get_state reads SDL at the moment of the call, while on_event pushes changes into a queue per
 * device that get_data drains; both pass axes through scale and so agree on range and dead zone. A
 * device has to be acquired before either delivers anything, and a focus loss noted by
 * on_focus_lost is reported by the next get_state. Effects are created, downloaded and then
 * started, and play through SDL haptics where the device has them, otherwise as rumble.
 */
#include "Platform/input/inp_DiDevice.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>

#include "Platform/input/inp_Events.h"

namespace inp {

namespace {

// Head of the list linked through _next. open adds to it, the destructor unlinks, and the event
// functions walk it; no lock is taken, so callers have to keep these from overlapping.
DiDevice* g_di_devices = nullptr;
// Text of the latest failure. A success does not clear it, so it means something just after a call
// that failed.
char g_di_reason[256] = "";

// Has to be called right after the failing SDL call, before another one replaces SDL's error text.
void di_reason(const char* what)
{
  std::snprintf(g_di_reason, sizeof g_di_reason, "%s: %s", what, SDL_GetError());
}

constexpr uint32_t DiAxisSlots = 8;  // X, Y, Z, Rx, Ry, Rz, two sliders

// Hundredths of a degree clockwise from up. The centred hat, and any other value, gives all bits
// set, which stands for no direction.
uint32_t di_hat_hundredths(uint8_t hat)
{
  switch (hat) {
  case SDL_HAT_UP: return 0;
  case SDL_HAT_RIGHTUP: return 4500;
  case SDL_HAT_RIGHT: return 9000;
  case SDL_HAT_RIGHTDOWN: return 13500;
  case SDL_HAT_DOWN: return 18000;
  case SDL_HAT_LEFTDOWN: return 22500;
  case SDL_HAT_LEFT: return 27000;
  case SDL_HAT_LEFTUP: return 31500;
  default: return 0xFFFFFFFFu;
  }
}

// Axes are 4-byte slots from offset 0 up to OffsetPov: offset 8 is axis 2, while 9 lies inside a
// slot and is refused.
bool di_axis_of_offset(uint32_t offset, uint32_t* axis)
{
  if (offset % 4 != 0 || offset >= di::OffsetPov) return false;
  *axis = offset / 4;
  return true;
}

// SDL's rumble plays one level per motor; a waveform becomes its magnitude.
uint16_t di_rumble_level(const DiEffectParams& p)
{
  double level = 0;
  switch (p.kind) {
  case EffConstant: level = std::abs(double(p.magnitude)); break;
  // A ramp has no single level, so the mean strength of its ends is used: -10000 to 10000 counts
  // as 10000, not as 0.
  case EffRamp: level = (std::abs(double(p.ramp_start)) + std::abs(double(p.ramp_end))) / 2; break;
  default: level = double(p.magnitude); break;
  }
  // Magnitude and gain both run to 10000. Magnitude 5000 with gain 5000 gives 0.25, which becomes
  // 16384 of 65535.
  level = level / 10000.0 * double(p.gain) / 10000.0;
  return uint16_t(std::clamp(level, 0.0, 1.0) * 65535.0 + 0.5);
}

// Translates the parameters into SDL's units: microseconds become milliseconds and the 0 to 10000
// scale becomes 0 to 32767. The effect is cleared first, so without an envelope its attack and
// fade stay zero.
void di_fill_haptic(const DiEffectParams& p, SDL_HapticEffect* e)
{
  *e = SDL_HapticEffect{};
  SDL_HapticDirection dir{};
  dir.type = SDL_HAPTIC_CARTESIAN;
  dir.dir[0] = p.direction[0];
  dir.dir[1] = p.direction[1];
  const Uint32 length = p.duration_us == 0xFFFFFFFFu ? SDL_HAPTIC_INFINITY : p.duration_us / 1000;
  // Capped before scaling so the result fits: 5000 gives 16383, and 10000 or more gives 32767.
  auto level = [](uint32_t v) { return Uint16(std::min<uint32_t>(v, 10000) * 32767u / 10000u); };
  // Generic because SDL's effect structs share these field names but no common base type.
  auto envelope = [&](auto& x) {
    x.direction = dir;
    x.length = length;
    if (p.has_envelope) {
      x.attack_level = level(p.attack_level), x.attack_length = Uint16(std::min<uint32_t>(p.attack_us / 1000, 65535));
      x.fade_level = level(p.fade_level), x.fade_length = Uint16(std::min<uint32_t>(p.fade_us / 1000, 65535));
    }
  };
  switch (p.kind) {
  case EffConstant:
    e->type = SDL_HAPTIC_CONSTANT;
    envelope(e->constant);
    // The cast does not clamp, so the magnitude has to lie within -10000 to 10000; -10000 becomes
    // -32767.
    e->constant.level = Sint16(p.magnitude * 32767 / 10000);
    break;
  case EffRamp:
    e->type = SDL_HAPTIC_RAMP;
    envelope(e->ramp);
    e->ramp.start = Sint16(p.ramp_start * 32767 / 10000);
    e->ramp.end = Sint16(p.ramp_end * 32767 / 10000);
    break;
  // The remaining kinds are periodic waves. One not named in the chain falls to the downward
  // sawtooth; create_effect turns away kinds the device does not support before they get here.
  default:
    e->type = p.kind == EffSine       ? SDL_HAPTIC_SINE
              : p.kind == EffTriangle ? SDL_HAPTIC_TRIANGLE
              : p.kind == EffSawUp    ? SDL_HAPTIC_SAWTOOTHUP
                                      : SDL_HAPTIC_SAWTOOTHDOWN;
    envelope(e->periodic);
    e->periodic.period = Uint16(std::min<uint32_t>(p.period_us / 1000, 65535));
    e->periodic.magnitude = Sint16(std::min<int32_t>(p.magnitude, 10000) * 32767 / 10000);
    e->periodic.offset = Sint16(std::clamp(p.offset, -10000, 10000) * 32767 / 10000);
    e->periodic.phase = Uint16(std::min<uint32_t>(p.phase, 35999));
    break;
  }
}

} // namespace

DiDevice* DiDevice::open(int32_t joystick_instance)
{
  // Opening an open joystick adds a reference: the device holds one of its own.
  int index = -1;
  // SDL opens by index, which shifts as joysticks come and go, so the lasting instance id is
  // looked up first.
  for (int i = 0; i < SDL_NumJoysticks() && index < 0; ++i)
    if (SDL_JoystickGetDeviceInstanceID(i) == joystick_instance) index = i;
  SDL_Joystick* j = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
  if (!j) {
    di_reason("cannot open the joystick");
    return nullptr;
  }
  DiDevice* d = new DiDevice;
  d->_joystick = j;
  d->_instance = joystick_instance;
  // Haptics are optional: if they are not initialised or cannot be opened, the pointer is null and
  // the device still works for input.
  if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(j) == SDL_TRUE) d->_haptic = SDL_HapticOpenFromJoystick(j);
  d->_rumble = SDL_JoystickHasRumble(j) == SDL_TRUE;
  // DirectInput's range until a caller sets one.
  for (uint32_t a = 0; a < DiAxisSlots; ++a) d->_min[a] = 0, d->_max[a] = 65535;
  d->_next = g_di_devices;
  g_di_devices = d;
  return d;
}

DiDevice::~DiDevice()
{
  // Walks the links rather than the devices, so removing the head needs no case of its own.
  for (DiDevice** p = &g_di_devices; *p; p = &(*p)->_next)
    if (*p == this) {
      *p = _next;
      break;
    }
  // The haptic was opened from the joystick, so it is closed first.
  if (_haptic) SDL_HapticClose(_haptic);
  if (_joystick) SDL_JoystickClose(_joystick);
}

void DiDevice::release()
{
  if (--_refs == 0) delete this;
}

// Bits 0 to 5 are the first six axes; the seventh and eighth share bit 6 as sliders. Four axes
// give 0x0F, eight give 0x7F. The clamp turns SDL's negative error count into no axes.
uint32_t DiDevice::axis_kinds() const
{
  const int n = std::clamp(SDL_JoystickNumAxes(_joystick), 0, int(DiAxisSlots));
  uint32_t bits = 0;
  for (int a = 0; a < n; ++a) bits |= a < 6 ? 1u << a : 1u << 6;
  return bits;
}

uint32_t DiDevice::set_cooperative_level(bool have_window, uint32_t flags)
{
  if (!have_window) return di::BadHandle;
  // The one flag kept: it decides whether on_focus_lost takes the device away.
  _exclusive = (flags & 1u) != 0;
  return di::Ok;
}

uint32_t DiDevice::get_info(DiInfo* out) const
{
  *out = DiInfo{};
  const char* name = SDL_JoystickName(_joystick);
  if (!name) {
    di_reason("the joystick has no name");
    return di::Generic;
  }
  std::snprintf(out->product, sizeof out->product, "%s", name);
  out->vendor = SDL_JoystickGetVendor(_joystick);
  out->product_id = SDL_JoystickGetProduct(_joystick);
  return di::Ok;
}

uint32_t DiDevice::acquire()
{
  if (!SDL_JoystickGetAttached(_joystick)) return di::Unplugged;
  // A foreground device belongs to the game window only while it has the focus.
  if (!has_focus()) return di::OtherAppHasPriority;
  _acquired = true;
  return di::Ok;
}

// Fetches nothing; it just tells whether the device is still attached and acquired.
uint32_t DiDevice::poll() const
{
  if (!SDL_JoystickGetAttached(_joystick)) return di::Unplugged;
  return _acquired ? di::Ok : di::NotAcquired;
}

int32_t DiDevice::scale(uint32_t axis, int16_t raw) const
{
  // The two halves have different divisors because int16 is lopsided: -32768 and 32767 then reach
  // exactly -1 and 1, and 0 stays 0.
  double v = raw < 0 ? double(raw) / 32768.0 : double(raw) / 32767.0;
  const double dz = double(_dead_zone) / 10000.0;
  const double m = std::abs(v);
  // The rest of the travel is stretched so that output starts from the centre at the dead zone's
  // edge: with a dead zone of 2000, a deflection of 0.6 becomes (0.6 - 0.2) / 0.8 = 0.5. With
  // 10000, m cannot exceed dz, so the division by zero is not reached.
  v = m <= dz ? 0.0 : (v < 0 ? -1 : 1) * (m - dz) / (1.0 - dz);
  const double lo = _min[axis], hi = _max[axis];
  // Maps -1 to 1 onto the range; 0.5 in 0 to 65535 gives 49151. Working in double keeps hi - lo
  // from overflowing for wide ranges.
  return int32_t(std::lround(lo + (v + 1.0) * (hi - lo) / 2.0));
}

int32_t DiDevice::axis_value(uint32_t axis) const
{
  const int n = SDL_JoystickNumAxes(_joystick);
  // An axis the joystick lacks reads as plain 0, not as the middle of its range.
  if (int(axis) >= n) return 0;
  return scale(axis, SDL_JoystickGetAxis(_joystick, int(axis)));
}

uint32_t DiDevice::get_state(uint8_t out[di::StateSize])
{
  if (!_acquired) return di::NotAcquired;
  // A loss is reported once. It also drops the acquisition and the queued records, so the caller
  // has to acquire again, and later calls answer NotAcquired until then.
  if (_lost) {
    _lost = false;
    _acquired = false;
    _queued = 0;
    return di::InputLost;
  }
  std::memset(out, 0, di::StateSize);
  auto put = [&](uint32_t offset, uint32_t v) { std::memcpy(out + offset, &v, 4); };
  for (uint32_t a = 0; a < DiAxisSlots; ++a) put(a * 4, uint32_t(axis_value(a)));
  const int hats = SDL_JoystickNumHats(_joystick);
  // All four hat slots are written, since the zero left by memset would read as a hat pushed up.
  for (int h = 0; h < 4; ++h) put(di::OffsetPov + uint32_t(h) * 4, h < hats ? di_hat_hundredths(SDL_JoystickGetHat(_joystick, h)) : 0xFFFFFFFFu);
  const int buttons = std::min(SDL_JoystickNumButtons(_joystick), 32);
  // A pressed button sets the high bit of its byte; buttons the joystick lacks keep the zero from
  // memset.
  for (int b = 0; b < buttons; ++b) out[di::OffsetButtons + uint32_t(b)] = SDL_JoystickGetButton(_joystick, b) ? 0x80 : 0;
  return di::Ok;
}

// Hands out the oldest records first and writes back how many. With 5 queued and room for 2, two
// are copied and the other three move to the front.
uint32_t DiDevice::get_data(DiRecord* out, uint32_t* count)
{
  if (!_acquired) return di::NotAcquired;
  if (_buffer_size == 0) return di::NotBuffered;
  const uint32_t n = std::min(*count, _queued);
  std::memcpy(out, _queue, n * sizeof(DiRecord));
  // The ranges can overlap, hence memmove.
  std::memmove(_queue, _queue + n, (_queued - n) * sizeof(DiRecord));
  _queued -= n;
  *count = n;
  // An overflow is reported once, together with records that are still valid.
  const bool overflow = _overflow;
  _overflow = false;
  return overflow ? di::BufferOverflow : di::Ok;
}

// The time and sequence number are given on storing, so a dropped record uses up no number.
void DiDevice::record(uint32_t offset, uint32_t data)
{
  if (!_acquired || _buffer_size == 0) return;
  if (_queued >= _buffer_size) {
    _overflow = true;  // the newest are lost, the way a full device buffer drops them
    return;
  }
  _queue[_queued++] = DiRecord{offset, data, ticks_ms(), _sequence++};
}

uint32_t DiDevice::set_property(di::Property p, uint32_t value)
{
  switch (p) {
  case di::BufferSize:
    if (value > di::MaxBuffer) return di::InvalidParam;
    _buffer_size = value;
    // Shrinking keeps the oldest records, which lie at the front.
    _queued = std::min(_queued, value);
    break;
  case di::DeadZone:
    if (value > 10000) return di::InvalidParam;
    _dead_zone = value;
    break;
  case di::AutoCenter:
    // Centring springs are a force the device plays: one without force feedback has none.
    if (!_haptic && value) return di::Unsupported;
    if (_haptic && SDL_HapticSetAutocenter(_haptic, value ? 100 : 0) != 0) {
      di_reason("cannot set the auto-centre");
      // The query tells a device without auto-centring from one where the call failed.
      return _haptic && !(SDL_HapticQuery(_haptic) & SDL_HAPTIC_AUTOCENTER) ? di::Unsupported : di::Generic;
    }
    break;
  case di::AxisMode:
  case di::CalibrationMode:
    if (value > 1) return di::InvalidParam;
    break;
  }
  // Reached by accepted values only; a refused one leaves the earlier property in place.
  _props[p] = value;
  return di::Ok;
}

uint32_t DiDevice::set_range(uint32_t offset, int32_t minimum, int32_t maximum)
{
  uint32_t axis = 0;
  if (!di_axis_of_offset(offset, &axis)) return di::InvalidParam;
  if (int(axis) >= SDL_JoystickNumAxes(_joystick)) return di::NotFound;
  if (minimum >= maximum) return di::InvalidParam;
  // Applies to values scaled from now on; records already queued keep the old range.
  _min[axis] = minimum, _max[axis] = maximum;
  return di::Ok;
}

uint32_t DiDevice::get_range(uint32_t offset, int32_t* minimum, int32_t* maximum) const
{
  uint32_t axis = 0;
  if (!di_axis_of_offset(offset, &axis)) return di::InvalidParam;
  if (int(axis) >= SDL_JoystickNumAxes(_joystick)) return di::NotFound;
  *minimum = _min[axis], *maximum = _max[axis];
  return di::Ok;
}

uint32_t DiDevice::force_caps(DiForceCaps* out) const
{
  *out = DiForceCaps{};
  if (_haptic) {
    const unsigned q = SDL_HapticQuery(_haptic);
    // Indexed by effect kind, so it has to follow the order of the enumeration. The zero entry
    // marks a kind that is reported as unsupported.
    const unsigned bits[EffKinds] = {SDL_HAPTIC_CONSTANT, SDL_HAPTIC_RAMP, 0, SDL_HAPTIC_SINE, SDL_HAPTIC_TRIANGLE,
                                     SDL_HAPTIC_SAWTOOTHUP, SDL_HAPTIC_SAWTOOTHDOWN};
    for (uint32_t k = 0; k < EffKinds; ++k) out->supported[k] = out->attack[k] = out->fade[k] = bits[k] && (q & bits[k]);
    const int axes = SDL_HapticNumAxes(_haptic);
    // At most two axes are reported as actuators, matching the two direction components passed to
    // SDL.
    for (int a = 0; a < std::min(axes, 2); ++a) out->actuator[a] = true;
    out->force_feedback = true;
  } else if (_rumble) {
    // Motors play a level, no envelope; every kind SDL knows is played as its magnitude.
    for (uint32_t k = 0; k < EffKinds; ++k) out->supported[k] = k != EffSquare;
    out->force_feedback = true;
  }
  return di::Ok;
}

uint32_t DiDevice::create_effect(const DiEffectParams& p, DiEffect** out)
{
  *out = nullptr;
  DiForceCaps caps;
  force_caps(&caps);
  // The range test has to come first, as the kind indexes the array.
  if (p.kind >= EffKinds || !caps.supported[p.kind]) return di::Unsupported;
  DiEffect* e = new DiEffect;
  e->_device = this;
  e->_params = p;
  // The effect's own reference keeps the device alive until DiEffect::release gives it back.
  add_ref();
  *out = e;
  return di::Ok;
}

void DiDevice::on_event(const SDL_Event& e)
{
  // The walk goes on after a match, because the same joystick may be open in several devices, each
  // with its own range and queue. The breaks below leave the switch, not the loop.
  for (DiDevice* d = g_di_devices; d; d = d->_next) {
    switch (e.type) {
    case SDL_JOYAXISMOTION:
      if (e.jaxis.which != d->_instance || e.jaxis.axis >= DiAxisSlots) break;
      d->record(uint32_t(e.jaxis.axis) * 4, uint32_t(d->scale(e.jaxis.axis, e.jaxis.value)));
      break;
    case SDL_JOYHATMOTION:
      if (e.jhat.which != d->_instance || e.jhat.hat >= 4) break;
      d->record(di::OffsetPov + uint32_t(e.jhat.hat) * 4, di_hat_hundredths(e.jhat.value));
      break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
      if (e.jbutton.which != d->_instance || e.jbutton.button >= 32) break;
      d->record(di::OffsetButtons + e.jbutton.button, e.jbutton.state ? 0x80u : 0u);
      break;
    default: break;
    }
  }
}

// Just marks the device; get_state does the actual loss when the caller next asks. Devices not set
// exclusive are left alone.
void DiDevice::on_focus_lost()
{
  for (DiDevice* d = g_di_devices; d; d = d->_next)
    if (d->_acquired && d->_exclusive) d->_lost = true;
}

const char* DiDevice::last_reason() { return g_di_reason; }

// An effect has no count of its own, so this ends it at once. Unloading needs the device, the
// pointer is saved before the effect is deleted, and the device goes last because this may be its
// final reference.
void DiEffect::release()
{
  unload();
  DiDevice* d = _device;
  delete this;
  d->release();
}

uint32_t DiEffect::set_parameters(const DiEffectParams& p)
{
  // The kind is fixed at creation, where it was checked against the device's abilities.
  if (p.kind != _params.kind) return di::InvalidParam;
  _params = p;
  // Before a download there is nothing to update in SDL; the stored parameters are used later. A
  // rumble picks them up at its next start.
  if (_downloaded && _device->_haptic) {
    SDL_HapticEffect e;
    di_fill_haptic(_params, &e);
    if (SDL_HapticUpdateEffect(_device->_haptic, _haptic_id, &e) != 0) {
      di_reason("cannot change the effect");
      return di::Generic;
    }
  }
  return di::Ok;
}

uint32_t DiEffect::download()
{
  if (!_device->_acquired) return di::NotAcquired;
  // A negative id means SDL holds no effect yet, so a repeated download does not create a second
  // one. For rumble there is nothing to upload and the flag alone is set.
  if (_device->_haptic && _haptic_id < 0) {
    SDL_HapticEffect e;
    di_fill_haptic(_params, &e);
    _haptic_id = SDL_HapticNewEffect(_device->_haptic, &e);
    if (_haptic_id < 0) {
      di_reason("cannot create the effect");
      return di::Generic;
    }
  }
  _downloaded = true;
  return di::Ok;
}

// Works without acquisition and may be repeated, which lets release call it in any state.
uint32_t DiEffect::unload()
{
  if (_haptic_id >= 0) SDL_HapticDestroyEffect(_device->_haptic, _haptic_id);
  else if (_downloaded && _device->rumble_only()) SDL_JoystickRumble(_device->_joystick, 0, 0, 0);
  _haptic_id = -1;
  _downloaded = false;
  return di::Ok;
}

uint32_t DiEffect::start(uint32_t iterations)
{
  if (!_downloaded) return di::NotDownloaded;
  if (!_device->_acquired) return di::NotAcquired;
  if (_haptic_id >= 0) {
    if (SDL_HapticRunEffect(_device->_haptic, _haptic_id, iterations == 0xFFFFFFFFu ? SDL_HAPTIC_INFINITY : iterations) != 0) {
      di_reason("cannot start the effect");
      return di::Generic;
    }
    return di::Ok;
  }
  // SDL's rumble lasts at most 65535 ms; an endless effect runs that long.
  const uint64_t ms = _params.duration_us == 0xFFFFFFFFu || iterations == 0xFFFFFFFFu
                          ? 65535u
                          : std::min<uint64_t>(uint64_t(_params.duration_us / 1000) * iterations, 65535u);
  const uint16_t level = di_rumble_level(_params);
  // Both motors get the same level. A new rumble replaces the one running on the joystick,
  // whichever effect began it.
  if (SDL_JoystickRumble(_device->_joystick, level, level, uint32_t(ms)) != 0) {
    di_reason("cannot rumble");
    return di::Generic;
  }
  return di::Ok;
}

uint32_t DiEffect::stop()
{
  if (!_device->_acquired) return di::NotAcquired;
  if (_haptic_id >= 0) {
    if (SDL_HapticStopEffect(_device->_haptic, _haptic_id) != 0) {
      di_reason("cannot stop the effect");
      return di::Generic;
    }
    return di::Ok;
  }
  // Zero levels silence the motors. They are shared by the device, so this also ends a rumble
  // begun by another effect.
  if (_device->_rumble && SDL_JoystickRumble(_device->_joystick, 0, 0, 0) != 0) {
    di_reason("cannot stop rumbling");
    return di::Generic;
  }
  return di::Ok;
}

} // namespace inp
