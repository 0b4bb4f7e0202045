/*
 * Gives Bullet a static triangle mesh to collide with and draws the same mesh for debugging.
 * build() validates the input, copies it, and lays a Bullet mesh interface and then a BVH shape
 * over the copies. Bullet reads those arrays in place, so they must stay unmoved and unchanged for
 * as long as the shape lives. draw() turns them back into engine units the first time, keeps the
 * two vertex buffers, and afterwards only refreshes and submits the packets.
 */
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"

#include <cstring>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Physics20/phys_WorldScale.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_VertexBuffer.h"

namespace phys {

CollisionShape_TriMesh::CollisionShape_TriMesh() : CollisionShape(nullptr, ShapeTriMesh, 0.0f, 0.0f, 0.0f) {}

CollisionShape_TriMesh::~CollisionShape_TriMesh()
{
  // The buffers exist only once the mesh has been drawn, so each handle is tested before it is
  // released.
  if (_solid_vb != rhi::InvalidHandle) rhi::destroy_vertex_buffer(_solid_vb);
  if (_wired_vb != rhi::InvalidHandle) rhi::destroy_vertex_buffer(_wired_vb);
  for (const rhi::RenderPacket* p : {&_solid_packet, &_wired_packet}) {
    if (p->vertex_const_buffers[0] != rhi::InvalidHandle) rhi::destroy_const_buffer(p->vertex_const_buffers[0]);
    if (p->fragment_const_buffers[0] != rhi::InvalidHandle) rhi::destroy_const_buffer(p->fragment_const_buffers[0]);
  }
  // The BVH reads the mesh interface, which reads the copies: delete in that order.
  delete _shape;
  // The base destructor runs next and deletes _shape too; without the reset it would free the same
  // shape twice.
  _shape = nullptr;
  delete _mesh;
  mem::std_mem().free(_positions);
  mem::std_mem().free(_triangles);
}

bool CollisionShape_TriMesh::build(const float* positions, uint32_t vertex_count, const uint32_t* triangles,
                                   uint32_t triangle_count)
{
  // One build per object: replacing the arrays would pull them from under the live BVH.
  if (_shape) {
    Log::error("CollisionShape", "triangle mesh already built, ignoring\n");
    return false;
  }
  // Bullet counts in signed ints. The triangle limit is 715827882, which keeps three times the
  // count at 2147483646, still within range.
  if (!positions || !triangles || !vertex_count || !triangle_count || vertex_count > 0x7FFFFFFFu ||
      triangle_count > 0x7FFFFFFFu / 3) {
    Log::error("CollisionShape", "empty triangle mesh (%u vertices, %u triangles), no shape built\n", vertex_count,
               triangle_count);
    return false;
  }
  // Checked before anything is allocated, because Bullet follows the indices without a range
  // check. With 4 vertices, a 4 at position 7 is reported as triangle 7 / 3 = 2.
  for (uint64_t i = 0; i < uint64_t(triangle_count) * 3; ++i) {
    if (triangles[i] >= vertex_count) {
      Log::error("CollisionShape", "triangle %u uses vertex %u of %u, no shape built\n", unsigned(i / 3), triangles[i],
                 vertex_count);
      return false;
    }
  }
  _positions = static_cast<float*>(mem::std_mem().alloc(size_t(vertex_count) * 12));
  _triangles = static_cast<uint32_t*>(mem::std_mem().alloc(size_t(triangle_count) * 12));
  if (!_positions || !_triangles) {
    Log::error("CollisionShape", "out of memory for a triangle mesh of %u triangles\n", triangle_count);
    return false;
  }
  std::memcpy(_positions, positions, size_t(vertex_count) * 12);
  std::memcpy(_triangles, triangles, size_t(triangle_count) * 12);
  // Set only once both copies are filled, so after a refused first build the counts stay 0 and
  // draw() returns at once.
  _vertex_count = vertex_count;
  _triangle_count = triangle_count;
  // Both strides are 12 bytes: three 32-bit indices a triangle and three floats a vertex. The cast
  // to int holds because each index is below the vertex count, itself limited to the int range.
  _mesh = new btTriangleIndexVertexArray(int(triangle_count), reinterpret_cast<int*>(_triangles), 12,
                                         int(vertex_count), _positions, 12);
  // The first flag asks for quantized bounds, the second builds the tree right here, which reads
  // all the triangles; the copies must be complete by now.
  _shape = new btBvhTriangleMeshShape(_mesh, true, true);
  return true;
}

namespace {

// Six floats and a packed colour make 28 bytes, three vertices 84. draw() sizes its buffer with
// that 84, so a new field has to change both.
struct TriMeshSolidVertex {
  float x, y, z;
  float nx, ny, nz;
  uint32_t color;
};
static_assert(sizeof(TriMeshSolidVertex) == 28, "84 bytes a triangle");

// A light from above and to one side: faces of a box each get their own shade.
const float trimesh_light_dir[3] = {0.267261f, -0.801784f, 0.534522f};

} // namespace

void CollisionShape_TriMesh::draw(const Matrix4& model, const Matrix4& view, const Matrix4& projection,
                                  rhi::Handle packet_list)
{
  if (_triangle_count == 0) return;
  rhi::DbgDraw::init();
  const Matrix4 view_projection = projection * view;
  const uint32_t n = _triangle_count;
  // Corner k of triangle t, back in engine units. For t = 2 and k = 1 it reads index 7; if that
  // holds 5, the position starts at float 15. Dividing undoes the scaling only while world_scale
  // is what it was at build time.
  auto corner = [&](uint32_t t, uint32_t k) {
    const float* p = _positions + 3 * _triangles[3 * t + k];
    return Vector3(p[0] / world_scale, p[1] / world_scale, p[2] / world_scale);
  };

  // Filled on the first draw; if creation leaves the handle invalid, the next draw tries again.
  if (_solid_vb == rhi::InvalidHandle) {
    const uint32_t size = n * 84;
    TriMeshSolidVertex* v = static_cast<TriMeshSolidVertex*>(mem::tmp_mem().alloc(size));
    TASSERT_MSG(v, "vdata");
    if (!v) return;
    for (uint32_t t = 0; t < n; ++t) {
      const Vector3 a = corner(t, 0), b = corner(t, 1), c = corner(t, 2);
      // The winding decides the side: (0,0,0), (1,0,0), (0,1,0) give (0,0,1). All three corners
      // share the normal, so each triangle is shaded flat.
      Vector3 nrm = (b - a).cross(c - a);
      const float len = nrm.length();
      // A triangle with almost no area keeps its tiny normal, because dividing by a length near
      // zero would blow it up.
      if (len > 1e-6f) nrm = nrm * (1.0f / len);
      const Vector3 abc[3] = {a, b, c};
      for (int k = 0; k < 3; ++k) v[3 * t + k] = {abc[k].x, abc[k].y, abc[k].z, nrm.x, nrm.y, nrm.z, SolidColor};
    }
    rhi::create_vertex_buffer(&_solid_vb, size, v, rhi::usageStatic);
    mem::tmp_mem().free(v);
    TASSERT_MSG(_solid_vb != rhi::InvalidHandle, "_solid_vb != rhi::InvalidHandle");
  }
  if (_solid_vb != rhi::InvalidHandle) {
    _solid_packet.vertex_stream_count = 1;
    _solid_packet.vertex_buffers[0] = _solid_vb;
    _solid_packet.primitive = rhi::pkTriangleList;
    _solid_packet.primitive_count = n;
    _solid_packet.cull_mode = 0;
    rhi::DbgDraw::prepare_lit_packet(_solid_packet, model, view_projection, trimesh_light_dir);
    rhi::submit_packet(packet_list, _solid_packet);
  }

  if (_wired_vb == rhi::InvalidHandle) {
    // Three edges of two points at 12 bytes each make 72 bytes a triangle.
    const uint32_t size = n * 72;
    float* v = static_cast<float*>(mem::tmp_mem().alloc(size));
    TASSERT_MSG(v, "vdata");
    if (!v) return;
    for (uint32_t t = 0; t < n; ++t) {
      const Vector3 abc[3] = {corner(t, 0), corner(t, 1), corner(t, 2)};
      for (int e = 0; e < 3; ++e) {
        const Vector3& p = abc[e];
        // The modulo closes the outline: 0-1, 1-2, then 2-0. An edge shared by two triangles is
        // stored twice.
        const Vector3& q = abc[(e + 1) % 3];
        // 18 floats a triangle and 6 an edge: triangle 1, edge 2 starts at 18 + 12 = 30.
        float* o = v + 18 * t + 6 * e;
        o[0] = p.x, o[1] = p.y, o[2] = p.z, o[3] = q.x, o[4] = q.y, o[5] = q.z;
      }
    }
    rhi::create_vertex_buffer(&_wired_vb, size, v, rhi::usageStatic);
    mem::tmp_mem().free(v);
    TASSERT_MSG(_wired_vb != rhi::InvalidHandle, "_wired_vb != rhi::InvalidHandle");
  }
  if (_wired_vb != rhi::InvalidHandle) {
    _wired_packet.vertex_stream_count = 1;
    _wired_packet.vertex_buffers[0] = _wired_vb;
    _wired_packet.primitive = rhi::pkLineList;
    // Counts lines and not vertices, hence three a triangle.
    _wired_packet.primitive_count = 3 * n;
    // The wire packet takes one finished matrix, with the model applied first, whereas the lit
    // packet above takes the model separately.
    rhi::DbgDraw::prepare_wire_packet(_wired_packet, view_projection * model, WireColor);
    rhi::submit_packet(packet_list, _wired_packet);
  }
}

} // namespace phys
