/*
 * Turns the tilt source's degrees into radians relative to a stored reference; a failed read keeps
 * the previous values.
 */
#include "Driver/input_MotionSensor.h"

#include "Core/dbg_Assert.h"

void MotionSensor::update()
{
  TASSERT_MSG(_sensor, "_sensor");
  if (!_sensor) return;
  inp::TiltReading r;
  if (!_sensor->read(&r)) return;
  // A value the sensor does not give reads as 0 degrees.
  const float x = r.has_x ? r.x : 0.0f, y = r.has_y ? r.y : 0.0f, z = r.has_z ? r.z : 0.0f;
  // With y at 190 the angle is 10 degrees; against a zero reference the rotation is about 0.1745
  // radians.
  _angles[0] = y - 180.0f;
  _angles[1] = x - 180.0f;
  _angles[2] = 180.0f - z;
  constexpr float RadiansPerDegree = 3.14159265358979f / 180.0f;
  for (int i = 0; i < 3; ++i) _rotation[i] = (_angles[i] - _reference[i]) * RadiansPerDegree;
}

void MotionSensor::set_reference(const float* angles)
{
  for (int i = 0; i < 3; ++i) _reference[i] = angles[i];
}
