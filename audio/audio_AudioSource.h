#pragma once
// One playing voice. Every live source sits in the instance list, so a change of the global volumes
// reaches it: its requested gains are scaled by the volume of its gain group before OpenAL sees them.
#include <cstdint>

#include "Core/core_Vector.h"

class AudioBuffer;

class AudioSource {
public:
  enum GainGroup : int32_t { GroupEffects = 1, GroupMusic = 2, GroupEffects2 = 3 };
  enum Type : uint32_t { TypeStatic = 0, TypeStreaming = 1, TypeUnknown = 2 };
  enum State : uint32_t { StateUnknown = 0, StateInitial = 1, StatePlaying = 2, StateStopped = 3, StatePaused = 4 };

  AudioSource();
  virtual ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  virtual void reset_fade() = 0;
  virtual float pitch() = 0;
  virtual bool set_pitch(float pitch) = 0;
  virtual float gain() = 0;
  virtual float min_gain() = 0;
  virtual bool set_min_gain(float gain) = 0;
  virtual float max_gain() = 0;
  virtual bool set_max_gain(float gain) = 0;
  virtual float reference_distance() = 0;
  virtual bool set_reference_distance(float distance) = 0;
  virtual float max_distance() = 0;
  virtual bool set_max_distance(float distance) = 0;
  virtual Vector3 position() = 0;
  virtual bool set_position(const Vector3& p) = 0;
  virtual Vector3 velocity() = 0;
  virtual bool set_velocity(const Vector3& v) = 0;
  virtual Vector3 direction() = 0;
  virtual bool set_direction(const Vector3& d) = 0;
  virtual float rolloff_factor() = 0;
  virtual bool set_rolloff_factor(float factor) = 0;
  virtual bool cone_angles(float* inner, float* outer) = 0;
  virtual bool set_cone_angles(float inner, float outer) = 0;
  virtual float cone_outer_gain() = 0;
  virtual bool set_cone_outer_gain(float gain) = 0;
  virtual bool set_looping(bool on) = 0;
  virtual bool looping() = 0;
  virtual uint32_t source_type() = 0;
  virtual uint32_t state() = 0;
  virtual bool is_valid() const = 0;
  virtual bool is_playing() = 0;
  virtual bool play() = 0;
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  virtual bool rewind() = 0;
  virtual void fade_in(float seconds) = 0;
  virtual void fade_out(float seconds) = 0;
  virtual bool fade_finished() = 0;
  virtual bool has_buffer() const = 0;
  virtual bool attach_buffer_handle(uint32_t handle) = 0;
  virtual bool attach_buffer(AudioBuffer* buffer) = 0;
  virtual bool detach_buffer() = 0;
  virtual uint32_t queued_buffers() = 0;
  virtual uint32_t processed_buffers() = 0;
  virtual bool queue_buffer_handle(uint32_t handle) = 0;
  virtual bool queue_buffer(AudioBuffer* buffer) = 0;
  virtual bool unqueue_buffer_handle(uint32_t handle) = 0;
  virtual bool unqueue_buffer(AudioBuffer* buffer) = 0;
  virtual bool unqueue_all() = 0;
  virtual bool generate() = 0;
  virtual bool release() = 0;
  virtual bool set_gain(float gain) = 0;
  // OpenAL hears the larger of the two.
  virtual bool set_gain_pair(float a, float b) = 0;
  virtual bool set_sample_offset(int32_t offset) = 0;
  virtual int32_t sample_offset() = 0;
  virtual void dump() = 0;
  virtual bool generate_source() = 0;

  // Sets the requested gain(s) and sends them scaled by the group's volume.
  bool set_group_gain(float gain);
  bool set_group_gain_pair(float a, float b);

  int32_t gain_group() const { return _gain_group; }
  void set_gain_group(int32_t group);
  float applied_gain_a() const { return _applied_a; }
  float applied_gain_b() const { return _applied_b; }

  // The volume factor of a gain group, from the audio system's volumes as they stand.
  static float group_factor(int32_t group);

protected:
  // Joins the instance list a volume change walks on the game's thread: done by the finished object
  // (its constructor's end), never by this base, for the walk calls the object's own functions while
  // a music stream's source is still being made on the worker.
  void list();
  // Leaves the instance list (release does it before the OpenAL source goes, the destructor first).
  void unlist();

  float _applied_a = 1.0f;
  float _applied_b = 1.0f;
  int32_t _gain_group = GroupEffects;
  // What the owner asked for, before the group volume: a volume change rescales these, never the
  // already-scaled values.
  float _requested_a = 1.0f;
  float _requested_b = 1.0f;

  friend void refresh_group_gains();
};

// Sends every listed source its requested gains scaled by the group volumes as they are now.
void refresh_group_gains();
// Number of sources in the instance list.
uint32_t listed_source_count();
