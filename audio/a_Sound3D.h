#pragma once
// A positional sound: a scene node that plays a mono buffer through a source at its world position.
// A play only prepares the source; the update starts it once the listener is inside its maximum
// distance, then moves it with the node, derives its velocity from the movement and re-applies its gain.
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Core/core_Vector.h"
#include "visual3d/v3_Node3D.h"

class AudioSource;

class a_Sound3D : public Node3D {
public:
  enum State : uint32_t { Stopped = 0, Pending = 1, Playing = 2 };
  enum : uint8_t { FlagStatic = 1u << 0, FlagMoved = 1u << 1, FlagFadeIn = 1u << 2 };
  static constexpr uint32_t DebugDrawKind = 2;

  // A sphere of the debug view: its radius and 0xAABBGGRR colour around the node's world position.
  struct DebugSphere {
    float radius;
    uint32_t color;
  };

  a_Sound3D();
  // Neither stops the source nor gives it back: the owner stops the sound first.
  ~a_Sound3D() override;

  const HString& type_name() const override;
  void draw_immediate(void* context, uint32_t kind) override;
  void get_bounding_sphere(Sphere* out) const override;

  bool set_buffer(const char* name);
  bool play();
  bool stop();
  bool is_playing() const { return _state != Stopped; }
  void fade_in(float seconds);
  void fade_out(float seconds);
  bool is_faded_out();
  void set_pitch(float pitch);
  void set_volume(float volume) { _volume = volume; }
  void set_static(bool on);
  void set_transform(const Matrix4& m);
  // The spheres the debug view draws for this sound; returns how many (1 or 2).
  uint32_t debug_spheres(DebugSphere out[2]) const;

  static void set_gain_boost(float boost);
  static float gain_boost();
  static void update_all(float dt, const Vector3& listener);
  static uint32_t sound_count();

  State state() const { return _state; }
  AudioSource* source() const { return _source; }

  State _state = Stopped;
  uint32_t _buffer = 0;
  AudioSource* _source = nullptr;
  Vector3 _velocity{0.0f, 0.0f, 0.0f};
  Vector3 _direction{0.0f, 0.0f, 0.0f};
  float _min_distance = 1.0f;
  float _max_distance = 2000.0f;  // also the radius inside which a Pending sound starts
  float _volume = 1.0f;
  float _min_gain = 0.0f;
  float _max_gain = 6.0f;
  float _pitch = 1.0f;
  bool _looped = false;
  uint8_t _flags = 0;
  float _fade_in_time = 0.0f;

private:
  bool prepare_source();
};
