/*
 * Converts rotations between quaternions, matrices, axis-angle pairs and Euler angles, and blends
 * two of them. Both matrix sizes share two templates that touch just the 3x3 part, so the 4x4
 * writer fills in the rest itself. Matrices act on column vectors. The Euler extraction works from
 * a matrix and an order code; decompose_matrix feeds it a copy with the scale taken out.
 */
#include "Core/core_Quaternion.h"

#include <cmath>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

// The processor's reciprocal estimate with one Newton step, as the stored rotations were normalised.
float fast_reciprocal(float v)
{
#if defined(__SSE__) || defined(__x86_64__)
  float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(v)));
#else
  float r = 1.0f / v;
#endif
  // The step squares the relative error: for v = 2 and an estimate of 0.49 it gives 0.98 - 0.4802
  // = 0.4998.
  return 2.0f * r - v * r * r;
}

// The 3x3 part as m(r, c), whichever matrix holds it.
template <class M>
void from_rotation(const M& m, Quaternion* q)
{
  TASSERT(q);
  if (!q) return;
  float x, y, z, w;
  float t = 1.0f + m(0, 0) + m(1, 1) + m(2, 2);
  // t is 4w^2, so s is 4w, and a difference of mirrored elements such as 4wx over s gives a
  // component. Near a half turn w vanishes, and the other branches divide by the largest component
  // instead: diag(1, -1, -1) gives t = 0, then s = 4 and x = 1.
  if (t >= Mathf::Epsilon) {
    float s = 2.0f * Mathf::sqrt(t);
    w = s / 4.0f;
    x = (m(2, 1) - m(1, 2)) / s;
    y = (m(0, 2) - m(2, 0)) / s;
    z = (m(1, 0) - m(0, 1)) / s;
  } else if (m(0, 0) > m(1, 1) && m(0, 0) > m(2, 2)) {
    float s = 2.0f * Mathf::sqrt(1.0f + m(0, 0) - m(1, 1) - m(2, 2));
    x = s / 4.0f;
    y = (m(0, 1) + m(1, 0)) / s;
    z = (m(0, 2) + m(2, 0)) / s;
    w = (m(2, 1) - m(1, 2)) / s;
  } else if (m(1, 1) > m(2, 2)) {
    float s = 2.0f * Mathf::sqrt(1.0f - m(0, 0) + m(1, 1) - m(2, 2));
    y = s / 4.0f;
    x = (m(0, 1) + m(1, 0)) / s;
    z = (m(1, 2) + m(2, 1)) / s;
    w = (m(0, 2) - m(2, 0)) / s;
  } else {
    float s = 2.0f * Mathf::sqrt(1.0f - m(0, 0) - m(1, 1) + m(2, 2));
    z = s / 4.0f;
    x = (m(0, 2) + m(2, 0)) / s;
    y = (m(1, 2) + m(2, 1)) / s;
    w = (m(1, 0) - m(0, 1)) / s;
  }
  float len = Mathf::sqrt(x * x + y * y + z * z + w * w);
  if (len > Mathf::Epsilon) {
    float r = fast_reciprocal(len);
    x *= r;
    y *= r;
    z *= r;
    w *= r;
  }
  *q = Quaternion(x, y, z, w);
}

template <class M>
void to_rotation(const Quaternion& in, M& m)
{
  // The formulas hold for unit length only. A quarter turn about Z has zz = wz = 0.5, so m(0, 0) =
  // 0, m(0, 1) = -1 and m(1, 0) = 1.
  Quaternion q = in.normalized();
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  m(0, 0) = 1.0f - 2.0f * (yy + zz);
  m(0, 1) = 2.0f * (xy - wz);
  m(0, 2) = 2.0f * (xz + wy);
  m(1, 0) = 2.0f * (xy + wz);
  m(1, 1) = 1.0f - 2.0f * (xx + zz);
  m(1, 2) = 2.0f * (yz - wx);
  m(2, 0) = 2.0f * (xz - wy);
  m(2, 1) = 2.0f * (yz + wx);
  m(2, 2) = 1.0f - 2.0f * (xx + yy);
}

} // namespace

Quaternion Quaternion::from_axis_angle(const Vector3& n, float angle)
{
  float s = std::sin(angle * 0.5f);
  return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

void Quaternion::rotate_vector(const Vector3& in, const Vector3& axis, float angle, Vector3* v)
{
  TASSERT(v);
  if (!v) return;
  Quaternion q = from_axis_angle(axis.normalized_strict(), angle);
  // The conjugate undoes q only because q has unit length; (1, 0, 0) turned a quarter about Z
  // becomes (0, 1, 0).
  Quaternion r = q * Quaternion(in.x, in.y, in.z, 0.0f) * q.conjugate();
  *v = Vector3(r.x, r.y, r.z);
}

void Quaternion::from_matrix44(const Matrix4& m, Quaternion* q) { from_rotation(m, q); }
void Quaternion::from_matrix33(const Matrix3& m, Quaternion* q) { from_rotation(m, q); }

void Quaternion::to_matrix33(const Quaternion& q, Matrix3* m)
{
  TASSERT(m);
  if (m) to_rotation(q, *m);
}

void Quaternion::to_matrix44(const Quaternion& q, Matrix4* m)
{
  TASSERT(m);
  if (!m) return;
  to_rotation(q, *m);
  m->m[3] = m->m[7] = m->m[11] = 0.0f;
  m->m[12] = m->m[13] = m->m[14] = 0.0f;
  m->m[15] = 1.0f;
}

void Quaternion::to_euler(const Quaternion& q, float* attitude, float* heading, float* bank)
{
  float x = q.x, y = q.y, z = q.z, w = q.w;
  float test = x * y + z * w;
  float unit = x * x + y * y + z * z + w * w;
  float h, a, b;
  // With the attitude close to a quarter turn, heading and bank turn about the same axis, so the
  // heading takes the whole turn.
  if (test > 0.499f * unit) {
    h = 2.0f * std::atan2(x, w);
    a = 1.570796f;
    b = 0.0f;
  } else if (test < -0.499f * unit) {
    h = -2.0f * std::atan2(x, w);
    a = -1.570796f;
    b = 0.0f;
  } else {
    h = std::atan2(2.0f * y * w - 2.0f * x * z, x * x - y * y - z * z + w * w);
    a = std::asin(2.0f * test / unit);
    b = std::atan2(2.0f * x * w - 2.0f * y * z, -x * x + y * y - z * z + w * w);
  }
  *attitude = a;
  *heading = h;
  *bank = b;
}

EulerAngles euler_from_matrix(const Matrix4& m, int order)
{
  static const int safe[4] = {0, 1, 2, 0};
  static const int next[4] = {1, 2, 0, 1};
  int frame = order & 1, repetition = (order >> 1) & 1, parity = (order >> 2) & 1;
  // Code 3 falls back to X, and next has a fourth entry because i + parity can reach 3. Order 12
  // gives parity 1 and i = 1, hence j = 0 and k = 2: Y, X, Z.
  int i = safe[(order >> 3) & 3];
  int j = next[i + parity];
  int k = next[i + 1 - parity];
  auto M = [&](int r, int c) { return m(r, c); };
  EulerAngles e;
  e.order = order;
  // 16 x 0.00001: the published constant, well above the float epsilon.
  const float threshold = 0.00016f;
  if (repetition) {
    float sy = std::sqrt(M(i, j) * M(i, j) + M(i, k) * M(i, k));
    if (sy > threshold) {
      e.a = std::atan2(M(i, j), M(i, k));
      e.b = std::atan2(sy, M(i, i));
      e.c = std::atan2(M(j, i), -M(k, i));
    } else {
      e.a = std::atan2(-M(j, k), M(j, j));
      e.b = std::atan2(sy, M(i, i));
      e.c = 0.0f;
    }
  } else {
    float cy = std::sqrt(M(i, i) * M(i, i) + M(j, i) * M(j, i));
    // cy is the size of the middle angle's cosine. Near zero the elements behind the first and
    // last angles vanish together, so the first carries both turns.
    if (cy > threshold) {
      e.a = std::atan2(M(k, j), M(k, k));
      e.b = std::atan2(-M(k, i), cy);
      e.c = std::atan2(M(j, i), M(i, i));
    } else {
      e.a = std::atan2(-M(j, k), M(j, j));
      e.b = std::atan2(-M(k, i), cy);
      e.c = 0.0f;
    }
  }
  if (parity) {
    e.a = -e.a;
    e.b = -e.b;
    e.c = -e.c;
  }
  if (frame) {
    float t = e.a;
    e.a = e.c;
    e.c = t;
  }
  return e;
}

Vector3 decompose_matrix(const Matrix4& m, bool yxz)
{
  Matrix4 c = m;
  for (int col = 0; col < 3; ++col) {
    Vector3 v = c.column(col);
    if (v.length() > Mathf::Epsilon) c.set_column(col, v / v.length());
  }
  EulerAngles e = euler_from_matrix(c, yxz ? EulerYXZStatic : EulerXYZStatic);
  // The angles stay in sequence order: with yxz the first component is the turn about Y, not X.
  return {-e.a, -e.b, -e.c};
}

Quaternion Quaternion::slerp(const Quaternion& a_in, const Quaternion& b_in, float t)
{
  const Quaternion a = a_in.normalized();
  Quaternion b = b_in.normalized();
  t = Mathf::clamp_tol(t, 0.0f, 1.0f);
  float d = a.dot(b);
  // b and -b are the same rotation; a non-negative dot product picks the shorter way round.
  if (d < 0.0f) {
    b = Quaternion(-b.x, -b.y, -b.z, -b.w);
    d = -d;
  }
  float wa = 1.0f - t, wb = t;
  // Nearly equal inputs keep the linear weights, as sin(theta) would be a divisor close to zero.
  // At d = 0 and t = 0.5 both weights are 0.7071.
  if (1.0f - d > Mathf::Epsilon) {
    float theta = d <= -1.0f ? 3.141592f : d >= 1.0f ? 0.0f : std::acos(d);
    if (theta < Mathf::Epsilon) theta = Mathf::Epsilon;
    const float s = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / s;
    wb = std::sin(t * theta) / s;
  }
  return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}
