#pragma once
// A camera's view volume: six inward planes and a bounding cone around the view direction that rejects
// most spheres before any plane is tested.
#include <cstdint>

#include "Core/core_Bounds.h"

class Frustum {
public:
  enum Result : int { Outside = 0, Inside = 1, Intersecting = 2 };

  // Signed distance normal . x + offset; positive inside.
  struct FrustumPlane {
    Vector3 normal;
    float offset = 0.0f;
  };

  Frustum() = default;

  // side, up, direction: an orthonormal basis with direction = side x up; full angles in radians.
  void set(const Vector3& position, const Vector3& up, const Vector3& side, const Vector3& direction, float near_dist,
           float far_dist, float fov_h, float fov_v);

  // An orthographic volume: a width x height box from near to far along direction; no cone.
  void set_box(const Vector3& position, const Vector3& up, const Vector3& side, const Vector3& direction,
               float near_dist, float far_dist, float width, float height);

  int test_sphere(const Sphere& s) const;
  int test_aabb(const AABB& box) const;
  bool test_cone(const Sphere& s) const;

  bool valid() const { return _valid != 0; }
  // The position the frustum was set from (the camera's).
  const Vector3& origin() const { return _apex; }
  const FrustumPlane& plane(int i) const { return _planes[i]; }

private:
  FrustumPlane _planes[6];
  uint8_t _valid = 0;
  uint8_t _box = 0;
  Vector3 _apex;
  Vector3 _direction;
  float _inv_sin = 0.0f;
  float _sin_sq = 0.0f;
  float _cos_sq = 0.0f;
  // Distance from the apex to the far plane's corners, where the cone has to be cut.
  float _far_reach = 0.0f;
};
