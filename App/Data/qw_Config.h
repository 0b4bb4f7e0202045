#pragma once
// The flight camera's parameter record: where the eye sits behind the followed node, where it looks,
// its field of view and clip planes, and the tuning of its following, strafe, lean, jitter and
// visibility check. 29 floats, copied and blended as a whole; the nested records are read and written
// under their type names.
#include "Core/da_Serializable.h"

namespace flycam {

struct AngularMotion {
  float full_slerp_time = 0.2f;
  float hold_restoration_duration = 0.5f;
  float max_speed = 200.0f; // degrees per second
  DA_DESCRIBED(AngularMotion);
};

// The sideways offset of strafing (`strafe.offset`).
struct StrafeOffset {
  float period = 0.25f;
  float value = 1.0f;
  DA_DESCRIBED(StrafeOffset);
};

struct Strafe {
  float period = 0.25f;
  float banking_angle = 15.0f;
  StrafeOffset offset;
  DA_DESCRIBED(Strafe);
};

struct Lean {
  float offset = 1.25f;
  float bank = 25.0f;
  float blendin_duration = 0.15f;
  float blendout_duration = 0.5f;
  DA_DESCRIBED(Lean);
};

struct Jitter {
  float period_min = 0.1f;
  float period_max = 0.15f;
  float ground_offset = 0.5f;
  float side_offset = 0.5f;
  float front_offset = 0.5f;
  DA_DESCRIBED(Jitter);
};

struct VisibilityVert {
  float offset = 2.0f;
  float period = 0.1f;
  DA_DESCRIBED(VisibilityVert);
};

struct VisibilityCheck {
  float width = 5.0f;
  float height = 5.0f;
  float distance = 6.0f;
  VisibilityVert vert;
  DA_DESCRIBED(VisibilityCheck);
};

} // namespace flycam

struct Config : da::Described<Config> {
  float back_offset = 3.0f;
  float height = 2.0f;
  float lookahead_distance = 20.0f;
  float heading_offset = 0.0f;
  float pitch_offset = 0.0f;
  float horz_fov = 75.0f; // degrees
  float near_plane = 1.0f;
  float far_plane = 5000.0f;
  flycam::AngularMotion angular_motion;
  flycam::Strafe strafe;
  flycam::Lean lean;
  flycam::Jitter jitter;
  flycam::VisibilityCheck visibility_check;
  DA_DESCRIBED(Config);
};

static_assert(sizeof(Config) == 29 * sizeof(float), "Config is 29 floats and nothing else");
