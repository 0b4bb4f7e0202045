/*
 * Tells whether a virtual button is held or was tapped, and reads a stick with its dead zone
 * removed.
 */
#include "Driver/input_Gamepad.h"

#include <cmath>

#include "Core/dbg_Assert.h"

bool Gamepad::is_down(uint32_t vb) const
{
  const uint32_t b = map_button(vb);
  return b < MaxButtons && (buttons[b] != 0 || (_tap_latched >> b & 1u));
}

void Gamepad::get_stick(Vector2* out, uint32_t stick, float dead_zone) const
{
  TASSERT_MSG(dead_zone > 0.0f, "dead_zone > 0.0f");
  TASSERT_MSG(dead_zone < 1.0f, "dead_zone < 1.0f");
  const uint32_t s = stick ? 2 : 0;
  float x = sticks[s], y = sticks[s + 1];
  float len = std::sqrt(x * x + y * y);
  if (len > 1.0f) {
    x /= len, y /= len;
    len = 1.0f;
  }
  // With a dead zone of 0.2, a length of 0.6 becomes (0.6 - 0.2) / 0.8 = 0.5.
  const float m = ((len > dead_zone ? len : dead_zone) - dead_zone) / (1.0f - dead_zone);
  if (len > 1e-6f) x /= len, y /= len;
  *out = Vector2{x * m, y * m};
}
