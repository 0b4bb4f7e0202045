#pragma once
// Non-spatial sounds: interface clicks, ticks and warnings heard at the listener. A play borrows a pooled
// source only while it sounds; its record and sound object are reused by later plays.
#include <cstdint>

#include "Core/core_Vector.h"
#include "visual3d/v3_Node3D.h"

class AudioSource;

class a_Sound : public Node3D {
public:
  enum State : uint32_t { Stopped = 0, Finished = 1, Playing = 2, Suspended = 10 };
  enum : uint8_t { FlagLooped = 1u << 1 };
  static constexpr uint32_t FreeId = 0xFFFFFFFFu;

  struct PlayRequest {
    const char* name = nullptr;
    uint32_t name_hash = 0;
    float volume = 1.0f;
    float pitch = 1.0f;
    uint8_t flags = 0;  // bit 0: looped
  };

  struct Instance {
    a_Sound* sound;
    uint32_t id;
    uint8_t flags;  // bit 0: fading out
    float fade_elapsed;
    float fade_duration;
    float fade_gain;
  };

  a_Sound();
  ~a_Sound() override;

  const HString& type_name() const override;

  // Never fails to return an id; a buffer that is not loaded just sounds nothing.
  static uint32_t play(const PlayRequest& request);
  static void stop(uint32_t id, float fade);
  static void update_all(float dt, const Vector3& listener);
  // Destroys every sound of the instance table; the sources it held go back with the pool's release_all.
  static void clear_all();

  // Inspection for the audio world's dump and the tests.
  static uint32_t instance_count();
  static const Instance* instance_at(uint32_t i);
  static const Instance* find_instance(uint32_t id);
  static uint32_t sound_count();
  // Where the play-id counter stands (the next play takes the value after it); for the wrap-around test.
  static void set_id_counter(uint32_t value);

  State state() const { return _state; }
  AudioSource* source() const { return _source; }
  float gain_left() const { return _gain_left; }
  float gain_right() const { return _gain_right; }
  float play_gain() const { return _play_gain; }

  State _state = Stopped;
  float _max_distance = 30.0f;  // a Suspended sound restarts only while the listener is nearer
  uint8_t _flags = 0;
  float _gain_left = 1.0f;
  float _gain_right = 1.0f;
  float _volume = 1.0f;
  float _pitch = 1.0f;
  uint32_t _buffer = 0;
  AudioSource* _source = nullptr;
  // The volume the play asked for: a looped sound restarted by the update must come back at it.
  float _play_gain = 1.0f;

private:
  bool start();
  // Stops the held source, detaches its buffer and gives it back.
  void give_back_source();
};
