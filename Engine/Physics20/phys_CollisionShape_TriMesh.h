#pragma once
// A static triangle-mesh shape: its own copies of the positions (physics units) and triangles, and a
// quantized BVH over them built once.
#include <cstdint>

#include "Engine/Physics20/phys_CollisionShape.h"

class btTriangleIndexVertexArray;

namespace phys {

class CollisionShape_TriMesh : public CollisionShape {
public:
  CollisionShape_TriMesh();
  ~CollisionShape_TriMesh() override;

  // Positions already in physics units, three indices a triangle. Refused, with an error and no Bullet
  // shape, for an empty mesh, an index at or past the vertex count, or a second build.
  bool build(const float* positions, uint32_t vertex_count, const uint32_t* triangles, uint32_t triangle_count);

  uint32_t vertex_count() const { return _vertex_count; }
  uint32_t triangle_count() const { return _triangle_count; }
  const float* positions() const { return _positions; }
  const uint32_t* triangles() const { return _triangles; }

private:
  float* _positions = nullptr;
  uint32_t _vertex_count = 0;
  uint32_t* _triangles = nullptr;
  uint32_t _triangle_count = 0;
  btTriangleIndexVertexArray* _mesh = nullptr;
};

} // namespace phys
