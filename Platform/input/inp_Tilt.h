#pragma once
// Tilt of the device in degrees about its X, Y and Z axes, from an accelerometer. SDL gives acceleration
// only, so the tilt comes from where gravity points; with no compass the Z tilt is absent.
#include <cstdint>

namespace inp {

struct TiltReading {
  float x = 0, y = 0, z = 0;  // degrees
  bool has_x = false, has_y = false, has_z = false;
};

class TiltSource {
public:
  virtual ~TiltSource() = default;
  // False when there is nothing to read (no sensor, no reading yet).
  virtual bool read(TiltReading* out) = 0;
};

// The tilt of the latest accelerometer reading of SDL's sensors and controllers. For a reading (ax, ay, az)
// in m/s^2 (gravity included):
//   X tilt = atan2(ay, az) in degrees, the turn about the X axis;
//   Y tilt = atan2(-ax, sqrt(ay^2 + az^2)) in degrees, the turn about the Y axis;
// a device lying flat, (0, 0, 9.81), reads (0, 0); one standing on its lower edge, (0, -9.81, 0), X -90.
class SdlTilt final : public TiltSource {
public:
  bool read(TiltReading* out) override;
  // Opens the first accelerometer SDL knows, so that its readings arrive; false when there is none.
  bool open_accelerometer();
  void close();
  void reading(const float* accel);  // from the event seam
  void forget() { _have = false; }

private:
  bool _have = false;
  float _accel[3] = {0, 0, 0};
  void* _sensor = nullptr;
};

SdlTilt& sdl_tilt();

} // namespace inp
