/*
 * Creates, fills, maps, binds and destroys vertex and index buffers, with one set of templates
 * serving both kinds. The usage given at creation decides the storage: a dynamic buffer gets its
 * own device buffer, the others a block of a shared heap. Later calls tell the two apart by
 * whether the record's buffer pointer is set. Callers hold pool handles, which are resolved again
 * on each call, and a map must be closed by its unmap before the buffer is updated, mapped again
 * or destroyed.
 */
#include "render-dx11/rhi_VertexBuffer.h"

#include <cstring>
#include <new>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DeviceText.h"

namespace rhi {

// The pools and heaps live to the end of the process: blocks and buffers may still be given back
// while other statics go.
ResourcePool<VertexBuffer>& vertex_buffer_pool()
{
  static auto* pool = new ResourcePool<VertexBuffer>(rtVertexBuffer, "VertexBuffer");
  return *pool;
}

ResourcePool<IndexBuffer>& index_buffer_pool()
{
  static auto* pool = new ResourcePool<IndexBuffer>(rtIndexBuffer, "IndexBuffer");
  return *pool;
}

mem::RemoteHeap& vertex_heap()
{
  static auto* heap = new mem::RemoteHeap("VB", gpu::bind_vertex_buffer);
  return *heap;
}

mem::RemoteHeap& index_heap()
{
  static auto* heap = new mem::RemoteHeap("IB", gpu::bind_index_buffer);
  return *heap;
}

void init_vertex_buffer_pool()
{
  if (const rhi_Config* c = active_config()) vertex_buffer_pool().set_capacity(uint32_t(c->pool.max_vertex_buffer_count));
}

void init_index_buffer_pool()
{
  if (const rhi_Config* c = active_config()) index_buffer_pool().set_capacity(uint32_t(c->pool.max_index_buffer_count));
}

namespace {

// What tells the two kinds apart.
template <class B>
struct GeometryKind {
  // References are enough here: the pools and heaps are never deleted, so a kind can be built
  // afresh for each call.
  ResourcePool<B>& pool;
  mem::RemoteHeap& heap;
  uint32_t bind;
  const char* failed_text;   // device refusal of a dynamic buffer
  const char* no_block_text; // heap without room; null: no message
};

GeometryKind<VertexBuffer> vertex_kind()
{
  return {vertex_buffer_pool(), vertex_heap(), gpu::bind_vertex_buffer, "FAILED to create vertex-buffer:\n%s\n",
          "FAILED to alloc %u bytes of vertex-buffer memory\n"};
}

GeometryKind<IndexBuffer> index_kind()
{
  return {index_buffer_pool(), index_heap(), gpu::bind_index_buffer, "FAILED to create index-buffer:\n%s\n", nullptr};
}

// Copies block.size bytes, so data must hold at least that many. The box counts bytes along x: a
// block at offset 256 of size 64 covers 256 up to, not including, 320. A buffer is one row and one
// slice, hence bottom and back of 1; left at 0 they would make the box empty.
void write_block(const mem::RemoteHeap::Result& block, const void* data)
{
  gpu::Box box;
  box.left = block.offset;
  box.right = block.offset + block.size;
  box.bottom = 1;
  box.back = 1;
  immediate_context()->update_subresource(block.buffer, 0, &box, data, 0, 0);
}

template <class B>
void create_geometry(const GeometryKind<B>& kind, Handle* out, uint32_t size, const void* data, BufferUsage usage,
                     uint32_t misc_flags = 0)
{
  *out = InvalidHandle;
  // The handle was set invalid beforehand, so this and each later early return reports failure
  // through it.
  TASSERT_MSG(size, "desc.size");
  if (!size) return;
  if (usage == usageDynamic) {
    gpu::BufferDesc d;
    d.byte_width = size;
    d.usage = gpu::Usage::Dynamic;
    d.bind_flags = kind.bind;
    d.cpu_access_flags = gpu::cpu_access_write;
    d.misc_flags = misc_flags;
    // Passed only when there is data; without it the new buffer's contents are undefined until the
    // first write.
    const gpu::SubresourceData init{data, size, 0};
    gpu::Buffer* buffer = nullptr;
    gpu::Device* dev = device();
    // A missing device is turned into an error code, so it takes the same logging path as a
    // refusal by the device.
    const gpu::Result r = dev ? dev->create_buffer(d, data ? &init : nullptr, &buffer) : gpu::result_invalid_call;
    if (gpu::failed(r) || !buffer) {
      Log::error("DX11", kind.failed_text, d3d_error_text(r));
      return;
    }
    // The slot is taken only once the device buffer exists, so a refused creation has nothing to
    // undo in the pool.
    const Handle h = kind.pool.allocate();
    B* b = kind.pool.resolve(h);
    if (!b) {
      // The pool was full after all: the buffer would have no owner.
      buffer->release();
      return;
    }
    b->size = size;
    b->buffer = buffer;
    b->usage = usage;
    b->block = {};
    b->flags = 0;
    *out = h;
    return;
  }
  // Here the slot comes first, so it has to be given back when the heap has no room.
  const Handle h = kind.pool.allocate();
  B* b = kind.pool.resolve(h);
  if (!b) return;
  mem::RemoteHeap::Result block;
  if (!kind.heap.alloc(size, &block)) {
    kind.pool.release(h);
    if (kind.no_block_text) Log::error("DX11", kind.no_block_text, size);
    return;
  }
  b->size = size;
  b->buffer = nullptr;
  b->usage = usage;
  // The block is kept whole because its buffer and offset are needed again for writing, binding
  // and freeing.
  b->block = block;
  b->flags = 0;
  if (data) write_block(block, data);
  *out = h;
}

template <class B>
void destroy_geometry(const GeometryKind<B>& kind, Handle h)
{
  if (h == InvalidHandle) return;
  B* self = kind.pool.resolve(h);
  if (!self) return;
  TASSERT_MSG(!self->is_mapped(), "!self->is_mapped");
  // A buffer destroyed while mapped is unmapped first, so that no open map outlives the record.
  if (self->is_mapped() && self->buffer) immediate_context()->unmap(self->buffer, 0);
  // Exactly one owner gets the storage back: the device buffer through its reference count, or the
  // heap by the block's buffer and offset.
  if (self->buffer)
    self->buffer->release();
  else if (self->block.buffer)
    kind.heap.free(self->block.buffer, self->block.offset);
  *self = B{};
  kind.pool.release(h);
}

// Shared gate of map and unmap: gives the record only for a dynamic buffer that has its device
// buffer. Heap blocks are refused, since they share a device buffer with other blocks and a
// discard would lose those too.
template <class B>
B* mappable(const GeometryKind<B>& kind, Handle h)
{
  B* self = kind.pool.resolve(h);
  if (!self) return nullptr;
  TASSERT_MSG(self->usage != usageStatic, "self->usage != usageStatic");
  TASSERT_MSG(self->usage != usageDefault, "self->usage != usageDefault");
  return self->usage == usageDynamic && self->buffer ? self : nullptr;
}

template <class B>
void* map_geometry(const GeometryKind<B>& kind, Handle h, uint32_t offset)
{
  B* self = mappable(kind, h);
  if (!self) return nullptr;
  TASSERT_MSG(!self->is_mapped(), "!self->is_mapped");
  // An offset equal to the size passes and yields a pointer just past the end, with no room to
  // write.
  if (self->is_mapped() || offset > self->size) return nullptr;
  gpu::MappedSubresource m;
  // Discard drops the old contents of the whole buffer, also the bytes before the offset, so
  // whatever the draws read must be written again.
  if (gpu::failed(immediate_context()->map(self->buffer, 0, gpu::MapType::WriteDiscard, 0, &m)) || !m.data)
    return nullptr;
  self->flags |= 1;
  return static_cast<uint8_t*>(m.data) + offset;
}

template <class B>
void unmap_geometry(const GeometryKind<B>& kind, Handle h, uint32_t written)
{
  B* self = mappable(kind, h);
  if (!self) return;
  TASSERT_MSG(self->is_mapped(), "self->is_mapped");
  if (!self->is_mapped()) return;
  // The map's offset is not remembered, so written counts from byte 0: mapping at 256 and filling
  // 64 bytes means passing 320.
  immediate_context()->unmap_written(self->buffer, written);
  self->flags &= ~1u;
}

} // namespace

void create_vertex_buffer(Handle* out, uint32_t size, const void* data, BufferUsage usage)
{
  create_geometry(vertex_kind(), out, size, data, usage);
}

void create_index_buffer(Handle* out, uint32_t size, const void* data, BufferUsage usage)
{
  create_geometry(index_kind(), out, size, data, usage);
}

void create_ring_vertex_buffer(Handle* out, uint32_t size)
{
  // No initial data is given: the owner must write the ring through a map before a draw reads it.
  create_geometry(vertex_kind(), out, size, nullptr, usageDynamic, gpu::misc_map_in_place);
}

void create_ring_index_buffer(Handle* out, uint32_t size)
{
  create_geometry(index_kind(), out, size, nullptr, usageDynamic, gpu::misc_map_in_place);
}

void destroy_vertex_buffer(Handle h) { destroy_geometry(vertex_kind(), h); }
void destroy_index_buffer(Handle h) { destroy_geometry(index_kind(), h); }

// Returns false without writing for a dead handle, a static or mapped buffer, or a range past the
// end. Offset 0xFFFFFFF0 with size 0x20 sums to 0x100000010 and is refused, where a 32-bit sum
// would give 0x10 and pass.
bool update_vertex_buffer(Handle h, const void* data, uint32_t offset, uint32_t size)
{
  VertexBuffer* self = vertex_buffer_pool().resolve(h);
  if (!self) return false;
  TASSERT_MSG(self->usage != usageStatic, "self->usage != usageStatic");
  TASSERT_MSG(!self->is_mapped(), "!self->is_mapped");
  if (self->usage == usageStatic || self->is_mapped()) return false;
  // In 64 bits, so that no offset and size can wrap around into range.
  if (uint64_t(offset) + size > self->size) return false;
  if (self->buffer) {
    gpu::MappedSubresource m;
    if (gpu::failed(immediate_context()->map(self->buffer, 0, gpu::MapType::WriteDiscard, 0, &m)) || !m.data)
      return false;
    std::memcpy(static_cast<uint8_t*>(m.data) + offset, data, size);
    immediate_context()->unmap(self->buffer, 0);
    return true;
  }
  // write_block always rewrites the full block, so a partial range cannot be honoured here.
  TASSERT_MSG(offset == 0, "offset == 0");
  TASSERT_MSG(size == self->size, "size == self->size");
  if (offset != 0 || size != self->size) return false;
  write_block(self->block, data);
  return true;
}

void* map_vertex_buffer(Handle h, uint32_t offset) { return map_geometry(vertex_kind(), h, offset); }
void* map_index_buffer(Handle h, uint32_t offset) { return map_geometry(index_kind(), h, offset); }
void unmap_vertex_buffer(Handle h, uint32_t written) { unmap_geometry(vertex_kind(), h, written); }
void unmap_index_buffer(Handle h, uint32_t written) { unmap_geometry(index_kind(), h, written); }

void bind_vertex_buffer(Handle h, uint32_t slot, uint32_t offset, uint32_t stride, gpu::DeviceContext* context)
{
  const VertexBuffer* self = vertex_buffer_pool().resolve(h);
  if (!self || !context) return;
  gpu::Buffer* buffer = self->device_buffer();
  // The caller's offset is relative to its own buffer: 64 into a block at 4096 binds byte 4160.
  // For a dynamic buffer the added part is 0.
  const uint32_t device_offset = offset + self->device_offset();
  context->ia_set_vertex_buffers(slot, 1, &buffer, &stride, &device_offset);
}

void bind_index_buffer(Handle h, uint32_t offset, gpu::DeviceContext* context)
{
  const IndexBuffer* self = index_buffer_pool().resolve(h);
  if (!self || !context) return;
  // The offset is in bytes, not indices: to start at index 300, pass 600.
  context->ia_set_index_buffer(self->device_buffer(), gpu::Format::R16_UInt, offset + self->device_offset());
}

const VertexBuffer* find_vertex_buffer(Handle h) { return vertex_buffer_pool().is_valid(h) ? vertex_buffer_pool().resolve(h) : nullptr; }
const IndexBuffer* find_index_buffer(Handle h) { return index_buffer_pool().is_valid(h) ? index_buffer_pool().resolve(h) : nullptr; }

} // namespace rhi
