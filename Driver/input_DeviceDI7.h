/*
 * Splits a controller into a base class, whose polls push input into virtual handlers that do
 * nothing by default, and a force-feedback layer that creates effects for it. initialize() has to
 * succeed first, since polls without a device return at once and effects cannot be created.
 * Effects keep a plain pointer to the device object that made them and reacquire through it, so it
 * must outlive their use.
 */
#pragma once
// One DirectInput-shaped game controller: set up, read every frame (the immediate state, then the
// buffered change records) and configured through its properties; what it reads goes to virtual
// operations the gamepad classes implement. ForceFeedbackDeviceDI7 adds the effects the device plays.
#include <cstdint>

#include "Core/core_Vector.h"
#include "Platform/input/inp_DiDevice.h"

// Holds one counted reference to its device, hence no copying: a copy's destructor would release
// the same reference a second time.
class DeviceDI7 {
public:
  DeviceDI7() = default;
  DeviceDI7(const DeviceDI7&) = delete;
  DeviceDI7& operator=(const DeviceDI7&) = delete;
  virtual ~DeviceDI7() { release(); }
  // The state lies in a local buffer of the poll, so a handler must copy out whatever has to last.
  virtual void on_state(const uint8_t* state) { (void)state; }
  // Both arrays have six entries, and a value means something only where its flag is set.
  virtual void on_axes(const uint8_t* changed, const int32_t* values, uint32_t time) { (void)changed, (void)values, (void)time; }
  virtual void on_sliders(const uint8_t* changed, const int32_t* values, uint32_t time) { (void)changed, (void)values, (void)time; }
  virtual void on_pov(uint32_t index, uint32_t value, uint32_t time) { (void)index, (void)value, (void)time; }
  virtual void on_button(uint32_t index, uint32_t value, uint32_t time) { (void)index, (void)value, (void)time; }

  bool initialize(inp::DiDevice* device);
  void release();
  bool acquire();
  inp::DiDevice* device() const;
  bool bound() const { return _device != nullptr; }
  void poll_state();
  void poll_buffered();

  bool set_auto_center(bool on);
  bool set_axis_mode(bool absolute);
  bool set_buffer_size(uint32_t count);
  bool set_calibration(bool calibrated);
  bool set_dead_zone(float fraction);
  void set_axis_ranges(int32_t limit, int32_t minima[6], int32_t maxima[6]);

  bool is_dualshock4() const { return _is_dualshock4; }
  uint32_t buffer_size() const { return _buffer_size; }
  uint32_t axis_count() const { return _axis_count; }

  // The text of a result for a message, with SDL's reason where SDL failed.
  static const char* result_text(uint32_t result);

protected:
  bool _is_dualshock4 = false;
  // The most records one poll asks for; 0, so none, until set_buffer_size succeeds.
  uint32_t _buffer_size = 0;
  inp::DiDevice* _device = nullptr;
  uint32_t _axis_count = 0;

private:
  bool set_dword(inp::di::Property p, uint32_t value, const char* failure);
};

class ForceFeedbackEffect {
public:
  // Levels are fractions from 0 to 1, and EffectDI7 counts negative times as 0.
  struct Envelope {
    float attack_level;
    int32_t attack_ms;
    float fade_level;
    int32_t fade_ms;
  };
  virtual ~ForceFeedbackEffect() = default;
  virtual bool download() = 0;
  virtual bool unload() = 0;
  virtual bool start(uint32_t iterations) = 0;
  virtual bool stop() = 0;
  virtual bool set_duration(uint32_t ms) = 0;
  virtual bool set_gain(float fraction) = 0;
  virtual bool set_envelope(const Envelope& e) = 0;
  virtual bool set_direction(const Vector3& v) = 0;
  virtual bool set_magnitude(float start, float end) = 0;
  virtual bool set_magnitude(float value) = 0;
  virtual bool set_period(uint32_t ms) = 0;
};

class ForceFeedbackDeviceDI7 : public DeviceDI7 {
public:
  static constexpr uint32_t EffectKinds = 7;
  static const char* effect_name(uint32_t kind);

  // Starts out empty: set_kind makes the device effect, download() binds it, and then start() and
  // stop() work. The other setters change the description alone.
  class EffectDI7 final : public ForceFeedbackEffect {
  public:
    // Decides which magnitude and period setters apply. Every valid device kind other than
    // constant and ramp counts as Periodic.
    enum Kind : uint32_t { Constant, Ramp, Periodic, None };
    // Parameter flags of a pending change.
    static constexpr uint32_t Duration = 0x1, Gain = 0x4, Direction = 0x40, EnvelopeFlag = 0x80,
                              TypeSpecific = 0x100, NoDownload = 0x80000000u;

    explicit EffectDI7(ForceFeedbackDeviceDI7* owner) : _owner(owner) {}
    ~EffectDI7() override;
    bool set_kind(uint32_t kind);
    bool download() override;
    bool unload() override;
    bool start(uint32_t iterations) override;
    bool stop() override;
    bool set_duration(uint32_t ms) override;
    bool set_gain(float fraction) override;
    bool set_envelope(const Envelope& e) override;
    bool set_direction(const Vector3& v) override;
    bool set_magnitude(float start, float end) override;
    bool set_magnitude(float value) override;
    bool set_period(uint32_t ms) override;

    bool bound() const { return _bound; }
    uint32_t kind() const { return _kind; }
    uint32_t pending() const { return _pending; }
    // What the next download sends.
    const inp::DiEffectParams& description() const { return _description; }

  private:
    void free_effect();
    bool _bound = false;
    uint32_t _kind = None;
    inp::DiEffectParams _description;
    // Setters add their flag on top of NoDownload, so after set_gain on a new effect it reads
    // 0x80000004. Parameters accepted in download() reset it.
    uint32_t _pending = NoDownload;
    inp::DiEffect* _effect = nullptr;
    ForceFeedbackDeviceDI7* _owner;
  };

  // Hides the base version instead of overriding it, so a call through a DeviceDI7 pointer skips
  // the force-feedback setup.
  bool initialize(inp::DiDevice* device);
  ForceFeedbackEffect* create_effect(uint32_t kind);

  bool force_feedback() const { return _force_feedback; }
  bool supported(uint32_t kind) const { return kind < EffectKinds && _supported[kind]; }
  bool actuator(uint32_t axis) const { return axis < 6 && _actuator[axis]; }

protected:
  // Copied from the device's capabilities in initialize(); create_effect tests it before building
  // anything.
  uint8_t _supported[EffectKinds] = {};
  uint8_t _attack_supported[EffectKinds] = {};
  uint8_t _fade_supported[EffectKinds] = {};
  uint8_t _actuator[6] = {};
  bool _force_feedback = false;
};
