/*
 * Draws an image as a strip between two points, rebuilt on each call from the node's world
 * transform and the eye of the current view. update_view() stores that eye in state shared by all
 * strips, so it has to run for a view before add_dynamic_packets() does. The setters keep the
 * image, segment, packed colour and material variant; add_dynamic_packets() then picks the
 * animation frame, gets a packet for the pass, writes six vertices and appends the packet to the
 * transparent list. Without a variant there is nothing to draw with, and set_image() supplies one
 * if set_blending() has not.
 */
#include "visual3d/v3_SegmentBillboard.h"

#include <cstring>

#include "Core/core_HString.h"
#include "Core/core_Hash.h"
#include "Core/core_Math.h"
#include "Core/dbg_Assert.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Billboard.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"

namespace {

// One copy serves every strip: the material is looked up at the first set_blending() and again on
// later calls while it is still null.
struct SegmentShared {
  viz3::Material* default_mat = nullptr;
  Vector3 eye{0.0f, 0.0f, 0.0f};
};

SegmentShared& segment_shared()
{
  static SegmentShared s;
  return s;
}

// Left as it is when it has no length to speak of; the square is checked before its root.
Vector3 segment_unit(const Vector3& v)
{
  const float len = Mathf::sqrt(v.dot(v));
  return len > 0.000001f ? v / len : v;
}

} // namespace

namespace viz3 {

using namespace billboard_detail;

SegmentBillboard::SegmentBillboard() { set_still_animation(_animation); }

SegmentBillboard::~SegmentBillboard() = default;

const HString& SegmentBillboard::type_name() const
{
  static const HString name("viz3.SegmentBillboard");
  return name;
}

bool SegmentBillboard::set_image(const char* name, float fps)
{
  _image.construct(name);
  // With a single frame or an fps near zero the animation stays as it was, so an earlier one is
  // not reset here.
  if (fps > 0.000001f && _image.frame_count() > 1) set_frame_animation(_animation, AnimationLoop, fps, _image.frame_count());
  if (!_mat_var) set_blending(2);
  return true;
}

void SegmentBillboard::set_segment(const Vector3& first, const Vector3& second, float width)
{
  TASSERT_MSG(width > Mathf::Epsilon, "width > Mathf::Epsilon");
  _first = first;
  _second = second;
  _width = width;
}

MaterialVariant* SegmentBillboard::set_blending(uint32_t mode)
{
  SegmentShared& s = segment_shared();
  if (!s.default_mat) s.default_mat = Material::find(calc_hash("sbillboard"));
  _mat_var = blend_variant(s.default_mat, mode);
  return _mat_var;
}

// Unlike a billboard's, the opacity scales the colour as well as its alpha.
void SegmentBillboard::repack()
{
  _packed_color = pack_color(_color[0] * _opacity, _color[1] * _opacity, _color[2] * _opacity, _color[3] * _opacity);
}

void SegmentBillboard::set_color(const Color& c)
{
  _color[0] = c.r();
  _color[1] = c.g();
  _color[2] = c.b();
  _color[3] = c.a();
  repack();
}

void SegmentBillboard::set_opacity(float value)
{
  _opacity = value;
  repack();
}

void SegmentBillboard::set_animation(uint32_t type, float fps)
{
  // The frame count is read now, so the image has to be set before the animation.
  set_frame_animation(_animation, type, fps, _image.frame_count());
}
void SegmentBillboard::reset_animation() { set_still_animation(_animation); }
void SegmentBillboard::restart_animation() { _animation.rewind(); }
void SegmentBillboard::stop_animation() { _animation.stop(); }

void SegmentBillboard::update_view(cam::Camera* camera)
{
  if (!camera) return;
  publish_view_axes(*camera);
  segment_shared().eye = camera->position();
}

const Vector3& SegmentBillboard::eye() { return segment_shared().eye; }

void SegmentBillboard::world_points(Vector3* p, Vector3* q) const
{
  *p = _world_xform.transform_point(_first);
  *q = _world_xform.transform_point(_second);
}

void SegmentBillboard::add_dynamic_packets(const FixedName& pass, Array<rhi::RenderPacket>*,
                                           Array<rhi::RenderPacket>* transparent)
{
  if (!transparent) return;
  const Matrix4& world = get_world_xform();
  const Vector3 P = world.transform_point(_first), Q = world.transform_point(_second);
  const Vector3 D = Q - P;
  if (D.length() < 0.000001f && _image.frame_count() > 0) return;

  TASSERT_MSG(segment_shared().default_mat, "_DefaultMat");
  TASSERT_MSG(_mat_var, "_mat_var");
  if (!segment_shared().default_mat || !_mat_var) return;
  const rhi::TextureImage::Frame& frame = _image.frame(frame_index(_animation, _image.frame_count()));
  rhi::RenderPacket packet;
  // Settled before any vertices are allocated, so a pass the variant gives no packet for takes no
  // vertex space.
  if (!variant_packet(_mat_var, pass, frame, &packet)) return;

  const Vector3& eye = segment_shared().eye;
  // Each end gets its own sideways direction, at right angles to both the segment and the line
  // from the eye. With P (0,0,0), Q (2,0,0), the eye at (0,0,5) and width 1, sp is (0,-1,0) and
  // P's corners lie at y -0.5 and 0.5. When the eye is in line with the segment the cross product
  // vanishes and the strip shrinks to almost no width.
  const Vector3 sp = segment_unit(segment_unit(P - eye).cross(D));
  const Vector3 sq = segment_unit(segment_unit(Q - eye).cross(D));
  const float h = _width * 0.5f;
  const Vector3 corners[VertexCount] = {P + sp * h, Q + sq * h, Q - sq * h, P + sp * h, Q - sq * h, P - sp * h};

  uint32_t at = 0;
  Vertex* v = static_cast<Vertex*>(alloc_frame_vertices(VertexSize, VertexCount, &at));
  if (!v) return;

  const float u0 = frame.u_min, v0 = frame.v_min, u1 = frame.u_max, v1 = frame.v_max;
  // Both tables follow the order of corners. Straight, u runs from P to Q and v across the strip;
  // for a frame stored rotated, v runs along the segment and u across it.
  const float straight[VertexCount][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v0}, {u1, v1}, {u0, v1}};
  const float rotated[VertexCount][2] = {{u1, v0}, {u1, v1}, {u0, v1}, {u1, v0}, {u0, v1}, {u0, v0}};
  const float(*uv)[2] = frame.rotated() ? rotated : straight;
  for (uint32_t i = 0; i < VertexCount; ++i) {
    Vertex q;
    q.position[0] = corners[i].x;
    q.position[1] = corners[i].y;
    q.position[2] = corners[i].z;
    q.uv[0] = uv[i][0];
    q.uv[1] = uv[i][1];
    q.color = _packed_color;
    std::memcpy(static_cast<void*>(v + i), &q, sizeof q);
  }

  add_frame_packet(packet, at, VertexSize, transparent);
}

// Centred on the second point with the whole length as radius, so the first point lies on the
// surface: world points (0,0,0) and (3,4,0) give centre (3,4,0), radius 5 and radius_sq 25. The
// floor keeps the radius above zero when the points coincide.
void SegmentBillboard::get_bounding_sphere(Sphere* out) const
{
  Vector3 p, q;
  world_points(&p, &q);
  float r = (q - p).length();
  if (r < 0.0001f) r = 0.0001f;
  out->centre = q;
  out->radius = r;
  out->radius_sq = r * r;
}

void SegmentBillboard::get_world_bounds(AABB* out) const
{
  Vector3 p, q;
  world_points(&p, &q);
  // Taken axis by axis, since either point may have the smaller coordinate on each.
  out->min_pt = Vector3{Mathf::min(p.x, q.x), Mathf::min(p.y, q.y), Mathf::min(p.z, q.z)};
  out->max_pt = Vector3{Mathf::max(p.x, q.x), Mathf::max(p.y, q.y), Mathf::max(p.z, q.z)};
}

} // namespace viz3
