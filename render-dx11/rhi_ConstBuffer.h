#pragma once
// Const buffers: the constants of one buffer slot of one program of a pipeline state, written into a
// shadow copy of 16-byte registers and uploaded when applied while a draw is recorded, if changed.
#include <cstdint>

#include "Driver/RHI-Common/rhi_Handle.h"
#include "Driver/RHI-Common/rhi_ResourcePool.h"

namespace gpu {
class Buffer;
class DeviceContext;
} // namespace gpu

namespace rhi {

constexpr uint32_t InvalidIndex = 0xFFFFFFFFu;

struct ConstBuffer {
  uint32_t kind = 0; // 1 vertex, 2 fragment program
  gpu::Buffer* buffer = nullptr;
  uint8_t* _value = nullptr; // shadow copy, register count x 16 bytes on idMem
  uint32_t slot = InvalidIndex;
  uint32_t reg_count = 0;
  uint32_t flags = 0; // bit 0 dirty
  uint32_t version = 0; // bumped by every change: a command list knows which values it has uploaded

  bool is_dirty() const { return (flags & 1) != 0; }
};

ResourcePool<ConstBuffer>& const_buffer_pool();

// Reserves the const-buffer ring and sizes the pool from the active configuration; nothing without one.
void init_const_buffer_pool();
// The reserved ring (null before the set-up) and its size.
const uint8_t* const_buffer_ring();
uint32_t const_buffer_ring_size();

// The const buffer of the index (0 to 7) of the state's vertex or fragment program; rhi::InvalidHandle
// when it cannot be made (no such state, no registers at that index, the device refuses, pool full).
void create_vertex_const_buffer(Handle* out, Handle pipeline_state, uint32_t index);
void create_fragment_const_buffer(Handle* out, Handle pipeline_state, uint32_t index);
void destroy_const_buffer(Handle h);

bool set_const_data(Handle h, uint32_t first_reg, uint32_t reg_count, const void* data);
bool set_const_float(Handle h, uint32_t reg, uint32_t component, float value);
bool set_const_float2(Handle h, uint32_t reg, uint32_t component, const float* values);
bool set_const_float3(Handle h, uint32_t reg, uint32_t component, const float* values);

// Uploads the shadow copy when it changed, puts the buffer into the slot table and returns it.
gpu::Buffer* apply_const_buffer(Handle h, gpu::DeviceContext* context, gpu::Buffer* slots[8]);
// The same for a buffer already resolved.
gpu::Buffer* apply_const_buffer(ConstBuffer& cb, gpu::DeviceContext* context, gpu::Buffer* slots[8]);

const ConstBuffer* find_const_buffer(Handle h);

// Asks for the lines a draw recorded soon will read of the buffer: its pool entry, and once that is
// in the cache (a later call for the same handle), its device buffer.
inline void prefetch_const_buffer_entry(Handle h)
{
  if (const ConstBuffer* cb = const_buffer_pool().peek(h)) __builtin_prefetch(cb);
}
inline void prefetch_const_buffer_data(Handle h)
{
  if (const ConstBuffer* cb = const_buffer_pool().peek(h)) __builtin_prefetch(cb->buffer);
}

} // namespace rhi
