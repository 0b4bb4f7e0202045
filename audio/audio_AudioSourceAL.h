#pragma once
// One OpenAL source. Vectors cross into OpenAL with z negated. The fade is the engine's own: a linear
// ramp over seconds x 44100 samples, timed by the engine clock, that reaches OpenAL as the gain of the
// source's direct filter, so AL_GAIN keeps what the owner set and no gain setter undoes a fade.
#include <cstdint>

#include "audio/audio_AudioSource.h"

class AudioSourceAL final : public AudioSource {
public:
  static constexpr uint32_t Released = 0xFFFFFFFFu;
  static constexpr uint32_t FadeRate = 44100;

  AudioSourceAL() { list(); }
  ~AudioSourceAL() override;

  void reset_fade() override;
  float pitch() override;
  bool set_pitch(float pitch) override;
  float gain() override;
  float min_gain() override;
  bool set_min_gain(float gain) override;
  float max_gain() override;
  bool set_max_gain(float gain) override;
  float reference_distance() override;
  bool set_reference_distance(float distance) override;
  float max_distance() override;
  bool set_max_distance(float distance) override;
  Vector3 position() override;
  bool set_position(const Vector3& p) override;
  Vector3 velocity() override;
  bool set_velocity(const Vector3& v) override;
  Vector3 direction() override;
  bool set_direction(const Vector3& d) override;
  float rolloff_factor() override;
  bool set_rolloff_factor(float factor) override;
  bool cone_angles(float* inner, float* outer) override;
  bool set_cone_angles(float inner, float outer) override;
  float cone_outer_gain() override;
  bool set_cone_outer_gain(float gain) override;
  bool set_looping(bool on) override;
  bool looping() override;
  uint32_t source_type() override;
  uint32_t state() override;
  bool is_valid() const override;
  bool is_playing() override;
  bool play() override;
  bool pause() override;
  bool stop() override;
  bool rewind() override;
  void fade_in(float seconds) override;
  void fade_out(float seconds) override;
  bool fade_finished() override;
  bool has_buffer() const override { return _attached != 0; }
  bool attach_buffer_handle(uint32_t handle) override;
  bool attach_buffer(AudioBuffer* buffer) override;
  bool detach_buffer() override;
  uint32_t queued_buffers() override;
  uint32_t processed_buffers() override;
  bool queue_buffer_handle(uint32_t handle) override;
  bool queue_buffer(AudioBuffer* buffer) override;
  bool unqueue_buffer_handle(uint32_t handle) override;
  bool unqueue_buffer(AudioBuffer* buffer) override;
  bool unqueue_all() override;
  bool generate() override { return generate_source(); }
  bool release() override;
  bool set_gain(float gain) override;
  bool set_gain_pair(float a, float b) override;
  bool set_sample_offset(int32_t offset) override;
  int32_t sample_offset() override;
  void dump() override;
  bool generate_source() override;

  uint32_t al_source() const { return _al_source; }
  // The fade factor as last sent to OpenAL, and the direct filter that carries it (0 when OpenAL
  // offers no filters).
  float fade_factor() const { return _fade_factor; }
  uint32_t al_filter() const { return _filter; }

  // Moves every running fade to the clock's present and resets sources OpenAL has stopped. Once a
  // frame, from the audio world.
  static void step_fades();

private:
  enum FadeKind : uint8_t { FadeNone = 0, FadeIn = 1, FadeOut = 2 };

  // Factor of the running ramp at the given clock tick.
  float ramp_factor(uint64_t now) const;
  void start_fade(FadeKind kind, float start, float seconds);
  void apply_fade_factor(float f);
  // Leaves the list of fading sources.
  void unlist_fade();

  uint32_t _al_source = 0;
  uint8_t _attached = 0;
  uint32_t _filter = 0;
  FadeKind _fade = FadeNone;
  float _fade_start = 1.0f;
  float _fade_target = 1.0f;
  uint64_t _fade_length = 0;   // samples
  uint64_t _fade_begin = 0;    // clock ticks
  float _fade_factor = 1.0f;
  bool _fade_listed = false;
};
