#pragma once
// Vertex and index buffers: dynamic ones own a device buffer written through discard maps; default and
// static ones are blocks of the remote heaps "VB" and "IB", bound with the block's offset. Indices are
// 16 bits wide.
#include <cstdint>

#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_ResourcePool.h"
#include "render-dx11/mem_RemoteHeap.h"

namespace gpu {
class Buffer;
class DeviceContext;
} // namespace gpu

namespace rhi {

enum BufferUsage : uint32_t {
  usageDefault = 0, // heap block, rewritten whole by an update
  usageStatic = 1,  // heap block, written once at creation
  usageDynamic = 2, // own buffer, mapped with discard
};

struct GeometryBuffer {
  uint32_t size = 0;
  gpu::Buffer* buffer = nullptr; // own device buffer, dynamic buffers only
  uint32_t usage = usageDefault;
  mem::RemoteHeap::Result block; // the heap block of the other usages
  uint32_t flags = 0;            // bit 0 while mapped

  bool is_mapped() const { return (flags & 1) != 0; }
  // The device buffer and the offset of the buffer's first byte in it.
  gpu::Buffer* device_buffer() const { return buffer ? buffer : block.buffer; }
  uint32_t device_offset() const { return buffer ? 0 : block.offset; }
};

struct VertexBuffer : GeometryBuffer {};
struct IndexBuffer : GeometryBuffer {};

ResourcePool<VertexBuffer>& vertex_buffer_pool();
ResourcePool<IndexBuffer>& index_buffer_pool();
mem::RemoteHeap& vertex_heap();
mem::RemoteHeap& index_heap();

// Sizing from the active configuration's "pool" block; nothing without one.
void init_vertex_buffer_pool();
void init_index_buffer_pool();

// The handle is rhi::InvalidHandle when the buffer cannot be made.
void create_vertex_buffer(Handle* out, uint32_t size, const void* data, BufferUsage usage);
void create_index_buffer(Handle* out, uint32_t size, const void* data, BufferUsage usage);
// Dynamic buffers of a ring its owner turns at the frame end, never mapping one while draws that read
// it may be pending: the map is the device's store itself, so nothing is copied at the unmap.
void create_ring_vertex_buffer(Handle* out, uint32_t size);
void create_ring_index_buffer(Handle* out, uint32_t size);
void destroy_vertex_buffer(Handle h);
void destroy_index_buffer(Handle h);

// Dynamic buffers take any range (the rest of the buffer is discarded); default ones only the whole.
bool update_vertex_buffer(Handle h, const void* data, uint32_t offset, uint32_t size);

// The mapped memory plus the offset, or null; dynamic buffers only.
void* map_vertex_buffer(Handle h, uint32_t offset);
void* map_index_buffer(Handle h, uint32_t offset);
// written: how many bytes from the start were written since the map (all of them by default).
void unmap_vertex_buffer(Handle h, uint32_t written = ~0u);
void unmap_index_buffer(Handle h, uint32_t written = ~0u);

void bind_vertex_buffer(Handle h, uint32_t slot, uint32_t offset, uint32_t stride, gpu::DeviceContext* context);
void bind_index_buffer(Handle h, uint32_t offset, gpu::DeviceContext* context);

// The buffer's record, or null for a handle that names none.
const VertexBuffer* find_vertex_buffer(Handle h);
const IndexBuffer* find_index_buffer(Handle h);

} // namespace rhi
