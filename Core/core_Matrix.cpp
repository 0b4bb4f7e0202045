/*
 * Implements 3x3 and 4x4 matrix arithmetic, inversion, and the building and blending of
 * orientations. Elements are stored row by row and vectors are columns, so in a * b the right
 * factor acts first and the axes of a basis are its columns. General inversion divides cofactors
 * by the determinant and refuses a near-zero one, while the rigid inverse gets by with a
 * transpose. The basis functions build axes from cross products, so the order of the operands
 * decides the handedness.
 */
#include "Core/core_Matrix.h"

#include <cmath>

#include "Core/core_Quaternion.h"

// Element (i, j) is row i of this matrix times column j of b. The result is a separate object, so
// a matrix may be multiplied by itself.
Matrix3 Matrix3::operator*(const Matrix3& b) const
{
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r.m[i * 3 + j] = m[i * 3] * b.m[j] + m[i * 3 + 1] * b.m[3 + j] + m[i * 3 + 2] * b.m[6 + j];
  return r;
}

// Multiplies from the left, unlike the usual meaning of the operator: after m *= a, m holds a * m,
// which applies the old m first and then a.
Matrix3& Matrix3::operator*=(const Matrix3& a)
{
  *this = a * *this;
  return *this;
}

Matrix3 Matrix3::transposed() const
{
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = m[j * 3 + i];
  return r;
}

// Expands along the first row.
float Matrix3::determinant() const
{
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

namespace {

bool singular_det(float det) { return Mathf::abs(det) < Mathf::Epsilon * Mathf::Epsilon; }

} // namespace

// Stores the determinant in det whatever the answer, so the caller need not compute it again.
bool Matrix3::is_singular(float* det) const
{
  *det = determinant();
  return singular_det(*det);
}

bool Matrix3::invert(Matrix3* out) const
{
  float det;
  if (is_singular(&det)) {
    // Asked again only to report the check in its own words; a good matrix pays for one determinant.
    TASSERT(!is_singular(&det));
    // On failure the output becomes identity, whereas the 4x4 version leaves its output alone.
    out->set_identity();
    return false;
  }
  float inv = 1.0f / det;
  // The transposed cofactors are gathered in a local, so out may be this matrix itself.
  Matrix3 r;
  r.m[0] = (m[4] * m[8] - m[5] * m[7]) * inv;
  r.m[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
  r.m[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
  r.m[3] = (m[5] * m[6] - m[3] * m[8]) * inv;
  r.m[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
  r.m[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
  r.m[6] = (m[3] * m[7] - m[4] * m[6]) * inv;
  r.m[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
  r.m[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
  *out = r;
  return true;
}

// Takes the upper left 3x3 block as it stands, so any scale in it comes along. Element (1, 2) is
// index 6 in the 4x4 matrix and 5 in the 3x3 one.
Matrix3 Matrix4::rotation() const
{
  Matrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i * 3 + j] = m[i * 4 + j];
  return r;
}

// Overwrites just the upper left block; the translation column and the bottom row keep their
// values.
void Matrix4::set_rotation(const Matrix3& r)
{
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i * 4 + j] = r.m[i * 3 + j];
}

void Matrix4::mul(Matrix4& out, const Matrix4& a, const Matrix4& b)
{
  // The product is built in a temporary so that out may be a or b; premultiply depends on this.
  float t[16];
  for (int i = 0; i < 4; ++i) {
    const float* ar = a.m + i * 4;
    for (int j = 0; j < 4; ++j) t[i * 4 + j] = ar[0] * b.m[j] + ar[1] * b.m[4 + j] + ar[2] * b.m[8 + j] + ar[3] * b.m[12 + j];
  }
  for (int i = 0; i < 16; ++i) out.m[i] = t[i];
}

void Matrix4::premultiply(Matrix4& m, const Matrix4& a) { mul(m, a, m); }

Matrix4 Matrix4::transposed() const
{
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i * 4 + j] = m[j * 4 + i];
  return r;
}

namespace {

// Cofactors of the 4x4 matrix; det = row 0 . first column of the result (before division).
void adjugate(const float* a, float* inv)
{
  // The results are already transposed, so dividing by the determinant gives the inverse directly.
  // For a scale of (2, 3, 4), inv[0] is 3 * 4 * 1 = 12, the determinant is 2 * 12 = 24 and the
  // inverse starts with 12 / 24 = 0.5.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
}

// Reuses cofactors already formed, so invert gets the determinant for four more products.
float determinant_of(const float* a, const float* adj)
{
  return a[0] * adj[0] + a[1] * adj[4] + a[2] * adj[8] + a[3] * adj[12];
}

} // namespace

float Matrix4::determinant() const
{
  float inv[16];
  adjugate(m, inv);
  return determinant_of(m, inv);
}

bool Matrix4::is_singular(float* det) const
{
  *det = determinant();
  return singular_det(*det);
}

bool Matrix4::invert(Matrix4* out) const
{
  float inv[16];
  adjugate(m, inv);
  float det = determinant_of(m, inv);
  if (singular_det(det)) {
    // is_singular forms the cofactors again, so it runs only to report the failure.
    TASSERT(!is_singular( &det ));
    // Here out has not been written, so the caller must look at the result before using it.
    return false;
  }
  float r = 1.0f / det;
  // The cofactors sit in a local array, so a matrix can be inverted into itself.
  for (int i = 0; i < 16; ++i) out->m[i] = inv[i] * r;
  return true;
}

// Valid only for a rotation with a translation: the transpose then undoes the rotation, and the
// new translation is the old one turned back and negated. A quarter turn about z with translation
// (1, 0, 0) gives (0, 1, 0). With scale in the matrix the result is not its inverse.
Matrix4 Matrix4::inverse_rigid() const
{
  Matrix4 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[i * 4 + j] = m[j * 4 + i];
  Vector3 t = translation();
  r.set_translation(-Vector3(r.m[0] * t.x + r.m[1] * t.y + r.m[2] * t.z, r.m[4] * t.x + r.m[5] * t.y + r.m[6] * t.z,
                             r.m[8] * t.x + r.m[9] * t.y + r.m[10] * t.z));
  return r;
}

Matrix4 Matrix4::translation_matrix(const Vector3& t)
{
  Matrix4 r;
  r.set_translation(t);
  return r;
}

Matrix4 Matrix4::scale_matrix(const Vector3& s)
{
  Matrix4 r;
  r.m[0] = s.x;
  r.m[5] = s.y;
  r.m[10] = s.z;
  return r;
}

// The angle is in radians, and a positive quarter turn takes y to z. Only four elements are
// written, so the default constructor has to supply the identity for the others.
Matrix4 Matrix4::rotation_x(float a)
{
  Matrix4 r;
  float c = std::cos(a), s = std::sin(a);
  r.m[5] = c;
  r.m[6] = -s;
  r.m[9] = s;
  r.m[10] = c;
  return r;
}

// A positive quarter turn takes z to x, which is why the minus sign sits below the diagonal here
// and above it in the other two.
Matrix4 Matrix4::rotation_y(float a)
{
  Matrix4 r;
  float c = std::cos(a), s = std::sin(a);
  r.m[0] = c;
  r.m[2] = s;
  r.m[8] = -s;
  r.m[10] = c;
  return r;
}

// A positive quarter turn takes x to y.
Matrix4 Matrix4::rotation_z(float a)
{
  Matrix4 r;
  float c = std::cos(a), s = std::sin(a);
  r.m[0] = c;
  r.m[1] = -s;
  r.m[4] = s;
  r.m[5] = c;
  return r;
}

// Column 2 follows dir exactly, while up only steers the roll and is replaced by the perpendicular
// y. With dir (0, 0, 1) and up (0, 1, 0) the result is the identity. The two must not be parallel,
// or x has no length and hence no direction.
void make_basis(Matrix4* out, const Vector3& dir, const Vector3& up)
{
  Vector3 x = up.cross(dir);
  Vector3 y = dir.cross(x);
  out->set_column(0, x.normalized());
  out->set_column(1, y.normalized());
  out->set_column(2, dir.normalized());
  out->m[3] = out->m[7] = out->m[11] = 0.0f;
  out->m[12] = out->m[13] = out->m[14] = 0.0f;
  out->m[15] = 1.0f;
}

void make_basis_from_dir(Matrix4* out, const Vector3& dir)
{
  // An up of (0, 1, 0) would be parallel to a vertical dir, so it is tilted to (0, 1, 1). For dir
  // (0, 1, 0) that yields x = (-1, 0, 0) and y = (0, 0, 1).
  bool vertical = Mathf::abs(dir.x) < Mathf::Epsilon && Mathf::abs(dir.z) < Mathf::Epsilon;
  make_basis(out, dir, vertical ? Vector3(0, 1, 1) : Vector3(0, 1, 0));
}

// Rotation is blended by slerp and translation along a straight line: from x = 0 to x = 8, a t of
// 0.25 gives 2. This function does not clamp t.
void interpolate_xform(const Matrix4& a, const Matrix4& b, float t, Matrix4* out)
{
  Quaternion q0, q1;
  Quaternion::from_matrix44(a, &q0);
  Quaternion::from_matrix44(b, &q1);
  const Quaternion q = Quaternion::slerp(q0, q1, t);
  // Both translations are copied before out is written, so out may be a or b.
  Vector3 ta = a.translation(), tb = b.translation();
  Quaternion::to_matrix44(q, out);
  out->set_translation(ta + (tb - ta) * t);
}

// Replaces one axis of m with that of the reference and keeps as much of m's turn about it as
// possible. The reference columns must be perpendicular unit vectors for the projections to hold,
// and axis must be 0, 1 or 2.
void constrain_rotation(int axis, const Matrix4& reference, Matrix4* m)
{
  Vector3 rx = reference.column(0), ry = reference.column(1), rz = reference.column(2);
  // Local copies, so writing the columns at the end cannot disturb the inputs.
  Vector3 mx = m->column(0), mz = m->column(2);
  Vector3 x, y, z;
  switch (axis) {
  case 0: {
    x = rx;
    // Projects m's z axis onto the plane across the fixed axis. If it lies along that axis, p is
    // zero and gives no direction.
    Vector3 p = ry * mz.dot(ry) + rz * mz.dot(rz);
    y = p.cross(x);
    z = x.cross(y);
    break;
  }
  case 1: {
    y = ry;
    // With an identity reference and m's z at (0.6, 0.8, 0), p is (0.6, 0, 0), x becomes (0, 0,
    // -0.6) and z (0.6, 0, 0), which normalizes to (1, 0, 0).
    Vector3 p = rx * mz.dot(rx) + rz * mz.dot(rz);
    x = y.cross(p);
    z = x.cross(y);
    break;
  }
  case 2: {
    z = rz;
    // Here z is the fixed axis, so m's x axis supplies the turn instead.
    Vector3 p = rx * mx.dot(rx) + ry * mx.dot(ry);
    y = z.cross(p);
    x = y.cross(z);
    break;
  }
  default: break;
  }
  m->set_column(0, x.normalized());
  m->set_column(1, y.normalized());
  m->set_column(2, z.normalized());
}
