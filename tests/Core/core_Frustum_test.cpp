#include "Core/core_Frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/support/support_AssertProbe.h"

namespace {

Sphere sphere(float x, float y, float z, float r) { return Sphere{Vector3(x, y, z), r, r * r}; }

Frustum standard()
{
  Frustum f;
  f.set(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), 1, 100, Mathf::deg2rad(90),
        Mathf::deg2rad(90));
  return f;
}

TEST(Frustum, TableOfSpheresAndBoxes)
{
  Frustum f = standard();
  ASSERT_TRUE(f.valid());
  struct Case {
    Sphere s;
    int want;
  } spheres[] = {
      {sphere(0, 0, 50, 1), Frustum::Inside},
      {sphere(0, 0, 0.5f, 0.25f), Frustum::Outside},   // before the near plane
      {sphere(0, 0, 100, 1), Frustum::Intersecting},   // across the far plane
      {sphere(0, 0, 102, 1), Frustum::Outside},        // beyond far + radius
      {sphere(0, 0, -5, 1), Frustum::Outside},         // behind the camera
      {sphere(60, 0, 50, 1), Frustum::Outside},        // right of the +x side
      {sphere(-50, 0, 50, 2), Frustum::Intersecting},  // on the -x side plane
      {sphere(0, 49.5f, 50, 1), Frustum::Intersecting},
      {sphere(0, 0, 0, 0.5f), Frustum::Intersecting},  // straddles plane 0 before the near plane is asked
      {sphere(0, 0, 0, 3), Frustum::Intersecting},     // around the apex, reaching past the near plane
  };
  for (const Case& c : spheres)
    EXPECT_EQ(f.test_sphere(c.s), c.want) << c.s.centre.x << " " << c.s.centre.y << " " << c.s.centre.z;

  EXPECT_EQ(f.test_aabb(AABB(Vector3(-1, -1, 10), Vector3(1, 1, 12))), Frustum::Inside);
  EXPECT_EQ(f.test_aabb(AABB(Vector3(-100, -1, 10), Vector3(100, 1, 12))), Frustum::Intersecting);
  EXPECT_EQ(f.test_aabb(AABB(Vector3(-1, -1, -12), Vector3(1, 1, -10))), Frustum::Outside);
  EXPECT_EQ(f.test_aabb(AABB(Vector3(-1, -1, 99), Vector3(1, 1, 101))), Frustum::Intersecting);

  // Near the far plane's corners a sphere is farther than `far` from the apex and still in view.
  EXPECT_EQ(f.test_sphere(sphere(90, 90, 95, 1)), Frustum::Inside);
  EXPECT_EQ(f.test_sphere(sphere(99.5f, 0, 99.5f, 0.2f)), Frustum::Intersecting);
  EXPECT_EQ(f.test_sphere(sphere(105, 105, 99, 1)), Frustum::Outside);

  // Plane order and inward normals.
  EXPECT_GT(f.plane(0).normal.dot(Vector3(1, 0, 1)), 0.0f);
  EXPECT_LT(f.plane(0).normal.dot(Vector3(-2, 0, 1)), 0.0f); // plane 0 bounds -x
  EXPECT_LT(f.plane(1).normal.dot(Vector3(2, 0, 1)), 0.0f);  // plane 1 bounds +x
  EXPECT_LT(f.plane(2).normal.dot(Vector3(0, 2, 1)), 0.0f);  // plane 2 the top
  EXPECT_LT(f.plane(3).normal.dot(Vector3(0, -2, 1)), 0.0f); // plane 3 the bottom
}

TEST(Frustum, ConeNeedsSomeFieldOfView)
{
  support::AssertProbe probe;
  Frustum f;
  f.set(Vector3(), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), 1, 10, Mathf::deg2rad(60), 0);
  EXPECT_EQ(probe.count(), 0u);
  EXPECT_EQ(f.test_sphere(sphere(0, 0, 5, 0.5f)), Frustum::Intersecting); // a flat frustum cuts every sphere
  f.set(Vector3(), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), 1, 10, 0, 0);
  EXPECT_TRUE(probe.reported("sina > Mathf::Epsilon"));
}

// A point's place by the camera's own coordinates, independent of the planes.
struct Camera {
  Vector3 pos, up, side, dir;
  float near_d, far_d, th, tv;
  bool inside(const Vector3& p, float slack) const
  {
    Vector3 d = p - pos;
    float z = d.dot(dir), x = d.dot(side), y = d.dot(up);
    return z >= near_d - slack && z <= far_d + slack && std::fabs(x) <= z * th + slack && std::fabs(y) <= z * tv + slack;
  }
};

TEST(Frustum, AnswersAgreeWithPointSampling)
{
  std::mt19937 rng(31);
  std::uniform_real_distribution<float> u(-1, 1), fov(0.3f, 2.4f), dist(0, 1);
  int outside = 0, inside = 0, across = 0;
  for (int cam = 0; cam < 40; ++cam) {
    Vector3 dir = Vector3(u(rng), u(rng), u(rng)).normalized();
    Matrix4 basis;
    make_basis_from_dir(&basis, dir);
    Camera c{Vector3(u(rng), u(rng), u(rng)) * 20, basis.column(1), basis.column(0), basis.column(2), 0.5f + dist(rng),
             30 + 50 * dist(rng), 0, 0};
    float fh = fov(rng), fv = fov(rng);
    c.th = std::tan(fh / 2);
    c.tv = std::tan(fv / 2);
    Frustum f;
    f.set(c.pos, c.up, c.side, c.dir, c.near_d, c.far_d, fh, fv);
    for (int i = 0; i < 300; ++i) {
      Vector3 centre = c.pos + Vector3(u(rng), u(rng), u(rng)) * 90;
      float r = 0.1f + 15 * dist(rng) * dist(rng);
      Sphere s{centre, r, r * r};
      int got = f.test_sphere(s);
      AABB box(centre - Vector3(r, r * 0.5f, r * 0.3f), centre + Vector3(r, r * 0.5f, r * 0.3f));
      int got_box = f.test_aabb(box);
      bool any_in = false, any_out = false, any_in_box = false, any_out_box = false;
      for (int k = 0; k < 400; ++k) {
        Vector3 off(u(rng), u(rng), u(rng));
        if (k % 2) off = off.normalized(); // half the samples on the surface
        else if (off.length() > 1) off = off.normalized();
        Vector3 p = centre + off * r;
        // Points within 1e-3 of the boundary count neither way.
        if (c.inside(p, -1e-3f)) any_in = true;
        if (!c.inside(p, 1e-3f)) any_out = true;
        Vector3 q = box.min_pt + Vector3((u(rng) + 1) / 2 * (box.max_pt.x - box.min_pt.x),
                                         (u(rng) + 1) / 2 * (box.max_pt.y - box.min_pt.y),
                                         (u(rng) + 1) / 2 * (box.max_pt.z - box.min_pt.z));
        if (k < 8) q = Vector3(k & 1 ? box.max_pt.x : box.min_pt.x, k & 2 ? box.max_pt.y : box.min_pt.y,
                               k & 4 ? box.max_pt.z : box.min_pt.z);
        if (c.inside(q, -1e-3f)) any_in_box = true;
        if (!c.inside(q, 1e-3f)) any_out_box = true;
      }
      // Intersecting is always allowed (conservative); the other two answers must be true.
      EXPECT_FALSE(got == Frustum::Outside && any_in) << "a culled sphere has a point inside";
      EXPECT_FALSE(got == Frustum::Inside && any_out) << "an inside sphere has a point outside";
      EXPECT_FALSE(got_box == Frustum::Outside && any_in_box) << "a culled box has a point inside";
      EXPECT_FALSE(got_box == Frustum::Inside && any_out_box) << "an inside box has a point outside";
      outside += got == Frustum::Outside;
      inside += got == Frustum::Inside;
      across += got == Frustum::Intersecting;
    }
  }
  // The sampling must exercise all three answers.
  EXPECT_GT(outside, 1000);
  EXPECT_GT(inside, 100);
  EXPECT_GT(across, 100);
}

} // namespace
