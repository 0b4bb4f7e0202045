/*
 * Turns Bullet's debug lines, spheres and capsules into coloured line vertices in engine units,
 * written straight into the frame's dynamic vertex data. A draw call reserves its whole block
 * first and fills it afterwards; when there is no room, that shape is left out. The reservations
 * add up in vertex_count and first_offset, from which PhysWorld::debug_draw builds its packet
 * before resetting both for the next frame.
 */
#include "Engine/Physics20/phys_DebugDrawer.h"

#include <cmath>

#include "Core/core_Matrix.h"
#include "Engine/Physics20/phys_WorldScale.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "render-dx11/rhi_DynamicData.h"

namespace phys {

namespace {

float debug_capsule_table[DebugDrawer::CapsuleVertices * 3];
bool debug_capsule_made = false;

// Fills 64 points once: 8 sectors of 6 for the upper cap, then 8 side lines of 2. drawCapsule uses
// the 48 cap points twice, which gives 48 + 48 + 16 = 112 vertices.
void make_debug_capsule()
{
  if (debug_capsule_made) return;
  // An eighth of a turn in radians, so two steps lead from the pole to the equator and eight go
  // round it.
  const float step = 0.785398f;
  auto point = [](float t, float p, float* out) {
    out[0] = std::cos(p) * std::sin(t);
    out[1] = std::cos(t);
    out[2] = std::sin(p) * std::sin(t);
  };
  float* o = debug_capsule_table;
  auto put = [&](const float* v) {
    o[0] = v[0], o[1] = v[1], o[2] = v[2];
    o += 3;
  };
  // Per sector: the meridian from the pole in two steps, then the equator to the next sector.
  for (int i = 0; i < 8; ++i) {
    const float p1 = float(i) * step, p2 = p1 + step;
    float a[3], b[3], c[3], d[3];
    point(0, p1, a);
    point(step, p1, b);
    point(2 * step, p1, c);
    point(2 * step, p2, d);
    put(a), put(b), put(b), put(c), put(c), put(d);
  }
  for (int i = 0; i < 8; ++i) {
    const float p = float(i) * step;
    const float lo[3] = {std::cos(p), -1, std::sin(p)}, hi[3] = {std::cos(p), 1, std::sin(p)};
    put(lo), put(hi);
  }
  debug_capsule_made = true;
}

// The capsule's own axes: the table's y along x (axis 0), y (1) or z (2).
Vector3 capsule_axis_point(int up_axis, float x, float y, float z)
{
  // Both swaps are rotations, not mirrorings: the pole (0, 1, 0) becomes (1, 0, 0) here and (0, 0,
  // 1) below.
  if (up_axis == 0) return Vector3(y, -x, z);
  if (up_axis == 2) return Vector3(x, -z, y);
  return Vector3(x, y, z);
}

} // namespace

uint32_t DebugDrawer::pack_color(const btVector3& c)
{
  auto ch = [](float v) {
    if (v <= -0.001f) v = 0;
    else if (v >= 1.001f) v = 1;
    // Truncates, so 0.5 gives 127. Values the tolerance let through, such as -0.0005 or 1.0005,
    // are caught by the next line.
    const float s = v * 255.0f;
    return s <= 0 ? 0u : s >= 255.0f ? 255u : uint32_t(s);
  };
  return ch(c.x()) | ch(c.y()) << 8 | ch(c.z()) << 16 | 0xFF000000u;
}

const float* DebugDrawer::capsule_table()
{
  make_debug_capsule();
  return debug_capsule_table;
}

DebugDrawer::LineVertex* DebugDrawer::reserve(uint32_t n)
{
  rhi::DynamicData& dd = rhi::dynamic_data();
  if (!dd.is_inited()) return nullptr;
  const uint32_t at = dd.alloc_vertices(n * sizeof(LineVertex), sizeof(LineVertex));
  if (at == rhi::DynamicData::AllocFailed || !dd.vertex_data()) return nullptr;
  // Only the frame's first block sets the start. The packet draws vertex_count vertices in one run
  // from there, so later blocks must follow without gaps, and the caller must write all n it was
  // given.
  if (first_offset == Unset) first_offset = at;
  vertex_count += n;
  return reinterpret_cast<LineVertex*>(dd.vertex_data() + at);
}

void DebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& color)
{
  drawLine(from, to, color, color);
}

void DebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& from_color,
                           const btVector3& to_color)
{
  LineVertex* v = reserve(2);
  if (!v) return;
  const Vector3 a = from_bt_point(from), b = from_bt_point(to);
  v[0] = {a.x, a.y, a.z, pack_color(from_color)};
  v[1] = {b.x, b.y, b.z, pack_color(to_color)};
}

void DebugDrawer::drawSphere(btScalar radius, const btTransform& transform, const btVector3& color)
{
  const uint32_t c = pack_color(color);
  const Matrix4 m = to_matrix4(transform);
  // The radius comes in physics units, while the matrix places points in engine units.
  const float r = radius / world_scale;
  const float* t = rhi::DbgDraw::unit_sphere();
  LineVertex* v = reserve(SphereVertices);
  if (!v) return;
  for (uint32_t i = 0; i < SphereVertices; ++i, t += 3) {
    const Vector3 p = m.transform_point(Vector3(t[0] * r, t[1] * r, t[2] * r));
    v[i] = {p.x, p.y, p.z, c};
  }
}

void DebugDrawer::drawCapsule(btScalar radius, btScalar half_height, int up_axis, const btTransform& transform,
                              const btVector3& color)
{
  const uint32_t c = pack_color(color);
  const Matrix4 m = to_matrix4(transform);
  const float r = radius / world_scale, h = half_height / world_scale;
  const float* t = capsule_table();
  LineVertex* v = reserve(CapsuleVertices);
  if (!v) return;
  uint32_t k = 0;
  auto put = [&](const Vector3& local) {
    const Vector3 p = m.transform_point(local);
    v[k++] = {p.x, p.y, p.z, c};
  };
  // Caps sit at the ends of the straight part: with h = 2 and r = 1 the poles land at 3 and -3.
  for (uint32_t i = 0; i < 48; ++i) put(capsule_axis_point(up_axis, t[3 * i] * r, h + t[3 * i + 1] * r, t[3 * i + 2] * r));
  for (uint32_t i = 0; i < 48; ++i)
    put(capsule_axis_point(up_axis, t[3 * i] * r, -h - t[3 * i + 1] * r, t[3 * i + 2] * r));
  // The side points have y of -1 or 1, so scaling by h makes them meet the rims of both caps.
  for (uint32_t i = 48; i < 64; ++i) put(capsule_axis_point(up_axis, t[3 * i] * r, t[3 * i + 1] * h, t[3 * i + 2] * r));
}

} // namespace phys
