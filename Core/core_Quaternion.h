#pragma once
// Rotations as quaternions (x, y, z vector part, w scalar part) and their conversions to matrices and
// Euler angles. A turn by angle a about the unit axis n is (n sin(a/2), cos(a/2)).
#include "Core/core_Matrix.h"

struct Quaternion {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

  float dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
  float length() const { return Mathf::sqrt(dot(*this)); }
  Quaternion normalized() const
  {
    float len = length();
    return len > Mathf::Epsilon ? Quaternion(x / len, y / len, z / len, w / len) : *this;
  }
  Quaternion conjugate() const { return {-x, -y, -z, w}; }
  Quaternion operator*(const Quaternion& b) const
  {
    return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y - x * b.z + y * b.w + z * b.x,
            w * b.z + x * b.y - y * b.x + z * b.w, w * b.w - x * b.x - y * b.y - z * b.z};
  }
  static Quaternion from_axis_angle(const Vector3& unit_axis, float angle);
  // The shorter arc from a to b (both normalised first) at t, clamped to [0, 1] with tolerance; close
  // inputs are blended linearly. The result is not normalised again.
  static Quaternion slerp(const Quaternion& a, const Quaternion& b, float t);

  // v turned about the axis (normalised here; it must not be zero) by the angle, right-handed.
  static void rotate_vector(const Vector3& in, const Vector3& axis, float angle, Vector3* v);
  static void from_matrix44(const Matrix4& m, Quaternion* q);
  static void from_matrix33(const Matrix3& m, Quaternion* q);
  static void to_matrix33(const Quaternion& q, Matrix3* m);
  static void to_matrix44(const Quaternion& q, Matrix4* m);
  // Heading about Y, attitude about Z, bank about X; written as attitude, heading, bank.
  static void to_euler(const Quaternion& q, float* attitude, float* heading, float* bank);
};

// Order codes of the axis-sequence scheme: bit 0 rotating frame, bit 1 repetition, bit 2 odd parity,
// bits 3-4 the first axis (0 X, 1 Y, 2 Z).
enum EulerOrder : int {
  EulerXYZStatic = 0,
  EulerYXZStatic = 12,
};

struct EulerAngles {
  float a = 0.0f, b = 0.0f, c = 0.0f;
  int order = EulerXYZStatic;
};

EulerAngles euler_from_matrix(const Matrix4& m, int order);
// The rotation's angles (order YXZ when yxz, else XYZ) negated, scale removed first.
Vector3 decompose_matrix(const Matrix4& m, bool yxz);
