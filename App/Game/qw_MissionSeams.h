#pragma once
// STAND-INS, to be replaced: the player control and the flight camera are being
// built in their own units; until they land the mission drives these, which carry only the operations
// the mission calls and just enough behaviour for a flight (straight ahead, steered by the test or the
// keyboard; the camera behind the ship). Each goes once its real class is on the branch.
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Core/core_Vector.h"

namespace cam {
class Camera;
}

namespace qw {

class PlayerCtrlSeam {
public:
  // Full tank, flight state, input on, at the start position.
  void reset_for_start(const Vector3& start);
  // One frame of flight: ahead at the speed, steered by the ratios, held to the limits.
  void update(float dt);

  void add_fuel(float amount);
  // A drain that empties the tank raises "vexil.FuelDepleted" at once, inside this call.
  void consume_fuel(float amount);
  int32_t get_fuel() const { return int32_t(fuel); }
  int32_t get_max_fuel() const { return int32_t(max_fuel); }
  void set_max_fuel(float m);

  void start_hitfall();
  void start_outfall();
  bool hitfall_finished() const { return hitfall && fall_time > 2.0f; }
  bool outfall_finished() const { return outfall && fall_time > 2.0f; }

  void pause(bool on) { paused = on; }

  float fuel = 1000.0f, max_fuel = 1000.0f;
  float speed = 70.0f;
  float speed_ratio = 1.0f;
  // Steering in -1..1; the keyboard or the test sets them.
  float horz_ratio = 0.0f, vert_ratio = 0.0f;
  bool hit_response = false, wall_recoil = false, dodging = false;
  bool hitfall = false, outfall = false;
  float fall_time = 0.0f;
  bool paused = false, input_enabled = true;
  float min_x = -100.0f, max_x = 100.0f, min_y = -100.0f, max_y = 100.0f;
  float agility = 0.0f;
  bool dodge_enabled = false, dodge_extended = false, brake_enabled = false;
  Matrix4 xform;
  Vector3 direction{0.0f, 0.0f, 1.0f};
};

class FlyCameraSeam {
public:
  // Behind and above the target, looking along the flight.
  void update(float dt, const Matrix4& target, cam::Camera& camera);
  void reset() { jitter = 0.0f, side = pitch = turn = 0.0f; }
  void clear_state(int32_t) {}
  void reset_jitter() { jitter = 0.0f; }
  void start_jitter(uint32_t channel, float level) { jitter_channels |= 1u << channel, jitter = level; }
  void stop_jitter(uint32_t channel) { jitter_channels &= ~(1u << channel); }
  void play_animation(const char* name, float a, float b, uint32_t flags);

  bool active = false, active2 = false;
  int32_t priority = 1020;
  float side = 0.0f, pitch = 0.0f, turn = 0.0f;
  float jitter = 0.0f;
  uint32_t jitter_channels = 0;
  // The last animation asked for, and how many.
  const char* last_animation = "";
  uint32_t animation_count = 0;
};

} // namespace qw
