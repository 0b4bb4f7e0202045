#pragma once
// The ears of the 3-D sound scene: one per device. Vectors are in the engine frame.
#include "Core/core_Vector.h"

class AudioListener {
public:
  virtual ~AudioListener() = default;
  virtual bool is_valid() const = 0;
  virtual float gain() = 0;
  virtual bool set_gain(float gain) = 0;
  virtual Vector3 position() = 0;
  virtual bool set_position(const Vector3& p) = 0;
  virtual Vector3 velocity() = 0;
  virtual bool set_velocity(const Vector3& v) = 0;
  // The "at" (front) and "up" (top) vectors.
  virtual bool orientation(Vector3* at, Vector3* up) = 0;
  virtual bool set_orientation(const Vector3& at, const Vector3& up) = 0;
  virtual void dump() = 0;
  // Gain 1, at rest at the origin, looking along +z with +y up.
  virtual bool reset() = 0;
  virtual bool reserved() { return true; }
};
