#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"

#include <cstring>

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"

namespace phys {

CollisionShape_TriMesh::CollisionShape_TriMesh() : CollisionShape(nullptr, ShapeTriMesh, 0.0f, 0.0f, 0.0f) {}

CollisionShape_TriMesh::~CollisionShape_TriMesh()
{
  // The BVH reads the mesh interface, which reads the copies: delete in that order.
  delete _shape;
  _shape = nullptr;
  delete _mesh;
  mem::std_mem().free(_positions);
  mem::std_mem().free(_triangles);
}

bool CollisionShape_TriMesh::build(const float* positions, uint32_t vertex_count, const uint32_t* triangles,
                                   uint32_t triangle_count)
{
  if (_shape) {
    Log::error("CollisionShape", "triangle mesh already built, ignoring\n");
    return false;
  }
  if (!positions || !triangles || !vertex_count || !triangle_count || vertex_count > 0x7FFFFFFFu ||
      triangle_count > 0x7FFFFFFFu / 3) {
    Log::error("CollisionShape", "empty triangle mesh (%u vertices, %u triangles), no shape built\n", vertex_count,
               triangle_count);
    return false;
  }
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
  _vertex_count = vertex_count;
  _triangle_count = triangle_count;
  _mesh = new btTriangleIndexVertexArray(int(triangle_count), reinterpret_cast<int*>(_triangles), 12,
                                         int(vertex_count), _positions, 12);
  _shape = new btBvhTriangleMeshShape(_mesh, true, true);
  return true;
}

} // namespace phys
