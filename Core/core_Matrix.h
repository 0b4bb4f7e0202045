#pragma once
// 3x3 and 4x4 float matrices, stored row-major and acting on column vectors: element (r, c) at r*N + c,
// the basis vectors in the first three columns, the translation in the fourth, A x B applies B first.
#include "Core/core_Vector.h"

struct Matrix3 {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  float& operator()(int r, int c) { return m[r * 3 + c]; }
  float operator()(int r, int c) const { return m[r * 3 + c]; }

  void set_identity() { *this = Matrix3(); }
  Vector3 column(int c) const { return {m[c], m[3 + c], m[6 + c]}; }
  void set_column(int c, const Vector3& v)
  {
    m[c] = v.x;
    m[3 + c] = v.y;
    m[6 + c] = v.z;
  }

  Vector3 operator*(const Vector3& v) const
  {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
  }
  Matrix3 operator*(const Matrix3& b) const;
  // Pre-multiplication in place: this = a x this.
  Matrix3& operator*=(const Matrix3& a);

  Matrix3 transposed() const;
  float determinant() const;
  // False (and the identity) for a singular matrix.
  bool invert(Matrix3* out) const;

private:
  bool is_singular(float* det) const;
};

struct Matrix4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& operator()(int r, int c) { return m[r * 4 + c]; }
  float operator()(int r, int c) const { return m[r * 4 + c]; }

  void set_identity() { *this = Matrix4(); }
  Vector3 column(int c) const { return {m[c], m[4 + c], m[8 + c]}; }
  void set_column(int c, const Vector3& v)
  {
    m[c] = v.x;
    m[4 + c] = v.y;
    m[8 + c] = v.z;
  }
  Vector3 translation() const { return column(3); }
  void set_translation(const Vector3& t) { set_column(3, t); }
  Matrix3 rotation() const;
  void set_rotation(const Matrix3& r);

  // out = a x b. Formed in a temporary, so out may be a, b or both.
  static void mul(Matrix4& out, const Matrix4& a, const Matrix4& b);
  // m = a x m.
  static void premultiply(Matrix4& m, const Matrix4& a);
  Matrix4 operator*(const Matrix4& b) const
  {
    Matrix4 r;
    mul(r, *this, b);
    return r;
  }

  Vector3 transform_point(const Vector3& p) const
  {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
  }
  Vector3 transform_vector(const Vector3& v) const
  {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
            m[8] * v.x + m[9] * v.y + m[10] * v.z};
  }

  Matrix4 transposed() const;
  float determinant() const;
  // General inverse; false (and out untouched) for a singular matrix.
  bool invert(Matrix4* out) const;
  // Inverse of a rotation plus translation, by transposing the rotation.
  Matrix4 inverse_rigid() const;

  static Matrix4 translation_matrix(const Vector3& t);
  static Matrix4 scale_matrix(const Vector3& s);
  // Right-handed turns about the principal axes.
  static Matrix4 rotation_x(float angle);
  static Matrix4 rotation_y(float angle);
  static Matrix4 rotation_z(float angle);

private:
  bool is_singular(float* det) const;
};

// A rotation whose Z column points along dir, X = up x dir, Y = dir x X.
void make_basis(Matrix4* out, const Vector3& dir, const Vector3& up);
// make_basis with up (0, 1, 0), or (0, 1, 1) for a vertical dir.
void make_basis_from_dir(Matrix4* out, const Vector3& dir);
// Rotation by shortest-arc slerp (t clamped with a 0.001 margin), translation lerped with t as given.
void interpolate_xform(const Matrix4& a, const Matrix4& b, float t, Matrix4* out);
// Rebuilds m's rotation so that it keeps the reference's column `axis` and follows m otherwise.
void constrain_rotation(int axis, const Matrix4& reference, Matrix4* m);
