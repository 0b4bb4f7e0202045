/*
 * Turns a binary mesh record into static GPU buffers plus a table of elements, the ranges that are
 * drawn with one material and one bone list. load reads strictly in record order: layout, vertex
 * data, index data, elements, because each part is checked against sizes read before it.
 * make_copies keeps positions and blend indices in CPU memory when the record asks for it, and
 * read_elements rejects elements that reach past the vertices or indices. A failed load goes
 * through clear, so it leaves an empty mesh.
 */
#include "visual3d/v3_Mesh.h"

#include <cstdio>
#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"
#include "Core/mem_Allocator.h"
#include "render-dx11/rhi_VertexBuffer.h"

namespace {

constexpr const char* MeshChannel = "viz3.Mesh";
// Base vertex, first index, material index, triangle count, bone count.
constexpr uint32_t MeshElementHeadBytes = 20;

// Gives 0 when the position is at or past the end, since the unsigned subtraction would otherwise
// wrap to a huge count and defeat the size checks.
uint32_t mesh_bytes_left(const io::InStream& s) { return s.size() > s.tell() ? s.size() - s.tell() : 0; }

uint32_t mesh_u32(io::InStream& s) { return io::read_uint32_ordered(s); }

// The first element of that semantic in stream 0, or the element count.
uint32_t mesh_find_elem(const rhi::VertexLayout& layout, uint32_t semantic)
{
  // The first match wins whatever its stream, so the callers test elem_stream themselves.
  for (uint32_t e = 0; e < layout.elem_count(); ++e)
    if (layout.elem_semantics(e) == semantic) return e;
  return layout.elem_count();
}

} // namespace

namespace viz3 {

Mesh::Mesh() : _elements(&mem::tmp_mem()) {}

Mesh::~Mesh() { clear(); }

// Works on a mesh in any state, half loaded included: pointers and handles are reset after
// release, so a second call frees nothing twice.
void Mesh::clear()
{
  if (_positions) mem::std_mem().free(_positions);
  if (_blend_indices) mem::std_mem().free(_blend_indices);
  if (_index_data) mem::std_mem().free(_index_data);
  _positions = nullptr;
  _blend_indices = nullptr;
  _index_data = nullptr;
  if (_vertex_buffer != rhi::InvalidHandle) rhi::destroy_vertex_buffer(_vertex_buffer);
  if (_index_buffer != rhi::InvalidHandle) rhi::destroy_index_buffer(_index_buffer);
  _vertex_buffer = rhi::InvalidHandle;
  _index_buffer = rhi::InvalidHandle;
  _elements.resize(0);
  _layout.clear();
  _layout_id = 0;
  _vdata_size = 0;
  _vertex_count = 0;
  _idata_size = 0;
}

bool Mesh::load(io::InStream& s)
{
  clear();
  const uint32_t flags = mesh_u32(s);
  if (!_layout.read(s)) {
    Log::error(MeshChannel, "vertex layout refused: more than %u streams or %u elements, or cut short\n",
               rhi::VertexLayout::MaxStreams, rhi::VertexLayout::MaxElems);
    clear();
    return false;
  }
  _layout_id = rhi::register_vertex_layout(_layout);
  mesh_u32(s); // reserved
  _vertex_count = mesh_u32(s);
  mesh_u32(s); // reserved float

  _vdata_size = mesh_u32(s);
  const uint32_t stride = _layout.stream_count() ? _layout.stream_stride(0) : 0;
  // In 64 bits because the product can exceed 32: 70,000,000 vertices of 64 bytes need
  // 4,480,000,000 bytes, which would wrap to 185,032,704 and could pass the check below. Surplus
  // vertex bytes are accepted.
  const uint64_t needed = uint64_t(_vertex_count) * stride;
  // The index data size follows the vertices, so they cannot end the record.
  if (uint64_t(_vdata_size) + 4 > mesh_bytes_left(s) || needed > _vdata_size || _vdata_size == 0) {
    Log::error(MeshChannel, "vertex data refused: %u vertices of %u bytes in %u bytes (%u left in the record)\n",
               _vertex_count, stride, _vdata_size, mesh_bytes_left(s));
    clear();
    return false;
  }
  // Straight from the record's bytes into the static buffer.
  const uint8_t* vertices = s.data_at(_vdata_size);
  TASSERT_MSG(vertices, "vdesc.initial_data");
  if (vertices && _vdata_size) rhi::create_vertex_buffer(&_vertex_buffer, _vdata_size, vertices, rhi::usageStatic);
  s.skip(_vdata_size);
  // Bit 0 asks for CPU copies of the positions, blend indices and index data beside the GPU
  // buffers.
  const bool copies = (flags & 1u) != 0;
  if (copies && _vertex_buffer != rhi::InvalidHandle) make_copies(vertices);

  _idata_size = mesh_u32(s);
  const uint8_t* indices = nullptr;
  bool ok = _vertex_buffer != rhi::InvalidHandle;
  // A size of 0 means a mesh without indices: indices stays null, and read_elements then checks
  // plain vertex ranges.
  if (ok && _idata_size) {
    // The extra 4 bytes are the element count that read_elements takes next.
    if (uint64_t(_idata_size) + 4 > mesh_bytes_left(s)) {
      Log::error(MeshChannel, "index data refused: %u bytes, %u left in the record\n", _idata_size, mesh_bytes_left(s));
      ok = false;
    } else {
      indices = s.data_at(_idata_size);
      TASSERT_MSG(indices, "idesc.initial_data");
      if (indices) rhi::create_index_buffer(&_index_buffer, _idata_size, indices, rhi::usageStatic);
      ok = _index_buffer != rhi::InvalidHandle;
      if (ok && copies) {
        _index_data = static_cast<uint16_t*>(mem::std_mem().alloc(_idata_size));
        if (_index_data) std::memcpy(_index_data, indices, _idata_size);
      }
      s.skip(_idata_size);
    }
  }
  // Elements come last because their checks need the final vertex count and index size.
  if (!ok || !read_elements(s, indices)) {
    clear();
    return false;
  }
  return true;
}

void Mesh::make_copies(const uint8_t* vertices)
{
  TASSERT_MSG(_vertex_count, "_vertex_count");
  if (!_vertex_count) return;
  const uint32_t stride = _layout.stream_stride(0);
  // Only elements of the vertex stream can be read at its stride.
  const uint32_t pos = mesh_find_elem(_layout, rhi::vsPosition);
  if (pos < _layout.elem_count() && _layout.elem_stream(pos) == 0) {
    TASSERT_MSG(_layout.elem_components(pos) == 3, "layout.elem_data_count(e) == 3");
    _positions = static_cast<float*>(mem::std_mem().alloc(size_t(_vertex_count) * 12));
    if (_positions && _layout.elem_format(pos) == rhi::vfFloat && _layout.elem_components(pos) == 3) {
      const uint32_t at = _layout.elem_offset(pos);
      // Picks 12 bytes out of each interleaved vertex into a packed array. With stride 32 and
      // offset 12, vertex 2 is read from byte 76 and lands at float 6.
      for (uint32_t v = 0; v < _vertex_count; ++v) std::memcpy(_positions + v * 3, vertices + size_t(v) * stride + at, 12);
    } else {
      TASSERT_MSG(false, "unsupported!");
    }
  }
  const uint32_t bi = mesh_find_elem(_layout, rhi::vsBlendIndex);
  if (bi < _layout.elem_count() && _layout.elem_stream(bi) == 0) {
    TASSERT_MSG(_layout.elem_components(bi) == 4, "layout.elem_data_count(e) == 4");
    _blend_indices = static_cast<uint8_t*>(mem::std_mem().alloc(size_t(_vertex_count) * 4));
    if (_blend_indices && _layout.elem_format(bi) == rhi::vfUInt8 && _layout.elem_components(bi) == 4) {
      const uint32_t at = _layout.elem_offset(bi);
      for (uint32_t v = 0; v < _vertex_count; ++v)
        std::memcpy(_blend_indices + v * 4, vertices + size_t(v) * stride + at, 4);
    } else {
      TASSERT_MSG(false, "unsupported!");
    }
  }
}

bool Mesh::read_elements(io::InStream& s, const uint8_t* indices)
{
  const uint32_t count = mesh_u32(s);
  // Each element takes at least its fixed head, so this bounds the count before memory is reserved
  // for it: 1000 elements need 20,000 bytes left.
  if (uint64_t(count) * MeshElementHeadBytes > mesh_bytes_left(s)) {
    Log::error(MeshChannel, "%u elements do not fit in the %u bytes left in the record\n", count, mesh_bytes_left(s));
    return false;
  }
  if (!_elements.resize(count)) return false;
  // Indices are 16 bits wide, so 12 bytes of index data hold 6 indices, enough for two triangles.
  const uint32_t index_count = _idata_size / 2;
  for (uint32_t i = 0; i < count; ++i) {
    Element& e = _elements[i];
    e = Element();
    e.base_vertex = mesh_u32(s);
    e.first_index = mesh_u32(s);
    e.material_index = mesh_u32(s);
    e.triangle_count = mesh_u32(s);
    e.bone_count = mesh_u32(s);
    // Both limits must hold before the loop below fills e.bones from 4-byte entries.
    if (e.bone_count > MaxBones || uint64_t(e.bone_count) * 4 > mesh_bytes_left(s)) {
      Log::error(MeshChannel, "elem[%u] has %u bones (at most %u, %u bytes left)\n", i, e.bone_count, MaxBones,
                 mesh_bytes_left(s));
      return false;
    }
    for (uint32_t b = 0; b < e.bone_count; ++b) e.bones[b] = mesh_u32(s);
    // Widened first: 1,431,655,766 triangles times 3 would wrap to 2 in 32 bits and pass as a tiny
    // range.
    const uint64_t corners = uint64_t(e.triangle_count) * 3;
    // Without indices the element draws consecutive vertices: base vertex 10 with 4 triangles ends
    // at 22, so at least 22 vertices are needed.
    if (!indices) {
      if (uint64_t(e.base_vertex) + corners > _vertex_count) {
        Log::error(MeshChannel, "elem[%u] draws vertices [%u, %llu) of %u\n", i, e.base_vertex,
                   (unsigned long long)(uint64_t(e.base_vertex) + corners), _vertex_count);
        return false;
      }
      continue;
    }
    if (uint64_t(e.first_index) + corners > index_count) {
      Log::error(MeshChannel, "elem[%u] reads indices [%u, %llu) of %u\n", i, e.first_index,
                 (unsigned long long)(uint64_t(e.first_index) + corners), index_count);
      return false;
    }
    // Checks each index after the base vertex is added. With 120 vertices and base 100, index 19
    // is the last one accepted and 20 fails the load.
    for (uint64_t k = 0; k < corners; ++k) {
      uint16_t idx;
      // Copied bytewise, as the record's bytes need not be aligned for a 16-bit read.
      std::memcpy(&idx, indices + (e.first_index + k) * 2, 2);
      if (uint64_t(e.base_vertex) + idx >= _vertex_count) {
        Log::error(MeshChannel, "elem[%u] index %u + base vertex %u is past the %u vertices\n", i, unsigned(idx),
                   e.base_vertex, _vertex_count);
        return false;
      }
    }
  }
  return true;
}

void Mesh::dump(uint32_t indent) const
{
  char pad[256];
  // Leaves room in pad for the terminating zero.
  if (indent > sizeof pad - 1) indent = sizeof pad - 1;
  std::memset(pad, ' ', indent);
  pad[indent] = 0;
  uint32_t tris = 0;
  for (const Element& e : _elements) tris += e.triangle_count;
  Log::printf("%sgeom = %u tris, %u vertices:\n", pad, tris, _vertex_count);
  Log::printf("%s  vertex-layout: \n", pad);
  _layout.dump(indent + 4);
  Log::printf("%s%u element(s) :\n", pad, _elements.count());
  for (uint32_t i = 0; i < _elements.count(); ++i) {
    const Element& e = _elements[i];
    char line[1024];
    int n = std::snprintf(line, sizeof line, "%s  [%u] : %u tris  %u bones", pad, i, e.triangle_count, e.bone_count);
    if (e.bone_count) {
      n += std::snprintf(line + n, sizeof line - size_t(n), " (");
      // Stopping 16 bytes short keeps n inside the buffer: an entry takes at most 11 characters,
      // so from 1007 it reaches 1018 and the closing bracket still fits. A longer bone list is cut
      // off in the log.
      for (uint32_t b = 0; b < e.bone_count && size_t(n) < sizeof line - 16; ++b)
        n += std::snprintf(line + n, sizeof line - size_t(n), " %u", e.bones[b]);
      n += std::snprintf(line + n, sizeof line - size_t(n), " )");
    }
    Log::printf("%s\n", line);
  }
}

} // namespace viz3
