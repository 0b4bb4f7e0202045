#pragma once
// The tilt of the device as three rotations from a reference attitude, for code that polls. The input
// system updates it once a frame when someone gave it one.
#include <cstdint>

#include "Platform/input/inp_Tilt.h"

class MotionSensor {
public:
  explicit MotionSensor(inp::TiltSource* sensor = nullptr) : _sensor(sensor) {}

  void set_sensor(inp::TiltSource* sensor) { _sensor = sensor; }
  void update();

  // Radians: [0] from the Y tilt, [1] from the X tilt, [2] from the Z tilt.
  const float* rotation() const { return _rotation; }
  // Degrees: Y tilt - 180, X tilt - 180, 180 - Z tilt.
  const float* angles() const { return _angles; }
  // The attitude that counts as no rotation, in the form of angles().
  void set_reference(const float* angles);
  void take_current_as_reference() { set_reference(_angles); }

private:
  float _rotation[3] = {0, 0, 0};
  inp::TiltSource* _sensor = nullptr;
  float _angles[3] = {0, 0, 0};
  float _reference[3] = {0, 0, 0};
};
