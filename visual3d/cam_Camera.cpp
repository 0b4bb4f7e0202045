/*
 * Keeps a viewpoint as a position and three axes and derives view matrix, projections and frustum
 * from it on demand. Changes to position or axes end in moved(), changes to the lens in
 * lens_changed(); these only clear valid flags, and the getters rebuild what is stale on the next
 * call. The frustum depends on both groups, so either call clears it. Code that writes the public
 * fields directly must clear the matching flags itself. Setters that can reject their input do so
 * before the first store, so a refused call leaves the camera unchanged.
 */
#include "visual3d/cam_Camera.h"

#include <cmath>

#include "Core/core_Core.h"
#include "Core/core_HandleTable.h"
#include "Core/dbg_Assert.h"

namespace {

constexpr float CameraNearlyZero = 1e-6f;
constexpr float CameraDefaultHorzFov = 1.4835296f; // 85 degrees

// Writes w and h even when it returns false. The lower bound of 1 matters to the callers, which
// divide by the width.
bool camera_window_size(int* w, int* h)
{
  Core::instance().window_size(1, w, h);
  return *w >= 1 && *w <= 19999 && *h >= 1 && *h <= 19999;
}

// Compares per axis, not by distance; look_at also uses it to compare unit directions.
bool camera_same_point(const Vector3& a, const Vector3& b)
{
  return Mathf::abs(a.x - b.x) < CameraNearlyZero && Mathf::abs(a.y - b.y) < CameraNearlyZero &&
         Mathf::abs(a.z - b.z) < CameraNearlyZero;
}

// False (after the report) for a vector with no direction.
bool camera_unit(const Vector3& v, Vector3* out)
{
  float len = v.length();
  // Written as a negated comparison so that a NaN length is rejected along with zero.
  if (!(Mathf::abs(len) > 0.0f)) {
    TASSERT(Mathf::abs(len) > 0.0f);
    return false;
  }
  *out = v / len;
  return true;
}

// A vector too short to divide by is returned as it is, without a report.
Vector3 camera_normalized_if_long(const Vector3& v)
{
  float len = v.length();
  return len > CameraNearlyZero ? v / len : v;
}

} // namespace

namespace cam {

Camera::Camera()
{
  _handle = HandleTable::global().add(this, HandleKind);
  int w = 0, h = 0;
  // Without a usable window both angles keep their defaults from the class. With one, the vertical
  // angle follows the aspect ratio: 85 degrees across 1600x900 gives about 54.5 degrees.
  if (camera_window_size(&w, &h)) {
    _horz_fov = CameraDefaultHorzFov;
    _vert_fov = 2.0f * std::atan(std::tan(CameraDefaultHorzFov * 0.5f) * float(h) / float(w));
  }
}

Camera::~Camera()
{
  if (_handle) HandleTable::global().remove(_handle);
}

// Movement leaves the projections valid, since they depend only on the lens.
void Camera::set_position(const Vector3& p)
{
  _pos = p;
  moved();
}

void Camera::move_forward(float d)
{
  _pos += _dir * d;
  moved();
}

void Camera::move_right(float d)
{
  _pos += _right * d;
  moved();
}

void Camera::move_up(float d)
{
  _pos += _up * d;
  moved();
}

// Rotates two axes about the third by a radians with Rodrigues' formula. Both results are checked
// before either is stored, so the pair stays consistent. For a default camera, yaw by a quarter
// turn takes forward from +Z to +X, a positive pitch tips it towards -Y, and a positive roll lifts
// the right axis towards +Y.
void Camera::turn(const Vector3& axis, float a, Vector3* first, Vector3* second)
{
  Vector3 n = axis.normalized();
  float c = std::cos(a), s = std::sin(a);
  auto rodrigues = [&](const Vector3& v) { return v * c + n.cross(v) * s + n * (n.dot(v) * (1.0f - c)); };
  Vector3 f, g;
  if (!camera_unit(rodrigues(*first), &f) || !camera_unit(rodrigues(*second), &g)) return;
  *first = f;
  *second = g;
  moved();
}

void Camera::yaw(float a) { turn(_up, a, &_dir, &_right); }

void Camera::pitch(float a) { turn(_right, a, &_dir, &_up); }

void Camera::roll(float a) { turn(_dir, a, &_right, &_up); }

void Camera::look_at(const Vector3& target)
{
  if (camera_same_point(target, _pos)) {
    TASSERT_MSG(!camera_same_point(target, _pos), "pos != _pos");
    return;
  }
  Vector3 dir = (target - _pos).normalized();
  Vector3 up;
  // Looking straight up or down, the general formula below would give a zero vector, so a fixed up
  // is chosen; both choices yield +X as right. Otherwise up is world +Y minus its part along dir:
  // dir (0.6, 0.8, 0) gives (-0.48, 0.36, 0), normalized to (-0.8, 0.6, 0).
  if (camera_same_point(dir, Vector3{0.0f, 1.0f, 0.0f})) up = Vector3{0.0f, 0.0f, -1.0f};
  else if (camera_same_point(dir, Vector3{0.0f, -1.0f, 0.0f})) up = Vector3{0.0f, 0.0f, 1.0f};
  else up = Vector3{-dir.x * dir.y, 1.0f - dir.y * dir.y, -dir.y * dir.z}.normalized();
  Vector3 right = up.cross(dir);
  right = right.length() > CameraNearlyZero ? right.normalized() : Vector3{1.0f, 0.0f, 0.0f};
  _dir = dir;
  _up = up;
  _right = right;
  moved();
}

void Camera::look_at(const Vector3& up_hint, const Vector3& target)
{
  // Onto its own position there is no forward axis; the camera would lose all three.
  if (camera_same_point(target, _pos)) {
    TASSERT_MSG(!camera_same_point(target, _pos), "pos != _pos");
    return;
  }
  Vector3 dir = target - _pos;
  Vector3 right = up_hint.cross(dir);
  // Derived again from dir and right, because the hint need not be perpendicular to the view
  // direction. The order of both cross products sets the handedness.
  Vector3 up = dir.cross(right);
  _dir = camera_normalized_if_long(dir);
  _right = camera_normalized_if_long(right);
  _up = camera_normalized_if_long(up);
  moved();
}

// Each axis is normalized on its own but not made perpendicular to the others; that is up to the
// caller.
void Camera::set_axes(const Vector3& dir, const Vector3& up, const Vector3& right, const Vector3& pos)
{
  Vector3 d, u, r;
  if (!camera_unit(dir, &d) || !camera_unit(up, &u) || !camera_unit(right, &r)) return;
  _dir = d;
  _up = u;
  _right = r;
  _pos = pos;
  moved();
}

void Camera::set_orientation(const Quaternion& q, const Vector3& pos)
{
  Matrix3 m;
  Quaternion::to_matrix33(q, &m);
  _right = Vector3{m(0, 0), m(0, 1), m(0, 2)};
  _up = Vector3{m(1, 0), m(1, 1), m(1, 2)};
  _dir = Vector3{m(2, 0), m(2, 1), m(2, 2)};
  _pos = pos;
  moved();
}

// Controller::constrain converts the result back to a matrix and reads the axes from its columns,
// so the column order here must match.
Quaternion Camera::get_orientation() const
{
  Matrix3 m;
  m.set_column(0, _right);
  m.set_column(1, _up);
  m.set_column(2, _dir);
  Quaternion q;
  Quaternion::from_matrix33(m, &q);
  return q;
}

// Gives both angles the same value whatever the window's shape, unlike set_horz_fov.
void Camera::set_fov(float deg)
{
  _horz_fov = deg * DegToRad;
  _vert_fov = deg * DegToRad;
  lens_changed();
}

void Camera::set_horz_fov(float horz_fov_deg)
{
  if (!(horz_fov_deg > Mathf::Epsilon)) {
    TASSERT(horz_fov_deg > Mathf::Epsilon);
    return;
  }
  int w = 0, h = 0;
  if (!camera_window_size(&w, &h)) return;
  // Exactly 90 degrees is nudged off, as it always was.
  if (Mathf::abs(horz_fov_deg - 90.0f) < CameraNearlyZero) horz_fov_deg += 0.001f;
  _horz_fov = horz_fov_deg * DegToRad;
  _vert_fov = 2.0f * std::atan(std::tan(_horz_fov * 0.5f) * float(h) / float(w));
  lens_changed();
}

void Camera::set_clip_planes(float near_dist, float far_dist)
{
  _near = near_dist;
  _far = far_dist;
  lens_changed();
}

const Matrix4& Camera::get_view()
{
  if (!_view_valid) {
    Matrix4& v = _view;
    v.set_identity();
    const Vector3* rows[3] = {&_right, &_up, &_dir};
    for (int r = 0; r < 3; ++r) {
      v(r, 0) = rows[r]->x;
      v(r, 1) = rows[r]->y;
      v(r, 2) = rows[r]->z;
      // Moves the camera to the origin: with default axes and position (0, 0, -5), row 2 gets 5,
      // so the world origin lands at view depth 5.
      v(r, 3) = -rows[r]->dot(_pos);
    }
    _view_valid = 1;
  }
  return _view;
}

// The fields of view are left alone, so switching back to perspective restores them.
void Camera::set_orthographic(bool on, float width, float height)
{
  _ortho = on ? 1 : 0;
  _ortho_width = width;
  _ortho_height = height;
  lens_changed();
}

void Camera::build_projection(Matrix4* out) const
{
  if (_ortho) {
    TASSERT_MSG(std::fabs(_ortho_width) > 1e-6f, "Mathf::abs(w)> 1e-6f");
    TASSERT_MSG(std::fabs(_ortho_height) > 1e-6f, "Mathf::abs(h)> 1e-6f");
    TASSERT_MSG(std::fabs(_far - _near) > 1e-6f, "Mathf::abs(fp-np) > 1e-6f");
    Matrix4& p = *out;
    for (float& e : p.m) e = 0.0f;
    p(0, 0) = 2.0f / _ortho_width;
    p(1, 1) = 2.0f / _ortho_height;
    // Depth is linear here: with near 1 and far 5 the terms are 0.25 and -0.25, taking 1 to 0 and
    // 5 to 1.
    p(2, 2) = 1.0f / (_far - _near);
    p(2, 3) = _near / (_near - _far);
    p(3, 3) = 1.0f;
    return;
  }
  auto cot_half = [](float fov) {
    float s = std::sin(fov * 0.5f);
    // Keeps the division finite for an angle near zero; the range below is clamped for the same
    // reason.
    if (s <= CameraNearlyZero) s = CameraNearlyZero;
    return std::cos(fov * 0.5f) / s;
  };
  float range = _far - _near;
  if (range <= CameraNearlyZero) range = CameraNearlyZero;
  float q = _far / range;
  Matrix4& p = *out;
  for (float& e : p.m) e = 0.0f;
  p(0, 0) = cot_half(_horz_fov);
  p(1, 1) = cot_half(_vert_fov);
  p(2, 2) = q;
  p(2, 3) = -_near * q;
  // Copies view depth into w for the perspective divide. With near 1 and far 5, q is 1.25: depth 1
  // gives 0/1 and depth 5 gives 5/5.
  p(3, 2) = 1.0f;
}

const Matrix4& Camera::projection()
{
  if (!_proj_valid) {
    build_projection(&_proj);
    _proj_valid = 1;
  }
  return _proj;
}

const Matrix4& Camera::reversed_projection()
{
  if (!_proj_rev_valid) {
    build_projection(&_proj);
    // R maps clip depth z to w - z.
    Matrix4 r;
    r(2, 2) = -1.0f;
    r(2, 3) = 1.0f;
    Matrix4::mul(_proj_rev, r, _proj);
    _proj_rev_valid = 1;
  }
  return _proj_rev;
}

const Frustum& Camera::frustum()
{
  if (!_frustum_valid) {
    if (_ortho) _frustum.set_box(_pos, _up, _right, _dir, _near, _far, _ortho_width, _ortho_height);
    else _frustum.set(_pos, _up, _right, _dir, _near, _far, _horz_fov, _vert_fov);
    _frustum_valid = 1;
  }
  return _frustum;
}

bool Camera::project(const Vector3& world_point, int32_t width, int32_t height, Vector2* out)
{
  Vector3 v = get_view().transform_point(world_point);
  const Matrix4& p = projection();
  float cx = p(0, 0) * v.x + p(0, 1) * v.y + p(0, 2) * v.z + p(0, 3);
  float cy = p(1, 0) * v.x + p(1, 1) * v.y + p(1, 2) * v.z + p(1, 3);
  float cw = p(3, 0) * v.x + p(3, 1) * v.y + p(3, 2) * v.z + p(3, 3);
  // At or behind the eye the divide is skipped, so the pixel written then is no true projection.
  // In orthographic mode w is 1 and the divide changes nothing.
  if (cw > CameraNearlyZero) {
    cx /= cw;
    cy /= cw;
  }
  float w = float(width), h = float(height);
  out->x = w * 0.5f + cx * w * 0.5f;
  // Flips y, as clip space points up and pixels count down: at 800x600, clip (0.5, 0.5) becomes
  // pixel (600, 150).
  out->y = h - h * 0.5f - cy * h * 0.5f;
  // Tests the near plane only; a point beyond the far plane or outside the picture still returns
  // true.
  return v.z >= _near;
}

bool Camera::project_to_window(const Vector3& world_point, Vector2* out)
{
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  return project(world_point, w, h, out);
}

} // namespace cam
