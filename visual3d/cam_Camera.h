#pragma once
// A viewpoint: position, three orthonormal axes, fields of view and clip distances, with cached view
// and projection matrices and a view frustum. Left-handed, +Y up: a default camera looks along +Z with
// +X to its right; projected depth runs from 0 at the near plane to 1 at the far plane.
#include <cstdint>

#include "Core/core_Frustum.h"
#include "Core/core_Matrix.h"
#include "Core/core_Quaternion.h"
#include "Core/core_Vector.h"

namespace cam {

class Camera {
public:
  static constexpr uint32_t HandleKind = 1;
  // A little below pi/180, as the stored fields of view have always been computed.
  static constexpr float DegToRad = 0.017453289f;

  Camera();
  virtual ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  uint32_t handle() const { return _handle; }

  void set_position(const Vector3& p);
  void move_forward(float d);
  void move_right(float d);
  void move_up(float d);
  void yaw(float a);
  void pitch(float a);
  void roll(float a);
  // Onto the camera's own position: reported, nothing changes.
  void look_at(const Vector3& target);
  void look_at(const Vector3& up_hint, const Vector3& target);
  // A zero-length axis is reported and nothing changes.
  void set_axes(const Vector3& dir, const Vector3& up, const Vector3& right, const Vector3& pos);
  // Rows 0, 1 and 2 of q's rotation become right, up and forward.
  void set_orientation(const Quaternion& q, const Vector3& pos);
  // The rotation whose columns are right, up and forward: the conjugate of what set_orientation took.
  Quaternion get_orientation() const;

  void set_fov(float deg);
  // Needs a usable size of the core's window 1; without one nothing changes.
  void set_horz_fov(float horz_fov_deg);
  void set_clip_planes(float near_dist, float far_dist);
  // Orthographic: a width x height box instead of the fields of view, in the projection and the frustum.
  void set_orthographic(bool on, float width = 1.0f, float height = 1.0f);
  bool orthographic() const { return _ortho != 0; }

  const Matrix4& get_view();
  // The perspective projection of the current fields of view and clip distances.
  void build_projection(Matrix4* out) const;
  // The cached projection, built when stale.
  const Matrix4& projection();
  // The cached reversed-depth projection (near at depth 1, far at 0), built when stale; it leaves the
  // plain projection in its cache without marking it valid.
  const Matrix4& reversed_projection();
  // The cached view frustum, built when stale.
  const Frustum& frustum();

  // True when the point lies at or beyond the near plane; the pixel (origin top left) is written always.
  bool project(const Vector3& world_point, int32_t width, int32_t height, Vector2* out);
  bool project_to_window(const Vector3& world_point, Vector2* out);

  const Vector3& position() const { return _pos; }
  const Vector3& dir() const { return _dir; }
  const Vector3& up() const { return _up; }
  const Vector3& right() const { return _right; }
  float horz_fov() const { return _horz_fov; }
  float vert_fov() const { return _vert_fov; }
  float near_dist() const { return _near; }
  float far_dist() const { return _far; }

  uint32_t _handle = 0;
  Matrix4 _view;
  uint8_t _view_valid = 0;
  Matrix4 _proj;
  uint8_t _proj_valid = 0;
  Matrix4 _proj_rev;
  uint8_t _proj_rev_valid = 0;
  Frustum _frustum;
  uint8_t _frustum_valid = 0;
  Vector3 _dir{0.0f, 0.0f, 1.0f};
  Vector3 _up{0.0f, 1.0f, 0.0f};
  Vector3 _right{1.0f, 0.0f, 0.0f};
  float _horz_fov = 1.0471973f;
  float _vert_fov = 1.0471973f;
  float _near = 1.0f;
  float _far = 10000.0f;
  Vector3 _pos{0.0f, 0.0f, 0.0f};
  uint8_t _ortho = 0;
  float _ortho_width = 1.0f;
  float _ortho_height = 1.0f;

private:
  void moved()
  {
    _view_valid = 0;
    _frustum_valid = 0;
  }
  void lens_changed()
  {
    _proj_valid = 0;
    _proj_rev_valid = 0;
    _frustum_valid = 0;
  }
  void turn(const Vector3& axis, float a, Vector3* first, Vector3* second);
};

} // namespace cam
