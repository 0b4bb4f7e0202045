#pragma once
// The chase set-up the flight tests fly with: the game's parameter file's figures, from farther behind.
// With the Config defaults (3 behind, 2 above, 75 degrees) the followed node itself lies below the
// lower edge of a 16:9 view.
#include "App/Data/qw_Config.h"

namespace fly_test {

inline Config chase_setup()
{
  Config c;
  c.back_offset = 6.0f;
  c.height = 2.5f;
  c.lookahead_distance = 22.0f;
  c.heading_offset = 0.5f;
  c.pitch_offset = 0.4f;
  c.horz_fov = 78.0f;
  c.near_plane = 0.5f;
  c.angular_motion.full_slerp_time = 0.18f;
  c.angular_motion.max_speed = 220.0f;
  c.strafe.period = 0.3f;
  c.strafe.banking_angle = 12.0f;
  c.strafe.offset.period = 0.28f;
  c.strafe.offset.value = 1.2f;
  return c;
}

} // namespace fly_test
