#pragma once
// A game controller shaped the way the DirectInput-style gamepads expect it, over SDL's joystick: axes by
// index (X, Y, Z, Rx, Ry, Rz, then two sliders), an 80-byte immediate state, 16-byte buffered records made
// from the joystick events the seam sees, device properties with a software dead zone, and force
// feedback over SDL's haptic device or, where SDL has none for the pad, over its rumble motors.
// Every call answers a result code in the DirectInput numbering; the nearest code stands in for SDL's
// failures, whose reason last_reason() keeps.
#include <cstdint>

union SDL_Event;
struct _SDL_Joystick;
struct _SDL_Haptic;

namespace inp {

namespace di {
constexpr uint32_t Ok = 0x00000000, BufferOverflow = 0x00000001, Unsupported = 0x80004001, Generic = 0x80004005,
                   NotFound = 0x80070002, OtherAppHasPriority = 0x80070005, BadHandle = 0x80070006,
                   NotAcquired = 0x8007000C, InputLost = 0x8007001E, InvalidParam = 0x80070057,
                   NotBuffered = 0x80040207, Unplugged = 0x80040209, NotDownloaded = 0x80040203, NotInitialized = 0x80070015;
// Offsets into the state, which buffered records name too.
constexpr uint32_t OffsetAxes = 0, OffsetSliders = 24, OffsetPov = 32, OffsetButtons = 48, StateSize = 80;
constexpr uint32_t MaxBuffer = 256;
enum Property : uint32_t { AutoCenter, AxisMode, BufferSize, CalibrationMode, DeadZone };
}  // namespace di

struct DiRecord {
  uint32_t offset = 0;
  uint32_t data = 0;
  uint32_t time_ms = 0;
  uint32_t sequence = 0;
};
static_assert(sizeof(DiRecord) == 16);

struct DiInfo {
  char product[260] = {};
  uint16_t vendor = 0, product_id = 0;
};

// Effect kinds as the force-feedback device names them; SDL has no square wave.
enum DiEffectKind : uint32_t { EffConstant, EffRamp, EffSquare, EffSine, EffTriangle, EffSawUp, EffSawDown, EffKinds };

struct DiEffectParams {
  uint32_t kind = EffConstant;
  uint32_t duration_us = 1000000, gain = 10000;
  int32_t direction[2] = {0, 0};
  bool has_envelope = false;
  uint32_t attack_level = 0, attack_us = 0, fade_level = 0, fade_us = 0;
  int32_t magnitude = 10000;  // constant (signed) or periodic (0..10000)
  int32_t ramp_start = 0, ramp_end = 10000;
  int32_t offset = 0;
  uint32_t phase = 0, period_us = 1000000;
};

struct DiForceCaps {
  bool force_feedback = false;
  bool supported[EffKinds] = {}, attack[EffKinds] = {}, fade[EffKinds] = {};
  bool actuator[6] = {};
};

class DiEffect;

class DiDevice {
public:
  // A device for SDL's joystick of that instance id, with one reference; null (reason in last_reason) when
  // SDL cannot open it.
  static DiDevice* open(int32_t joystick_instance);
  void add_ref() { ++_refs; }
  void release();

  // Bit i for axis kind i of X, Y, Z, Rx, Ry, Rz; bit 6 when any slider exists.
  uint32_t axis_kinds() const;
  uint32_t set_cooperative_level(bool have_window, uint32_t flags);
  uint32_t get_info(DiInfo* out) const;

  uint32_t acquire();
  void unacquire() { _acquired = false; }
  uint32_t poll() const;
  uint32_t get_state(uint8_t out[di::StateSize]);
  // In: room for *count records; out: how many were taken.
  uint32_t get_data(DiRecord* out, uint32_t* count);

  uint32_t set_property(di::Property p, uint32_t value);
  uint32_t set_range(uint32_t offset, int32_t minimum, int32_t maximum);
  uint32_t get_range(uint32_t offset, int32_t* minimum, int32_t* maximum) const;

  uint32_t force_caps(DiForceCaps* out) const;
  uint32_t create_effect(const DiEffectParams& p, DiEffect** out);

  // Tests: the input is taken away, as another program taking the device would.
  void lose_input() { _lost = true; }
  int32_t instance() const { return _instance; }
  // The value a property was last set to.
  uint32_t property(di::Property p) const { return _props[p]; }

  // From the seam: joystick events become records; losing the focus loses the input.
  static void on_event(const SDL_Event& e);
  static void on_focus_lost();
  static const char* last_reason();

private:
  friend class DiEffect;
  DiDevice() = default;
  ~DiDevice();
  void record(uint32_t offset, uint32_t data);
  int32_t axis_value(uint32_t axis) const;
  int32_t scale(uint32_t axis, int16_t raw) const;
  bool rumble_only() const { return !_haptic && _rumble; }

  ::_SDL_Joystick* _joystick = nullptr;
  ::_SDL_Haptic* _haptic = nullptr;
  bool _rumble = false;
  int32_t _instance = -1;
  uint32_t _refs = 1;
  bool _acquired = false, _lost = false, _exclusive = false;
  uint32_t _buffer_size = 0, _dead_zone = 0;
  uint32_t _props[5] = {};
  int32_t _min[8] = {}, _max[8] = {};
  DiRecord _queue[di::MaxBuffer];
  uint32_t _queued = 0, _sequence = 0;
  bool _overflow = false;
  DiDevice* _next = nullptr;
};

class DiEffect {
public:
  void release();
  uint32_t set_parameters(const DiEffectParams& p);
  uint32_t download();
  uint32_t unload();
  uint32_t start(uint32_t iterations);
  uint32_t stop();

private:
  friend class DiDevice;
  DiEffect() = default;
  DiDevice* _device = nullptr;
  DiEffectParams _params;
  int _haptic_id = -1;
  bool _downloaded = false;
};

} // namespace inp
