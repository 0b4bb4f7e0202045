#pragma once
// A static triangle-mesh shape: its own copies of the positions (physics units) and triangles, and a
// quantized BVH over them built once.
#include <cstdint>

#include "Core/core_Matrix.h"
#include "Driver/RHI-Common/rhi_RenderPacket.h"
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

  // Debug drawing into the list, solid (lit) then wired. Both buffers are filled once, in engine units
  // of the shape's own space; the model matrix places them at every draw.
  void draw(const Matrix4& model, const Matrix4& view, const Matrix4& projection, rhi::Handle packet_list);
  rhi::Handle solid_vb() const { return _solid_vb; }
  rhi::Handle wired_vb() const { return _wired_vb; }
  static constexpr uint32_t SolidColor = 0xFF004C90u; // bytes 90 4C 00 FF
  static constexpr uint32_t WireColor = 0xFF40D8FFu;  // bytes FF D8 40 FF

private:
  float* _positions = nullptr;
  uint32_t _vertex_count = 0;
  uint32_t* _triangles = nullptr;
  uint32_t _triangle_count = 0;
  btTriangleIndexVertexArray* _mesh = nullptr;
  rhi::Handle _solid_vb = rhi::InvalidHandle;
  rhi::Handle _wired_vb = rhi::InvalidHandle;
  rhi::RenderPacket _solid_packet;
  rhi::RenderPacket _wired_packet;
};

} // namespace phys
