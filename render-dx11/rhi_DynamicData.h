#pragma once
// Room for vertices that live one frame: rings of dynamic vertex and index buffers. Within a frame
// callers take consecutive stride-aligned ranges of the current vertex buffer; the frame end moves each
// ring that was used to its next buffer, so a frame never writes into the buffer the last one drew from.
// The buffers are mapped in place: what callers write lands in the device's store, no copy at the unmap.
#include <cstdint>

#include "Core/core_Array.h"
#include "Driver/RHI-Common/rhi_Handle.h"

namespace rhi {

class DynamicData {
public:
  static constexpr uint32_t AllocFailed = 0xFFFFFFFFu;

  struct Entry {
    Handle buffer;
    uint32_t size;
    uint8_t* data; // null while not mapped
    uint32_t used;
  };

  DynamicData() = default;
  ~DynamicData(); // destroys the ring buffers
  DynamicData(const DynamicData&) = delete;
  DynamicData& operator=(const DynamicData&) = delete;

  bool init(uint32_t vertex_mem_size, uint32_t index_mem_size, uint32_t buffer_count);
  // A byte offset in the current vertex buffer, a multiple of the stride, or AllocFailed.
  uint32_t alloc_vertices(uint32_t size, uint32_t stride);
  uint8_t* vertex_data();
  // alloc_vertices and vertex_data in one, for callers that write a few vertices at a time: the address
  // of the range (at: its byte offset), or null when there is no room or no mapped data. Taken inline
  // while both rings are mapped and the range fits; anything else goes the long way, with its warning.
  uint8_t* take_vertices(uint32_t size, uint32_t stride, uint32_t* at)
  {
    if (Entry* e = _open; e && stride) {
      const uint32_t rem = e->used % stride;
      const uint64_t offset = uint64_t(e->used) + (rem ? stride - rem : 0u);
      if (offset + size < e->size) {
        e->used = uint32_t(offset + size);
        *at = uint32_t(offset);
        return e->data + offset;
      }
    }
    return take_vertices_slow(size, stride, at);
  }
  Handle vertex_buffer() const
  {
    return _vertex_current < _vertices.count() ? _vertices.begin()[_vertex_current].buffer : InvalidHandle;
  }
  void next_frame();

  bool is_inited() const { return _DynDataInited; }
  uint32_t current_vertex_index() const { return _vertex_current; }
  uint32_t current_index_index() const { return _index_current; }
  const Entry& vertex_entry(uint32_t i) const { return _vertices[i]; }
  const Entry& index_entry(uint32_t i) const { return _indices[i]; }

private:
  void map_current();
  uint8_t* take_vertices_slow(uint32_t size, uint32_t stride, uint32_t* at);

  Array<Entry> _vertices{&mem::tmp_mem()};
  Array<Entry> _indices{&mem::tmp_mem()};
  // The current vertex entry while it and the current index entry are mapped, else null.
  Entry* _open = nullptr;
  uint32_t _vertex_current = 0;
  uint32_t _index_current = 0;
  bool _DynDataInited = false;
};

// The render interface's ring, set up by the device start-up.
DynamicData& dynamic_data();

} // namespace rhi
