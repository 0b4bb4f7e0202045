#pragma once
// Mesh geometry shared by every object that shows it: one vertex layout, a static vertex buffer, an
// optional static buffer of 16-bit indices and the elements (runs of triangles, each with a material
// index and a bone palette). Read from the mesh record that static and skeletal mesh records embed.
#include <cstdint>

#include "Core/core_Array.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "render-dx11/rhi_VertexLayout.h"

namespace io {
class InStream;
}

namespace viz3 {

class Mesh {
public:
  static constexpr uint32_t MaxBones = 64;

  struct Element {
    uint32_t base_vertex = 0; // added to every index; the first vertex when there are no indices
    uint32_t first_index = 0;
    uint32_t triangle_count = 0;
    uint32_t material_index = 0;
    uint32_t bones[MaxBones] = {};
    uint32_t bone_count = 0;
  };

  Mesh();
  ~Mesh();
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;

  // Empties the mesh and reads one mesh record in the stream's byte order. False, with the mesh left
  // empty and the reason on "viz3.Mesh", for a record whose sizes, counts or indices do not fit.
  bool load(io::InStream& s);
  void dump(uint32_t indent) const;

  uint32_t element_count() const { return _elements.count(); }
  const Element& element(uint32_t i) const { return _elements[i]; }
  const rhi::VertexLayout& layout() const { return _layout; }
  uint32_t layout_id() const { return _layout_id; }
  uint32_t vertex_data_size() const { return _vdata_size; }
  uint32_t vertex_count() const { return _vertex_count; }
  uint32_t index_data_size() const { return _idata_size; }
  rhi::Handle vertex_buffer() const { return _vertex_buffer; }
  rhi::Handle index_buffer() const { return _index_buffer; }
  // The processor-side copies the record asked for, null when absent.
  const float* positions() const { return _positions; }
  const uint8_t* blend_indices() const { return _blend_indices; }
  const uint16_t* index_data() const { return _index_data; }

private:
  void clear();
  void make_copies(const uint8_t* vertices);
  bool read_elements(io::InStream& s, const uint8_t* indices);

  Array<Element> _elements;
  rhi::VertexLayout _layout;
  uint32_t _layout_id = 0;
  uint32_t _vdata_size = 0;
  uint32_t _vertex_count = 0;
  rhi::Handle _vertex_buffer = rhi::InvalidHandle;
  uint32_t _idata_size = 0;
  rhi::Handle _index_buffer = rhi::InvalidHandle;
  float* _positions = nullptr;
  uint8_t* _blend_indices = nullptr;
  uint16_t* _index_data = nullptr;
};

} // namespace viz3
