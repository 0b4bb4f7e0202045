/*
 * Float vectors with value semantics: the arithmetic operators return new vectors and the compound
 * ones are written through them, so each formula stands in one place. Length and normalization
 * build on dot(). Callers choose between a normalization that accepts a vector of no length and
 * one that asserts against it.
 */
#pragma once
// Two- and three-component float vectors.
#include "Core/core_Math.h"

struct Vector2 {
  float x = 0.0f, y = 0.0f;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

  Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  Vector2 operator-() const { return {-x, -y}; }
  Vector2 operator*(float f) const { return {x * f, y * f}; }
  Vector2& operator+=(const Vector2& o) { return *this = *this + o; }
  Vector2& operator-=(const Vector2& o) { return *this = *this - o; }
  Vector2& operator*=(float f) { return *this = *this * f; }
  // Exact comparison: two results that differ only by rounding are not equal, and a NaN component
  // makes a vector unequal even to itself.
  bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
  float dot(const Vector2& o) const { return x * o.x + y * o.y; }
  float length_sq() const { return dot(*this); }
  float length() const { return Mathf::sqrt(length_sq()); }
};

struct Vector3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  // Index 0, 1, 2 gives x, y, z by stepping from x, so the members must stay in this order; the
  // index is not checked.
  float& operator[](int i) { return (&x)[i]; }
  float operator[](int i) const { return (&x)[i]; }

  Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vector3 operator-() const { return {-x, -y, -z}; }
  Vector3 operator*(float f) const { return {x * f, y * f, z * f}; }
  Vector3 operator/(float f) const
  {
    TASSERT(Mathf::abs( f ) > 0.0f);
    return {x / f, y / f, z / f};
  }
  Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
  Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
  Vector3& operator*=(float f) { return *this = *this * f; }
  Vector3& operator/=(float f) { return *this = *this / f; }
  bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }

  float dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
  // The order of the operands matters: (1, 0, 0) cross (0, 1, 0) gives (0, 0, 1), and swapping
  // them flips the sign.
  Vector3 cross(const Vector3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
  float length_sq() const { return dot(*this); }
  float length() const { return Mathf::sqrt(length_sq()); }

  // Safe form: a vector too short to have a direction comes back unchanged, not zeroed.
  Vector3 normalized() const
  {
    float len = length();
    // (0, 3, 4) has length 5 and gives (0, 0.6, 0.8).
    return len > Mathf::Epsilon ? Vector3(x / len, y / len, z / len) : *this;
  }
  Vector3& normalize() { return *this = normalized(); }
  // Strict form: the caller promises a non-zero vector.
  Vector3 normalized_strict() const
  {
    float len = length();
    TASSERT(Mathf::abs(len) > 0.0f);
    return {x / len, y / len, z / len};
  }
};

inline Vector3 operator*(float f, const Vector3& v) { return v * f; }
