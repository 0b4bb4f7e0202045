/*
 * Builds a view volume as six planes and classifies spheres and boxes by their signed distance to
 * them. set also derives a cone through the volume's corners, which test_sphere uses to reject
 * early; set_box stores no cone and sets _box so that this step is skipped. The tests read what
 * the last of these calls stored and do not check valid() themselves.
 */
#include "Core/core_Frustum.h"

#include <cmath>

#include "Core/core_Quaternion.h"

void Frustum::set(const Vector3& position, const Vector3& up, const Vector3& side, const Vector3& direction,
                  float near_dist, float far_dist, float fov_h, float fov_v)
{
  float h = fov_h / 2.0f, v = fov_v / 2.0f;
  Vector3 a, b, c, d;
  Quaternion::rotate_vector(side, up, -h, &a);
  Quaternion::rotate_vector(side, up, h, &b);
  Quaternion::rotate_vector(up, side, -v, &c);
  Quaternion::rotate_vector(up, side, v, &d);
  Vector3 normals[4] = {a.normalized(), (-b).normalized(), (-c).normalized(), d.normalized()};
  // The four side planes pass through the position, so its own distance to each is zero.
  for (int i = 0; i < 4; ++i) {
    _planes[i].normal = normals[i];
    _planes[i].offset = -normals[i].dot(position);
  }
  _planes[4].normal = direction;
  // With the position at the origin, near 1 and far 100, a point 5 along direction is 4 inside
  // this plane and 95 inside the far one.
  _planes[4].offset = -(position + direction * near_dist).dot(direction);
  _planes[5].normal = -direction;
  _planes[5].offset = -(position + direction * far_dist).dot(-direction);
  _apex = position;
  _direction = direction;

  float th = std::tan(h), tv = std::tan(v);
  // Tangent of the angle to a corner, not to an edge, so the cone encloses the whole rectangle.
  // Two 90 degree angles give t = 1.41 and a reach of 1.73 times far_dist.
  float t = std::sqrt(th * th + tv * tv);
  float sina = std::sin(std::atan(t));
  _far_reach = far_dist * std::sqrt(1.0f + t * t);
  if (sina <= Mathf::Epsilon) TASSERT(sina > Mathf::Epsilon);
  _inv_sin = 1.0f / sina;
  _sin_sq = sina * sina;
  _cos_sq = 1.0f - _sin_sq;
  _box = 0;
  _valid = 1;
}

void Frustum::set_box(const Vector3& position, const Vector3& up, const Vector3& side, const Vector3& direction,
                      float near_dist, float far_dist, float width, float height)
{
  const Vector3 normals[4] = {side, -side, -up, up};
  const float half[4] = {width * 0.5f, width * 0.5f, height * 0.5f, height * 0.5f};
  for (int i = 0; i < 4; ++i) {
    _planes[i].normal = normals[i];
    _planes[i].offset = half[i] - normals[i].dot(position);
  }
  _planes[4].normal = direction;
  _planes[4].offset = -(position + direction * near_dist).dot(direction);
  _planes[5].normal = -direction;
  _planes[5].offset = -(position + direction * far_dist).dot(-direction);
  _apex = position;
  _direction = direction;
  _box = 1;
  _valid = 1;
}

bool Frustum::test_cone(const Sphere& s) const
{
  // Moving the apex back by radius / sin pushes the cone's surface out by one radius, so the
  // centre can be tested as a point: radius 1 with sin 0.5 moves it by 2.
  Vector3 u = _apex - _direction * (s.radius * _inv_sin);
  Vector3 cu = s.centre - u;
  float e1 = _direction.dot(cu);
  if (!(e1 > 0.0f && e1 * e1 - cu.length_sq() * _cos_sq > -Mathf::Epsilon)) return false;
  Vector3 cp = s.centre - _apex;
  float dist_sq = cp.length_sq();
  float e2 = -_direction.dot(cp);
  if (e2 > 0.0f && e2 * e2 - dist_sq * _sin_sq > -Mathf::Epsilon) {
    // Behind the apex, inside the mirrored cone: only a sphere around the apex reaches the cone.
    if (!(dist_sq - s.radius_sq < Mathf::Epsilon)) return false;
  }
  // Cut at the far corners, not at the far distance: spheres near the edges of the far plane lie
  // farther than `far` from the apex and are still in view.
  float reach = _far_reach + s.radius;
  return dist_sq <= reach * reach;
}

int Frustum::test_sphere(const Sphere& s) const
{
  if (!_box && !test_cone(s)) return Outside;
  // The first plane the sphere crosses decides, without looking at later planes, so Intersecting
  // means the sphere may be in view.
  for (const FrustumPlane& p : _planes) {
    float e = p.normal.dot(s.centre) + p.offset;
    if (std::fabs(e) < s.radius) return Intersecting;
    if (e < -s.radius) return Outside;
  }
  return Inside;
}

int Frustum::test_aabb(const AABB& box) const
{
  Vector3 c = box.centre(), h = box.half_size();
  int result = Inside;
  for (const FrustumPlane& p : _planes) {
    float u = p.normal.dot(c);
    // Half the box's extent along the normal: u + g belongs to the corner farthest inside, u - g
    // to the one farthest outside.
    float g = std::fabs(p.normal.x) * h.x + std::fabs(p.normal.y) * h.y + std::fabs(p.normal.z) * h.z;
    if (-p.offset > u + g) return Outside;
    // No return here, because a later plane may still put the box outside.
    if (-p.offset > u - g) result = Intersecting;
  }
  return result;
}
