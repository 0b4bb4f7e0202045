/*
 * Hands out short-lived vertex memory from a ring of mapped buffers, with an index ring kept in
 * step beside it. After init, the first request of a frame maps the current buffers, later ones
 * move the used mark forward, and next_frame unmaps them and steps on. Addresses and offsets
 * handed out are therefore good only until next_frame. _open is the shortcut for the inline path
 * and must be null whenever either current buffer is unmapped.
 */
#include "render-dx11/rhi_DynamicData.h"

#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "render-dx11/rhi_VertexBuffer.h"

namespace rhi {

namespace {
constexpr const char* dyn_channel = "rhi.DynamicData";
} // namespace

DynamicData& dynamic_data()
{
  // Never destroyed: its buffers belong to pools that outlive every other static.
  static auto* d = new DynamicData();
  return *d;
}

// A buffer still mapped is unmapped before it is destroyed.
DynamicData::~DynamicData()
{
  _open = nullptr;
  for (Entry& e : _vertices) {
    if (e.data) unmap_vertex_buffer(e.buffer);
    destroy_vertex_buffer(e.buffer);
  }
  for (Entry& e : _indices) {
    if (e.data) unmap_index_buffer(e.buffer);
    destroy_index_buffer(e.buffer);
  }
}

bool DynamicData::init(uint32_t vertex_mem_size, uint32_t index_mem_size, uint32_t buffer_count)
{
  TASSERT_MSG(!_DynDataInited, "!_DynDataInited");
  TASSERT_MSG(buffer_count > 1, "buffer_count > 1");
  // At least two buffers are needed, or next_frame would step back onto the buffer just drawn
  // from.
  if (_DynDataInited || buffer_count < 2) return false;
  bool ok = true;
  const Entry empty{InvalidHandle, 0, nullptr, 0};
  for (uint32_t i = 0; i < buffer_count; ++i) {
    _vertices.add(1, &empty);
    _indices.add(1, &empty);
  }
  if (_vertices.count() != buffer_count || _indices.count() != buffer_count) ok = false;
  for (Entry& e : _vertices) {
    create_ring_vertex_buffer(&e.buffer, vertex_mem_size);
    if (e.buffer == InvalidHandle) {
      ok = false;
      break;
    }
    e.size = vertex_mem_size;
  }
  for (Entry& e : _indices) {
    create_ring_index_buffer(&e.buffer, index_mem_size);
    if (e.buffer == InvalidHandle) {
      ok = false;
      break;
    }
    e.size = index_mem_size;
  }
  _DynDataInited = true;
  _vertex_current = _index_current = 0;
  Log::trace(dyn_channel, "inited with %u-buffering:\n  vertex-mem : %s\n  index-mem  : %s\n", buffer_count,
             format_number(vertex_mem_size, "'").c_str(), format_number(index_mem_size, "'").c_str());
  return ok;
}

// Maps only what is not mapped yet, so calling it before each allocation is cheap and keeps the
// used mark of the frame.
void DynamicData::map_current()
{
  TASSERT_MSG(_DynDataInited, "_DynDataInited");
  if (!_DynDataInited || _vertices.count() == 0) return;
  Entry& v = _vertices[_vertex_current];
  if (!v.data) {
    v.data = static_cast<uint8_t*>(map_vertex_buffer(v.buffer, 0));
    v.used = 0;
  }
  Entry& i = _indices[_index_current];
  if (!i.data) {
    i.data = static_cast<uint8_t*>(map_index_buffer(i.buffer, 0));
    i.used = 0;
  }
  // Points into _vertices, which init alone fills; adding entries later could move them and leave
  // this pointer stale.
  _open = v.data && i.data ? &v : nullptr;
}

uint8_t* DynamicData::vertex_data()
{
  map_current();
  return _vertices.count() ? _vertices[_vertex_current].data : nullptr;
}

uint8_t* DynamicData::take_vertices_slow(uint32_t size, uint32_t stride, uint32_t* at)
{
  *at = alloc_vertices(size, stride);
  // A full ring has already warned.
  if (*at == AllocFailed) return nullptr;
  uint8_t* base = vertex_data();
  return base ? base + *at : nullptr;
}

uint32_t DynamicData::alloc_vertices(uint32_t size, uint32_t stride)
{
  map_current();
  // No mapped memory (a failed map or a ring that was never made) has no room to hand out.
  if (_vertices.count() == 0 || !_vertices[_vertex_current].data || stride == 0) return AllocFailed;
  Entry& e = _vertices[_vertex_current];
  // Rounds the used mark up to a multiple of the stride, so that the offset divides into a whole
  // first-vertex index. With 20 bytes used and stride 12: (20 + 11) / 12 * 12 = 24. The 64-bit sum
  // cannot wrap.
  const uint64_t offset = (uint64_t(e.used) + stride - 1) / stride * stride;
  // The comparison is strict: a range ending exactly at the buffer's size is refused.
  // take_vertices uses the same test, and the two must agree.
  if (offset + size < e.size) {
    e.used = uint32_t(offset + size);
    return uint32_t(offset);
  }
  Log::warning(dyn_channel, "failed to alloc %s bytes, consider increasing vertex_mem_size\n",
               format_number(size, "'").c_str());
  return AllocFailed;
}

// A ring that was not mapped this frame stays where it is, so the two indices can differ.
void DynamicData::next_frame()
{
  _open = nullptr;
  if (_vertices.count() && _vertices[_vertex_current].data) {
    // Passes the used byte count, so it has to run before used is reset.
    unmap_vertex_buffer(_vertices[_vertex_current].buffer, _vertices[_vertex_current].used);
    _vertices[_vertex_current].data = nullptr;
    _vertices[_vertex_current].used = 0;
    _vertex_current = (_vertex_current + 1) % _vertices.count();
  }
  if (_indices.count() && _indices[_index_current].data) {
    unmap_index_buffer(_indices[_index_current].buffer); // no ranges of it are handed out: all of it
    _indices[_index_current].data = nullptr;
    _indices[_index_current].used = 0;
    _index_current = (_index_current + 1) % _indices.count();
  }
}

} // namespace rhi
