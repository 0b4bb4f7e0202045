#pragma once
// Axis-aligned boxes, planes and bounding spheres.
#include <cstdint>

#include "Core/core_Matrix.h"

struct AABB {
  Vector3 min_pt;
  Vector3 max_pt;

  AABB() = default;
  AABB(const Vector3& lo, const Vector3& hi) : min_pt(lo), max_pt(hi) { check(); }

  void check() const
  {
    TASSERT(max_pt.x - min_pt.x > -Mathf::Epsilon);
    TASSERT(max_pt.y - min_pt.y > -Mathf::Epsilon);
    TASSERT(max_pt.z - min_pt.z > -Mathf::Epsilon);
  }
  Vector3 centre() const { return (min_pt + max_pt) * 0.5f; }
  Vector3 half_size() const { return (max_pt - min_pt) * 0.5f; }
  bool contains(const Vector3& p) const
  {
    return p.x >= min_pt.x && p.y >= min_pt.y && p.z >= min_pt.z && p.x <= max_pt.x && p.y <= max_pt.y &&
           p.z <= max_pt.z;
  }
  // The box around this box moved by m.
  AABB transformed(const Matrix4& m) const;
};

// Signed distance of q: normal . q - d.
struct Plane {
  Vector3 normal{0, 1, 0};
  float d = 0.0f;

  static Plane from_point_normal(const Vector3& p, const Vector3& n);
  float distance(const Vector3& q) const { return normal.dot(q) - d; }
};

struct Sphere {
  Vector3 centre;
  float radius = 0.0f;
  float radius_sq = 0.0f;
};

// Ritter's sphere, the better of a double- and a single-precision pass.
Sphere bounding_sphere(const Vector3* points, uint32_t count);
