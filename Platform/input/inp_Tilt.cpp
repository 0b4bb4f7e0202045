/*
 * Turns the latest acceleration vector into two tilt angles. An opened sensor is held so that its
 * events arrive, reading stores each vector, and read computes the angles on demand.
 */
#include "Platform/input/inp_Tilt.h"

#include <SDL.h>

#include <cmath>

namespace inp {

namespace {
constexpr float DegreesPerRadian = 57.29577951308232f;
}

bool SdlTilt::read(TiltReading* out)
{
  if (!_have) return false;
  const float ax = _accel[0], ay = _accel[1], az = _accel[2];
  if (ax == 0.0f && ay == 0.0f && az == 0.0f) return false;  // free fall has no "down"
  out->x = std::atan2(ay, az) * DegreesPerRadian;
  // The square root is never negative, which keeps this angle between -90 and 90: (-9.81, 0, 0)
  // gives 90.
  out->y = std::atan2(-ax, std::sqrt(ay * ay + az * az)) * DegreesPerRadian;
  out->z = 0.0f;
  out->has_x = out->has_y = true;
  out->has_z = false;
  return true;
}

bool SdlTilt::open_accelerometer()
{
  if (_sensor) return true;
  if (SDL_InitSubSystem(SDL_INIT_SENSOR) != 0) return false;
  for (int i = 0, n = SDL_NumSensors(); i < n; ++i)
    if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
      _sensor = SDL_SensorOpen(i);
      if (_sensor) return true;
    }
  // SDL counts subsystem starts, so the start above is undone when no sensor opened; otherwise
  // close does it.
  SDL_QuitSubSystem(SDL_INIT_SENSOR);
  return false;
}

void SdlTilt::close()
{
  if (!_sensor) return;
  SDL_SensorClose(static_cast<SDL_Sensor*>(_sensor));
  _sensor = nullptr;
  SDL_QuitSubSystem(SDL_INIT_SENSOR);
}

void SdlTilt::reading(const float* accel)
{
  for (int i = 0; i < 3; ++i) _accel[i] = accel[i];
  _have = true;
}

SdlTilt& sdl_tilt()
{
  static SdlTilt tilt;
  return tilt;
}

} // namespace inp
