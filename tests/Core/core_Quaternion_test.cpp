/*
 * Checks quaternion and Euler-angle conversions against glm, against hand-worked values and by
 * round trips. Random rotations come from generators with fixed seeds, so a failure can be
 * repeated. Because q and -q describe one rotation, most comparisons of quaternions ignore the
 * sign; component checks are kept for cases where the sign is settled. The Euler tests rebuild or
 * invert products of single-axis matrices and treat the poles apart, since the angles are not
 * unique there.
 */
#include "Core/core_Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_ExpectNear.h"

namespace {

using support::expect_near;

// Equal as rotations: q and -q are the same turn.
void expect_same_rotation(const Quaternion& a, const Quaternion& b, float tol)
{
  // For unit inputs the absolute dot product is the cosine of half the angle between the two
  // rotations. It is flat near 1, so a tolerance of 1e-5 still admits about 0.009 radians.
  EXPECT_NEAR(std::fabs(a.dot(b)), 1.0f, tol) << a.x << " " << a.y << " " << a.z << " " << a.w << " vs " << b.x
                                              << " " << b.y << " " << b.z << " " << b.w;
}

// Four independent normal values, normalised, spread evenly over all rotations; uniform values
// would favour the corners of the cube.
Quaternion random_unit(std::mt19937& rng)
{
  std::normal_distribution<float> d(0, 1);
  return Quaternion(d(rng), d(rng), d(rng), d(rng)).normalized();
}

Matrix4 axis_rotation(const Vector3& axis, float angle)
{
  Matrix4 m;
  Quaternion::to_matrix44(Quaternion::from_axis_angle(axis.normalized(), angle), &m);
  return m;
}

TEST(Quaternion, FromMatrixBranches)
{
  Quaternion q;
  Quaternion::from_matrix44(Matrix4(), &q);
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_NEAR(q.w, 1.0f, 1e-6f);

  Matrix4 flip; // pi about X: diagonal 1, -1, -1
  // The 3x3 trace is now 1 - 1 - 1 = -1, so w = sqrt(1 + trace) / 2 = 0 and cannot serve as a
  // divisor. x has to come from the diagonal instead: sqrt(1 + 1 + 1 + 1) / 2 = 1.
  flip.m[5] = -1;
  flip.m[10] = -1;
  Quaternion::from_matrix44(flip, &q);
  EXPECT_NEAR(q.x, 1.0f, 1e-6f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 0.0f);

  // Near a half turn about X the branches meet without a sign jump: w follows m[2][1] - m[1][2]. About
  // other axes another component's branch may answer with -q, the same rotation.
  for (float deg : {179.0f, 179.9f, 179.99f, 179.999f}) {
    Matrix4 m = axis_rotation(Vector3(1, 0, 0), Mathf::deg2rad(deg));
    Quaternion::from_matrix44(m, &q);
    // w is the cosine of half the angle: at 179.999 degrees it is only about 8.7e-6, yet it must
    // stay positive.
    EXPECT_GT(q.w, 0.0f) << deg;
    EXPECT_NEAR(q.dot(Quaternion::from_axis_angle(Vector3(1, 0, 0), Mathf::deg2rad(deg))), 1.0f, 1e-5f) << deg;
    for (const Vector3& axis : {Vector3(0, 1, 0), Vector3(0, 0, 1), Vector3(1, 2, -3)}) {
      Quaternion::from_matrix44(axis_rotation(axis, Mathf::deg2rad(deg)), &q);
      expect_same_rotation(q, Quaternion::from_axis_angle(axis.normalized(), Mathf::deg2rad(deg)), 1e-5f);
    }
  }
  Matrix3 m3 = axis_rotation(Vector3(0, 1, 0), 0.7f).rotation();
  Quaternion q3;
  Quaternion::from_matrix33(m3, &q3);
  expect_same_rotation(q3, Quaternion::from_axis_angle(Vector3(0, 1, 0), 0.7f), 1e-6f);
}

TEST(Quaternion, MatrixRoundTripsAgainstGlm)
{
  std::mt19937 rng(21);
  for (int i = 0; i < 2000; ++i) {
    Quaternion q = random_unit(rng);
    Matrix3 m;
    Quaternion::to_matrix33(q, &m);
    // glm's constructor takes w first, and its matrices are indexed column first, hence g[c][r]
    // against m(r, c).
    glm::mat3 g = glm::mat3_cast(glm::quat(q.w, q.x, q.y, q.z));
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(m(r, c), g[c][r], 1e-5f);
    Matrix4 m4;
    // The translation is filled beforehand to show that to_matrix44 overwrites the whole matrix,
    // not just its rotation part.
    m4.set_translation(Vector3(4, 4, 4));
    Quaternion::to_matrix44(q, &m4);
    EXPECT_EQ(m4.translation(), Vector3());
    EXPECT_EQ(m4.m[15], 1.0f);
    Quaternion back;
    Quaternion::from_matrix44(m4, &back);
    expect_same_rotation(back, q, 2e-5f);
    EXPECT_NEAR(back.length(), 1.0f, 1e-4f);
  }
  // A zero quaternion stays unnormalised and gives ones on the diagonal.
  Matrix3 z;
  Quaternion::to_matrix33(Quaternion(0, 0, 0, 0), &z);
  EXPECT_EQ(z(0, 0), 1.0f);
  EXPECT_EQ(z(1, 1), 1.0f);
  EXPECT_EQ(z(0, 1), 0.0f);
}

TEST(Quaternion, RotateVectorIsRightHanded)
{
  Vector3 out;
  // The axis has length 2, so the result is right only if rotate_vector normalises it. A
  // right-handed quarter turn about +Y takes +X to -Z.
  Quaternion::rotate_vector(Vector3(1, 0, 0), Vector3(0, 2, 0), Mathf::deg2rad(90), &out);
  expect_near(out, Vector3(0, 0, -1), 1e-6f);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-3, 3);
  for (int i = 0; i < 500; ++i) {
    Vector3 v(d(rng), d(rng), d(rng)), axis(d(rng), d(rng), d(rng));
    float angle = d(rng);
    Quaternion::rotate_vector(v, axis, angle, &out);
    glm::vec3 g = glm::angleAxis(angle, glm::normalize(glm::vec3(axis.x, axis.y, axis.z))) * glm::vec3(v.x, v.y, v.z);
    expect_near(out, Vector3(g.x, g.y, g.z), 1e-4f);
  }
  support::AssertProbe probe;
  // A zero axis has no direction to normalise, so this must trip the length assertion. The null
  // outputs that follow must each be reported and not written to.
  Quaternion::rotate_vector(Vector3(1, 0, 0), Vector3(), 1.0f, &out);
  EXPECT_TRUE(probe.reported("Mathf::abs(len) > 0.0f"));
  Quaternion::rotate_vector(Vector3(1, 0, 0), Vector3(0, 1, 0), 1.0f, nullptr);
  Quaternion::from_matrix44(Matrix4(), nullptr);
  Quaternion::to_matrix44(Quaternion(), nullptr);
  EXPECT_TRUE(probe.reported("v"));
  EXPECT_TRUE(probe.reported("q"));
  EXPECT_TRUE(probe.reported("m"));
}

TEST(Quaternion, ToEulerHeadingAttitudeBank)
{
  float a, h, b;
  Quaternion::to_euler(Quaternion(), &a, &h, &b);
  EXPECT_EQ(a, 0.0f);
  EXPECT_EQ(h, 0.0f);
  EXPECT_EQ(b, 0.0f);
  // A unit quaternion with xy + zw = 0.4995, past the pole threshold of 0.499.
  float x = std::sqrt(0.4995f), w = std::sqrt(0.001f);
  Quaternion q(x, x, 0, w);
  Quaternion::to_euler(q, &a, &h, &b);
  EXPECT_FLOAT_EQ(a, 1.570796f);
  EXPECT_EQ(b, 0.0f);
  // At the pole heading and bank turn about the same line, so only their combination is known.
  // Bank is set to 0 and heading takes the whole turn.
  EXPECT_NEAR(h, 2 * std::atan2(x, w), 1e-6f);
  Quaternion::to_euler(Quaternion(-x, x, 0, w), &a, &h, &b);
  EXPECT_FLOAT_EQ(a, -1.570796f);

  // Away from the poles the angles come back: q = heading(Y) * attitude(Z) * bank(X).
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> d(-1.4f, 1.4f);
  for (int i = 0; i < 1000; ++i) {
    // Heading and bank stay within 2.8, short of pi, so they cannot wrap round. Attitude stays
    // within 1.4, where sin(1.4) / 2 is about 0.493, below the pole threshold of 0.499.
    float hh = d(rng) * 2, aa = d(rng), bb = d(rng) * 2;
    Quaternion qq = Quaternion::from_axis_angle(Vector3(0, 1, 0), hh) * Quaternion::from_axis_angle(Vector3(0, 0, 1), aa) *
                    Quaternion::from_axis_angle(Vector3(1, 0, 0), bb);
    Quaternion::to_euler(qq, &a, &h, &b);
    EXPECT_NEAR(a, aa, 1e-3f);
    EXPECT_NEAR(h, hh, 1e-3f);
    EXPECT_NEAR(b, bb, 1e-3f);
  }
}

TEST(Euler, FromMatrixInvertsBothOrders)
{
  std::mt19937 rng(8);
  // The outer angles stay short of pi and the middle one short of pi / 2. Beyond that, a second
  // set of angles describes the same matrix and the direct comparison would fail.
  std::uniform_real_distribution<float> d(-3.1f, 3.1f), half(-1.5f, 1.5f);
  for (int i = 0; i < 2000; ++i) {
    float a = d(rng), b = half(rng), c = d(rng);
    // Static XYZ: X turns first, so M = Rz(c) Ry(b) Rx(a).
    Matrix4 m = Matrix4::rotation_z(c) * Matrix4::rotation_y(b) * Matrix4::rotation_x(a);
    EulerAngles e = euler_from_matrix(m, EulerXYZStatic);
    EXPECT_EQ(e.order, EulerXYZStatic);
    EXPECT_NEAR(e.a, a, 1e-3f);
    EXPECT_NEAR(e.b, b, 1e-3f);
    EXPECT_NEAR(e.c, c, 1e-3f);
    // Static YXZ: M = Rz(c) Rx(b) Ry(a).
    Matrix4 n = Matrix4::rotation_z(c) * Matrix4::rotation_x(b) * Matrix4::rotation_y(a);
    EulerAngles f = euler_from_matrix(n, EulerYXZStatic);
    EXPECT_NEAR(f.a, a, 1e-3f);
    EXPECT_NEAR(f.b, b, 1e-3f);
    EXPECT_NEAR(f.c, c, 1e-3f);
  }
  // Gimbal lock: the middle angle at 90 degrees puts everything into the first angle.
  Matrix4 lock = Matrix4::rotation_z(0.4f) * Matrix4::rotation_y(Mathf::deg2rad(90)) * Matrix4::rotation_x(0.0f);
  EulerAngles e = euler_from_matrix(lock, EulerXYZStatic);
  EXPECT_EQ(e.c, 0.0f);
  // The 0.4 put in about Z comes back in the first angle, so the angles cannot be compared with
  // the inputs. Only the matrix they rebuild can.
  Matrix4 rebuilt = Matrix4::rotation_z(e.c) * Matrix4::rotation_y(e.b) * Matrix4::rotation_x(e.a);
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(rebuilt.m[k], lock.m[k], 1e-3f);
}

TEST(Euler, DecomposeIgnoresScaleAndNegates)
{
  std::mt19937 rng(12);
  for (int i = 0; i < 200; ++i) {
    Matrix4 r;
    Quaternion::to_matrix44(random_unit(rng), &r);
    r.set_translation(Vector3(1, 2, 3));
    // The scale is multiplied on the right, so it stretches the columns of the rotation without
    // skewing them. Normalising each column removes it, which also holds for the uneven factors
    // further down.
    Matrix4 scaled = r * Matrix4::scale_matrix(Vector3(3, 3, 3));
    for (bool yxz : {false, true}) {
      Vector3 plain = decompose_matrix(r, yxz), big = decompose_matrix(scaled, yxz);
      expect_near(big, plain, 1e-4f);
      EulerAngles e = euler_from_matrix(r, yxz ? EulerYXZStatic : EulerXYZStatic);
      // decompose_matrix returns the negated angles of euler_from_matrix for the same order. The
      // translation set above must not affect them.
      expect_near(plain, Vector3(-e.a, -e.b, -e.c), 1e-5f);
    }
    Matrix4 uneven = r * Matrix4::scale_matrix(Vector3(0.5f, 2, 7));
    expect_near(decompose_matrix(uneven, false), decompose_matrix(r, false), 1e-4f);
  }
}

} // namespace

TEST(Quaternion, SlerpFollowsTheShorterArcAgainstGlm)
{
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    const Quaternion a = random_unit(rng), b = random_unit(rng);
    // Steps through 0, 0.1 and so on up to 1, both ends included.
    const float t = float(i % 11) / 10.0f;
    const Quaternion q = Quaternion::slerp(a, b, t);
    // glm's slerp also takes the shorter way round.
    const glm::quat g = glm::slerp(glm::quat(a.w, a.x, a.y, a.z), glm::quat(b.w, b.x, b.y, b.z), t);
    expect_same_rotation(q, Quaternion(g.x, g.y, g.z, g.w), 2e-5f);
    EXPECT_NEAR(q.length(), 1.0f, 1e-4f);
  }
}

TEST(Quaternion, SlerpEndsInputsAndClamp)
{
  const Quaternion a = Quaternion::from_axis_angle(Vector3{0, 1, 0}, 0.0f);
  const Quaternion b = Quaternion::from_axis_angle(Vector3{0, 1, 0}, 1.0f);
  // The result's turn about y, in radians.
  auto angle = [](const Quaternion& q) { return 2.0f * std::atan2(q.y, q.w); };
  // The full arc from a to b is 1 radian, so the expected turn equals t itself until clamping sets
  // in: 1.5 gives 1.0 and -0.5 gives 0.
  struct {
    float t, turn;
  } cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {-0.5f, 0.0f}, {1.5f, 1.0f},
               // Within the tolerance t passes unchanged and the arc runs on a little.
               {1.0005f, 1.0005f}, {-0.0005f, -0.0005f}};
  for (const auto& c : cases) EXPECT_NEAR(angle(Quaternion::slerp(a, b, c.t)), c.turn, 2e-5f) << "t " << c.t;

  // Unnormalised inputs are normalised; -b is the same turn and gives the same path.
  const Quaternion big(b.x * 3, b.y * 3, b.z * 3, b.w * 3), neg(-b.x, -b.y, -b.z, -b.w);
  EXPECT_NEAR(angle(Quaternion::slerp(a, big, 0.5f)), 0.5f, 2e-5f);
  EXPECT_NEAR(angle(Quaternion::slerp(a, neg, 0.5f)), 0.5f, 2e-5f);
  // Equal inputs blend linearly: no 0/0.
  const Quaternion same = Quaternion::slerp(b, b, 0.3f);
  EXPECT_TRUE(std::isfinite(same.w));
  expect_same_rotation(same, b, 1e-6f);
}
