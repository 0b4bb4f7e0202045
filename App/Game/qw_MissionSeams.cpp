// STAND-INS until the player control, the flight camera and the key word land: see the header.
#include "App/Game/qw_MissionSeams.h"

#include <cstring>

#include "Engine/Game/g_Event.h"
#include "Engine/Game/g_World.h"
#include "visual3d/cam_Camera.h"

namespace qw {

void PlayerCtrlSeam::reset_for_start(const Vector3& start)
{
  // The limit itself survives a reset, so a larger tank must be set before this to start full.
  fuel = max_fuel;
  hit_response = wall_recoil = dodging = false;
  hitfall = outfall = false;
  fall_time = 0.0f;
  paused = false, input_enabled = true;
  horz_ratio = vert_ratio = 0.0f;
  xform = Matrix4::translation_matrix(start);
  direction = Vector3{0.0f, 0.0f, 1.0f};
}

void PlayerCtrlSeam::update(float dt)
{
  if (paused || dt <= 0.0f) return;
  Vector3 p = xform.translation();
  if (hitfall || outfall) {
    fall_time += dt;
    // fall_time already includes this frame: after one second the ship drops at 20 units a second.
    p.y -= 20.0f * fall_time * dt;
    p.z += 0.5f * speed * dt;
  } else {
    p.x += horz_ratio * 0.5f * speed * dt;
    p.y += vert_ratio * 0.5f * speed * dt;
    p.z += speed * dt;
  }
  // Falls are held too: at min_y the ship stops sinking while fall_time runs on to the finish.
  if (p.x < min_x) p.x = min_x;
  if (p.x > max_x) p.x = max_x;
  if (p.y < min_y) p.y = min_y;
  if (p.y > max_y) p.y = max_y;
  xform.set_translation(p);
}

void PlayerCtrlSeam::add_fuel(float amount)
{
  fuel += amount;
  if (fuel > max_fuel) fuel = max_fuel;
}

void PlayerCtrlSeam::consume_fuel(float amount)
{
  if (amount <= 0.0f) return;
  // Only the drain that crosses to empty sends the event; further drains at zero send none.
  const bool had = fuel > 0.0f;
  fuel -= amount;
  if (fuel < 0.0f) fuel = 0.0f;
  if (had && fuel <= 0.0f && game::World::instance()) game::World::instance()->send_event(game::Event("vexil.FuelDepleted"));
}

void PlayerCtrlSeam::set_max_fuel(float m)
{
  max_fuel = m;
  if (fuel > max_fuel) fuel = max_fuel;
}

// Both falls share fall_time, so starting either restarts the count for both.
void PlayerCtrlSeam::start_hitfall() { hitfall = true, fall_time = 0.0f; }
void PlayerCtrlSeam::start_outfall() { outfall = true, fall_time = 0.0f; }

void FlyCameraSeam::update(float dt, const Matrix4& target, cam::Camera& camera)
{
  (void)dt;
  const Vector3 p = target.translation();
  // With the ship at (0, 0, 100), side 1 and pitch 0, the camera sits at (-4, 6, 80) and looks at
  // (0, 0, 140).
  camera.set_position(Vector3{p.x - 4.0f * side, p.y + 6.0f, p.z - 20.0f});
  camera.look_at(Vector3{p.x, p.y + 2.0f * pitch, p.z + 40.0f});
}

void FlyCameraSeam::play_animation(const char* name, float a, float b, uint32_t flags)
{
  (void)a, (void)b, (void)flags;
  // Keeps the pointer, not a copy: the caller's string must outlive its use here.
  last_animation = name;
  ++animation_count;
}

} // namespace qw
