/*
 * Checks the vector, matrix, quaternion and bounds code in three ways: against glm, against values
 * worked out by hand, and by properties that must hold for random input. The generators have fixed
 * seeds, so a failure repeats on the next run. Matrices are stored by rows and act on column
 * vectors, while glm stores columns, so comparisons go through to_glm or swap the indices. Broken
 * preconditions are observed with an AssertProbe, together with the value that is still returned.
 */
#include "Core/core_Bounds.h"
#include "Core/core_Math.h"
#include "Core/core_Matrix.h"
#include "Core/core_Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_ExpectNear.h"

namespace {

// An absolute tolerance. The products it is used on have elements in -2 to 2, so no result element
// exceeds 4 * 2 * 2 = 16 and rounding stays well below it.
constexpr float Tol = 1e-5f;

// Copies the bytes, because reading a float through an integer pointer would break the aliasing
// rules.
uint32_t float_bits(float f)
{
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Row-major storage against glm's column-major: element (r, c) is g[c][r].
glm::mat4 to_glm(const Matrix4& m)
{
  glm::mat4 g;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) g[c][r] = m(r, c);
  return g;
}

// Takes its place beside the overloads brought in by the using declaration below, so one name
// serves matrices and vectors.
void expect_near(const Matrix4& m, const glm::mat4& g, float tol)
{
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m(r, c), g[c][r], tol) << "element " << r << "," << c;
}

using support::expect_near;

// Fills all 16 elements, including the bottom row, so the result is a general matrix and not an
// affine transform.
Matrix4 random_matrix(std::mt19937& rng)
{
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  Matrix4 m;
  for (float& f : m.m) f = d(rng);
  return m;
}

// Normalizing the random quaternion makes the upper part a pure rotation, as inverse_rigid,
// interpolate_xform and constrain_rotation are tested with. The translation reaches 10 along each
// axis.
Matrix4 random_rigid(std::mt19937& rng)
{
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  Quaternion q = Quaternion(d(rng), d(rng), d(rng), d(rng)).normalized();
  Matrix4 m;
  Quaternion::to_matrix44(q, &m);
  m.set_translation(Vector3(d(rng), d(rng), d(rng)) * 10.0f);
  return m;
}

TEST(Mathf, ConstantsKeepTheirBitPatterns)
{
  EXPECT_EQ(Mathf::Epsilon, 1e-6f);
  // This is three steps below the float nearest to pi, 0x40490FDB. The next check makes sure that
  // nobody swaps in the closer value, and acos(-1) must give the same bits.
  EXPECT_EQ(float_bits(Mathf::deg2rad(180.0f)), 0x40490FD8u);
  EXPECT_NE(float_bits(Mathf::deg2rad(180.0f)), float_bits(3.14159265f));
  EXPECT_EQ(float_bits(Mathf::acos(-1.0f)), 0x40490FD8u);
  EXPECT_EQ(Mathf::acos(1.0f), 0.0f);
  EXPECT_NEAR(Mathf::acos(0.5f), 1.0471976f, 1e-6f);
}

TEST(Mathf, AssertingHelpersTolerateRoundingOnly)
{
  support::AssertProbe probe;
  // -5e-7 lies within Epsilon (1e-6) of zero, so it counts as rounding: the result is 0 and
  // nothing is reported. The two acos calls overshoot by a similar amount.
  EXPECT_EQ(Mathf::sqrt(-5e-7f), 0.0f);
  EXPECT_EQ(Mathf::acos(1.0000005f), 0.0f);
  EXPECT_EQ(Mathf::acos(-1.0000005f), Mathf::pi());
  EXPECT_EQ(probe.count(), 0u);
  EXPECT_EQ(Mathf::sqrt(-0.01f), 0.0f); // no NaN travels on after the report
  EXPECT_TRUE(probe.reported("val > -Epsilon"));
  Mathf::acos(1.5f);
  EXPECT_TRUE(probe.reported("Mathf::abs(val)-1.0f < Epsilon"));
  Mathf::wrap(3.0f, 0.0f);
  EXPECT_TRUE(probe.reported("period >= Epsilon"));
  // A negative value wraps upwards into the period: -1 + 10 = 9.
  EXPECT_NEAR(Mathf::wrap(-1.0f, 10.0f), 9.0f, 1e-6f);
  // At 1e30 subtracting 7 leaves a float unchanged, so a wrap made of repeated subtraction would
  // never finish.
  EXPECT_NEAR(Mathf::wrap(1e30f, 7.0f), std::fmod(1e30f, 7.0f), 1e-3f);
}

TEST(Mathf, ClampWithTolerance)
{
  // The tolerance lies between 0.0005 and 0.002. Inside it a value passes unchanged, beyond it the
  // value drops to the limit itself: 1.0005 stays, 1.002 becomes 1.
  struct {
    float v, want;
  } cases[] = {{0.5f, 0.5f}, {1.0005f, 1.0005f}, {1.002f, 1.0f}, {-1.002f, -1.0f}, {-1.0005f, -1.0005f},
               {7.0f, 1.0f}, {-7.0f, -1.0f}};
  for (const auto& c : cases) EXPECT_EQ(Mathf::clamp_tol(c.v, -1.0f, 1.0f), c.want) << c.v;
}

TEST(Vector3, NormalisationForms)
{
  support::AssertProbe probe;
  // Its length is below Epsilon, so normalized() hands it back as it is. Callers cannot assume a
  // unit result.
  Vector3 tiny(1e-7f, 0, 0);
  EXPECT_EQ(tiny.normalized(), tiny); // unchanged, not zeroed
  expect_near(Vector3(3, 4, 0).normalized(), Vector3(0.6f, 0.8f, 0), 1e-7f);
  expect_near(Vector3(0, 0, -2).normalized_strict(), Vector3(0, 0, -1), 0);
  EXPECT_EQ(probe.count(), 0u);
  // The strict form reports a zero length, where the plain form would stay silent.
  Vector3(0, 0, 0).normalized_strict();
  EXPECT_TRUE(probe.reported("Mathf::abs(len) > 0.0f"));
  Vector3(1, 1, 1) / 0.0f;
  EXPECT_TRUE(probe.reported("Mathf::abs( f ) > 0.0f"));
  EXPECT_EQ(Vector3(1, 0, 0).cross(Vector3(0, 1, 0)), Vector3(0, 0, 1));
}

TEST(Matrix4, LayoutIsRowMajorOnColumnVectors)
{
  Matrix4 t = Matrix4::translation_matrix(Vector3(1, 2, 3));
  // The translation is the last column, which row-major storage puts at 3, 7 and 11.
  EXPECT_EQ(t.m[3], 1.0f);
  EXPECT_EQ(t.m[7], 2.0f);
  EXPECT_EQ(t.m[11], 3.0f);
  Matrix4 r = Matrix4::rotation_z(Mathf::deg2rad(90));
  // A x B applies B first: rotate, then translate.
  expect_near((t * r).transform_point(Vector3(1, 0, 0)), Vector3(1, 3, 3), 1e-6f);
  // The other order translates first: (1, 0, 0) becomes (2, 2, 3), and the quarter turn maps x, y
  // to -y, x, giving (-2, 2, 3).
  expect_near((r * t).transform_point(Vector3(1, 0, 0)), Vector3(-2, 2, 3), 1e-5f);
  expect_near(r.column(0), Vector3(0, 1, 0), 1e-6f);
}

TEST(Matrix4, ProductsMatchGlmAndSurviveAliasing)
{
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    Matrix4 a = random_matrix(rng), b = random_matrix(rng);
    glm::mat4 want = to_glm(a) * to_glm(b);
    Matrix4 out;
    Matrix4::mul(out, a, b);
    expect_near(out, want, Tol);

    // From here on the output is also an input. A product that wrote elements before it had read
    // all operands would fail these checks.
    Matrix4 m = a;
    Matrix4::mul(m, m, b); // output is the left operand
    expect_near(m, want, Tol);
    m = b;
    Matrix4::mul(m, a, m); // output is the right operand
    expect_near(m, want, Tol);
    m = a;
    Matrix4::mul(m, m, m);
    expect_near(m, to_glm(a) * to_glm(a), Tol);
    m = b;
    // premultiply(m, a) stores a * m, so with m = b it must equal the same product.
    Matrix4::premultiply(m, a);
    expect_near(m, want, Tol);
    m = a;
    Matrix4::premultiply(m, m);
    expect_near(m, to_glm(a) * to_glm(a), Tol);

    // The bottom row is random, so gp.w is usually not 1. transform_point must match x, y and z
    // without dividing by it.
    glm::vec4 gp = to_glm(a) * glm::vec4(1.5f, -2.0f, 0.25f, 1.0f);
    expect_near(a.transform_point(Vector3(1.5f, -2.0f, 0.25f)), Vector3(gp.x, gp.y, gp.z), Tol);
  }
}

TEST(Matrix4, InverseMatchesGlmAndRefusesSingular)
{
  std::mt19937 rng(11);
  for (int i = 0; i < 100; ++i) {
    Matrix4 a = random_matrix(rng);
    // Rounding errors in an inverse grow as the determinant nears zero, so such matrices are
    // skipped to keep the tolerances meaningful.
    if (std::fabs(glm::determinant(to_glm(a))) < 0.05f) continue;
    Matrix4 inv;
    ASSERT_TRUE(a.invert(&inv));
    EXPECT_NEAR(a.determinant(), glm::determinant(to_glm(a)), 1e-3f);
    expect_near(inv * a, glm::mat4(1.0f), 1e-3f);
    Matrix4 rigid = random_rigid(rng);
    // Needs a rigid matrix: the shortcut is checked against the general inverse only for rotation
    // plus translation.
    expect_near(rigid.inverse_rigid(), glm::inverse(to_glm(rigid)), 1e-4f);
  }
  support::AssertProbe probe;
  Matrix4 singular;
  // Clearing the second diagonal element makes the matrix singular.
  singular.m[5] = 0;
  Matrix4 untouched = Matrix4::translation_matrix(Vector3(9, 9, 9));
  EXPECT_FALSE(singular.invert(&untouched));
  // A refused inversion leaves the output as it was, so the 9 is still there.
  EXPECT_EQ(untouched.m[3], 9.0f);
  EXPECT_TRUE(probe.reported("!is_singular( &det )"));
  Matrix3 s3;
  s3.m[0] = 0;
  Matrix3 out3;
  EXPECT_FALSE(s3.invert(&out3));
  EXPECT_TRUE(probe.reported("!is_singular(&det)"));
}

TEST(Matrix3, TimesEqualsPremultiplies)
{
  Matrix4 a4 = Matrix4::rotation_x(0.3f), b4 = Matrix4::rotation_y(1.1f);
  Matrix3 a = a4.rotation(), m = b4.rotation();
  // The operator puts its argument on the left: m becomes a * m, not m * a, so a is applied after
  // the rotation m already held.
  m *= a;
  Matrix3 want = (a4 * b4).rotation();
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(m.m[i], want.m[i], 1e-6f);
}

TEST(Bases, FromDirectionIncludingVertical)
{
  struct Case {
    // The direction and the three columns expected for it. The first two cases are vertical, where
    // a y-up vector is parallel to the direction and cannot settle the x column.
    Vector3 dir, x, y, z;
  } cases[] = {
      {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    // The translation and a bottom-row element start with junk, to show that the call overwrites
    // the whole matrix and not just the rotation.
    Matrix4 m = Matrix4::translation_matrix(Vector3(5, 5, 5));
    m.m[12] = 7;
    make_basis_from_dir(&m, c.dir);
    expect_near(m.column(0), c.x, 1e-6f);
    expect_near(m.column(1), c.y, 1e-6f);
    expect_near(m.column(2), c.z, 1e-6f);
    EXPECT_EQ(m.translation(), Vector3());
    EXPECT_EQ(m.m[12], 0.0f);
    EXPECT_EQ(m.m[15], 1.0f);
  }
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1, 1);
  for (int i = 0; i < 200; ++i) {
    Vector3 dir = Vector3(d(rng), d(rng), d(rng)).normalized();
    Matrix4 m;
    make_basis_from_dir(&m, dir);
    expect_near(m.column(2), dir, 1e-6f);
    EXPECT_NEAR(m.column(0).dot(m.column(1)), 0, 1e-5f);
    EXPECT_NEAR(m.column(0).length(), 1, 1e-5f);
    expect_near(m.column(0).cross(m.column(1)), m.column(2), 1e-5f); // right-handed
  }
}

TEST(InterpolateXform, SlerpsRotationAndLerpsTranslation)
{
  Matrix4 a = Matrix4::translation_matrix(Vector3(0, 0, 0));
  Matrix4 b = Matrix4::rotation_y(Mathf::deg2rad(90));
  b.set_translation(Vector3(10, -4, 2));
  Matrix4 out;
  // Halfway from no rotation to 90 degrees is 45, and the translation is the plain average.
  interpolate_xform(a, b, 0.5f, &out);
  Matrix4 want = Matrix4::rotation_y(Mathf::deg2rad(45));
  want.set_translation(Vector3(5, -2, 1));
  expect_near(out, to_glm(want), 1e-5f);

  // 1.0005 turns a little past b; 1.002 is held at b; both move the translation unclamped.
  interpolate_xform(a, b, 1.0005f, &out);
  Quaternion q;
  Quaternion::from_matrix44(out, &q);
  // The w of a unit quaternion is the cosine of half the angle. The extra turn is about 0.0008
  // radians, more than the 0.0002 allowed, so clamping at b would be caught.
  EXPECT_NEAR(2 * std::acos(q.w), Mathf::deg2rad(90) * 1.0005f, 2e-4f);
  expect_near(out.translation(), Vector3(10, -4, 2) * 1.0005f, 1e-5f);
  interpolate_xform(a, b, 1.002f, &out);
  Quaternion::from_matrix44(out, &q);
  // Without the hold at b the angle would be about 0.003 radians too large.
  EXPECT_NEAR(2 * std::acos(q.w), Mathf::deg2rad(90), 2e-4f);
  expect_near(out.translation(), Vector3(10, -4, 2) * 1.002f, 1e-5f);

  // The shortest arc is taken, and out may be one of the inputs.
  std::mt19937 rng(5);
  for (int i = 0; i < 100; ++i) {
    Matrix4 p = random_rigid(rng), r = random_rigid(rng);
    Matrix4 mid;
    interpolate_xform(p, r, 0.5f, &mid);
    Quaternion qp, qr, qm;
    Quaternion::from_matrix44(p, &qp);
    Quaternion::from_matrix44(r, &qr);
    Quaternion::from_matrix44(mid, &qm);
    // A quaternion and its negative are the same rotation, so only absolute dot products are
    // compared. The midpoint must be equally far from both ends.
    EXPECT_NEAR(std::fabs(qm.dot(qp)), std::fabs(qm.dot(qr)), 1e-4f);
    // The midpoint may not be farther from p than r is. For two close rotations, going the long
    // way round would break this.
    EXPECT_GE(std::fabs(qm.dot(qp)), std::fabs(qp.dot(qr)) - 1e-4f);
    // The output overwrites the first input here, and the result must match the one written to a
    // separate matrix.
    Matrix4 alias = p;
    interpolate_xform(alias, r, 0.5f, &alias);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(alias.m[k], mid.m[k], 1e-6f);
  }
}

TEST(ConstrainRotation, KeepsTheReferenceAxisAndStaysOrthonormal)
{
  std::mt19937 rng(9);
  for (int axis = 0; axis < 3; ++axis)
    for (int i = 0; i < 50; ++i) {
      Matrix4 ref = random_rigid(rng), m = random_rigid(rng);
      Vector3 t = m.translation();
      // Column 2 is followed when axis 0 or 1 is kept, and column 0 when axis 2 is kept. It has to
      // be read before the call changes m.
      Vector3 follow = m.column(axis == 2 ? 0 : 2);
      constrain_rotation(axis, ref, &m);
      expect_near(m.column(axis), ref.column(axis), 1e-5f);
      EXPECT_NEAR(m.column(0).dot(m.column(1)), 0, 1e-4f);
      EXPECT_NEAR(m.column(1).dot(m.column(2)), 0, 1e-4f);
      expect_near(m.column(0).cross(m.column(1)), m.column(2), 1e-4f);
      EXPECT_EQ(m.translation(), t);
      // The followed column keeps its direction within the plane across the kept axis.
      int follow_col = axis == 2 ? 0 : 2;
      // Removes the part along the kept axis and normalizes the rest.
      Vector3 in_plane = (follow - ref.column(axis) * follow.dot(ref.column(axis))).normalized();
      // A remainder too short to normalize comes back unchanged and tiny. The followed column then
      // ran along the kept axis and has no direction in the plane to compare.
      if (in_plane.length() > 0.1f) {
        EXPECT_GT(m.column(follow_col).dot(in_plane), 0.999f);
      }
    }
  Matrix4 m = Matrix4::translation_matrix(Vector3(1, 2, 3));
  // An axis outside 0 to 2 clears the rotation columns and keeps the translation.
  constrain_rotation(7, Matrix4(), &m);
  EXPECT_EQ(m.column(0), Vector3());
  EXPECT_EQ(m.column(2), Vector3());
  EXPECT_EQ(m.translation(), Vector3(1, 2, 3));
}

TEST(Bounds, TransformedBoxHoldsEveryCorner)
{
  std::mt19937 rng(13);
  std::uniform_real_distribution<float> d(-5, 5);
  for (int i = 0; i < 100; ++i) {
    Vector3 lo(d(rng), d(rng), d(rng));
    // The absolute values keep every extent from being negative, which the constructor asserts.
    AABB box(lo, lo + Vector3(std::fabs(d(rng)), std::fabs(d(rng)), std::fabs(d(rng))));
    Matrix4 m = random_matrix(rng);
    AABB t = box.transformed(m);
    Vector3 tight_lo(1e30f, 1e30f, 1e30f), tight_hi(-1e30f, -1e30f, -1e30f);
    for (int c = 0; c < 8; ++c) {
      // The three low bits of c choose max or min for x, y and z: c = 5 takes max x, min y and max
      // z.
      Vector3 p((c & 1) ? box.max_pt.x : box.min_pt.x, (c & 2) ? box.max_pt.y : box.min_pt.y,
                (c & 4) ? box.max_pt.z : box.min_pt.z);
      Vector3 q = m.transform_point(p);
      for (int k = 0; k < 3; ++k) {
        tight_lo[k] = std::min(tight_lo[k], q[k]);
        tight_hi[k] = std::max(tight_hi[k], q[k]);
      }
    }
    expect_near(t.min_pt, tight_lo, 1e-4f); // the box of a box is exactly the corners' box
    expect_near(t.max_pt, tight_hi, 1e-4f);
  }
  support::AssertProbe probe;
  // The x extent is 0 - 1 = -1, so constructing the box is enough to trigger the report.
  AABB bad(Vector3(1, 0, 0), Vector3(0, 1, 1));
  EXPECT_TRUE(probe.reported("max_pt.x - min_pt.x > -Mathf::Epsilon"));
}

TEST(Bounds, PlaneFromPointAndNormal)
{
  Plane p = Plane::from_point_normal(Vector3(0, 5, 0), Vector3(0, 2, 0));
  expect_near(p.normal, Vector3(0, 1, 0), 0);
  // The normal is scaled to length 1 first, so d is its dot product with the point, 5. The
  // distance is the dot product minus d: 7 - 5 = 2.
  EXPECT_NEAR(p.d, 5.0f, 1e-6f);
  EXPECT_NEAR(p.distance(Vector3(0, 7, 0)), 2.0f, 1e-6f);
  Plane q = Plane::from_point_normal(Vector3(3, 1, -2), Vector3(1, 1, 1));
  EXPECT_NEAR(q.distance(Vector3(3, 1, -2)), 0.0f, 1e-5f);
  // The point moved by (1, 1, 1), straight along the normal, so the distance is the length of that
  // step.
  EXPECT_NEAR(q.distance(Vector3(4, 2, -1)), std::sqrt(3.0f), 1e-5f);
}

TEST(Bounds, RitterSphereEnclosesAllPoints)
{
  Vector3 two[] = {{0, 0, 0}, {2, 0, 0}};
  Sphere s = bounding_sphere(two, 2);
  expect_near(s.centre, Vector3(1, 0, 0), 0);
  EXPECT_EQ(s.radius, 1.0f);
  EXPECT_EQ(s.radius_sq, 1.0f);
  // A count of zero gives a zero sphere at the origin, even with a null pointer.
  Sphere none = bounding_sphere(nullptr, 0);
  EXPECT_EQ(none.radius, 0.0f);
  EXPECT_EQ(none.centre, Vector3());

  std::mt19937 rng(17);
  std::normal_distribution<float> d(0, 3);
  for (int i = 0; i < 50; ++i) {
    Vector3 pts[64];
    uint32_t n = 1 + rng() % 64;
    // The cloud is flattened in y and moved 10 along z, so a sphere centred on the origin by
    // mistake would be far too large.
    for (uint32_t k = 0; k < n; ++k) pts[k] = Vector3(d(rng), d(rng) * 0.3f, d(rng) + 10);
    Sphere b = bounding_sphere(pts, n);
    EXPECT_NEAR(b.radius_sq, b.radius * b.radius, 1e-4f);
    float far = 0;
    for (uint32_t k = 0; k < n; ++k) far = std::max(far, (pts[k] - b.centre).length());
    // The relative part covers rounding on large spheres, the absolute part a single point, whose
    // radius is 0.
    EXPECT_LE(far, b.radius * (1 + 1e-5f) + 1e-5f);
    // Ritter's sphere is within a modest factor of the tight one; half the widest pair bounds it below.
    float widest = 0;
    for (uint32_t p = 0; p < n; ++p)
      for (uint32_t q = 0; q < n; ++q) widest = std::max(widest, (pts[p] - pts[q]).length());
    // A sphere around the widest pair needs at least half their distance as radius. The check
    // allows 1.5 times that, so it catches spheres that enclose everything but are far too big.
    EXPECT_LE(b.radius, widest * 0.5f * 1.5f + 1e-5f);
  }
}

} // namespace
