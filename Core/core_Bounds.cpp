/*
 * Moves boxes by a matrix, builds planes from a point and a normal, and fits a sphere around a
 * point set. bounding_sphere takes the two extreme points on the widest axis as a first guess,
 * lets grow widen it twice, once in double and once in float, and keeps the smaller result.
 */
#include "Core/core_Bounds.h"

#include <cmath>

AABB AABB::transformed(const Matrix4& m) const
{
  Vector3 c = centre(), h = half_size();
  AABB r;
  for (int i = 0; i < 3; ++i) {
    const float* row = m.m + i * 4;
    float cc = row[0] * c.x + row[1] * c.y + row[2] * c.z + row[3];
    // Absolute values add up the half sizes whatever the signs in the row: row (0, -1, 0) with
    // half sizes (1, 2, 3) gives e = 2, where a plain sum would give -2 and swap min and max.
    float e = std::fabs(row[0]) * h.x + std::fabs(row[1]) * h.y + std::fabs(row[2]) * h.z;
    r.min_pt[i] = cc - e;
    r.max_pt[i] = cc + e;
  }
  return r;
}

Plane Plane::from_point_normal(const Vector3& p, const Vector3& n)
{
  Plane pl;
  pl.normal = n.normalized();
  pl.d = pl.normal.dot(p.normalized()) * p.length();
  return pl;
}

namespace {

template <class R>
void grow(const Vector3* pts, uint32_t count, Vector3& c, R& radius)
{
  for (uint32_t i = 0; i < count; ++i) {
    Vector3 d = pts[i] - c;
    R dist = R(d.length());
    if (dist > radius) {
      // The new sphere touches the point and the far side of the old one: radius 2 and dist 4 give
      // nr = 3 and move c by a quarter of d.
      R nr = (radius + dist) / 2;
      c += d * float((dist - nr) / dist);
      radius = nr;
    }
  }
}

} // namespace

Sphere bounding_sphere(const Vector3* points, uint32_t count)
{
  Sphere s;
  if (!points || !count) return s;
  uint32_t lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (uint32_t i = 1; i < count; ++i)
    for (int a = 0; a < 3; ++a) {
      if (points[i][a] < points[lo[a]][a]) lo[a] = i;
      if (points[i][a] > points[hi[a]][a]) hi[a] = i;
    }
  int axis = 0;
  float span = points[hi[0]][0] - points[lo[0]][0];
  for (int a = 1; a < 3; ++a) {
    float sa = points[hi[a]][a] - points[lo[a]][a];
    if (sa > span) {
      span = sa;
      axis = a;
    }
  }
  const Vector3& p0 = points[lo[axis]];
  const Vector3& p1 = points[hi[axis]];
  Vector3 mid = (p0 + p1) * 0.5f;

  Vector3 c1 = mid;
  double r1 = double((p1 - p0).length()) / 2;
  grow(points, count, c1, r1);

  Vector3 diff = p1 - p0;
  Vector3 c2 = mid;
  float r2 = Mathf::max(diff.x, Mathf::max(diff.y, diff.z));
  grow(points, count, c2, r2);

  if (r1 <= double(r2)) {
    s.centre = c1;
    s.radius = float(r1);
  } else {
    s.centre = c2;
    s.radius = r2;
  }
  s.radius_sq = s.radius * s.radius;
  return s;
}
