/*
 * Keeps shader constants in a memory copy per buffer and uploads that copy only when it has
 * changed. Creation takes the register count from a pipeline state and sizes both the device
 * buffer and the copy by it. The set functions write to the copy and mark it dirty;
 * apply_const_buffer uploads a dirty copy, clears the mark and enters the buffer in the caller's
 * slot table. Callers hold pool handles, which are resolved again on each call.
 */
#include "render-dx11/rhi_ConstBuffer.h"

#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DeviceText.h"
#include "render-dx11/rhi_PipelineState.h"

namespace rhi {

namespace {

// Memory reserved once by init_const_buffer_pool; reserved turns true only when the allocation
// succeeded.
struct ConstBufferRing {
  uint32_t size = 0;
  uint8_t* start = nullptr;
  uint8_t* current = nullptr;
  uint32_t word0 = 0, word1 = 0;
  bool reserved = false;
} g_const_ring;

// kind 1 reads the vertex program's register counts, another kind the fragment program's. *out
// stays InvalidHandle unless everything succeeds.
void create_const_buffer(Handle* out, Handle pipeline_state, uint32_t index, uint32_t kind)
{
  *out = InvalidHandle;
  const PipelineState* ps = find_pipeline_state(pipeline_state);
  if (!ps || index >= 8) return;
  const Handle h = const_buffer_pool().allocate();
  ConstBuffer* cb = const_buffer_pool().resolve(h);
  if (!cb) return;
  const uint32_t reg_cnt = kind == 1u ? ps->vp.reg_count[index] : ps->fp.reg_count[index];
  // Holds for a reused record because destroy_const_buffer resets it before giving the handle
  // back.
  TASSERT_MSG(!cb->_value, "!_value");
  if (reg_cnt == 0) {
    Log::error("PipelineStateDX11",
               "%s const-buffer#%u has zero reg.count,, probably was optimized-out due to unused variables in shader\n",
               kind == 1u ? "vertex" : "fragment", index);
    TASSERT_MSG(reg_cnt, "reg_cnt");
  }
  gpu::BufferDesc d;
  // A register is four floats, 16 bytes, so 5 registers take 80 bytes.
  d.byte_width = reg_cnt * 16;
  d.usage = gpu::Usage::Default;
  d.bind_flags = gpu::bind_constant_buffer;
  gpu::Buffer* buffer = nullptr;
  gpu::Device* dev = device();
  const gpu::Result r = dev ? dev->create_buffer(d, nullptr, &buffer) : gpu::result_invalid_call;
  uint8_t* shadow = gpu::succeeded(r) ? static_cast<uint8_t*>(id_mem().alloc(size_t(reg_cnt) * 16)) : nullptr;
  if (gpu::failed(r) || !buffer || !shadow) {
    if (gpu::failed(r)) Log::error("DX11", "FAILED to create const-buffer:\n%s\n", d3d_error_text(r));
    if (buffer) buffer->release();
    // A buffer that cannot hold anything is no buffer: the caller gets the invalid handle.
    const_buffer_pool().release(h);
    return;
  }
  // Registers the caller never sets are uploaded as zeros.
  std::memset(shadow, 0, size_t(reg_cnt) * 16);
  cb->kind = kind;
  cb->buffer = buffer;
  cb->_value = shadow;
  cb->slot = index;
  cb->reg_count = reg_cnt;
  // Bit 0 is the dirty mark; setting it here makes the first apply upload the zeros.
  cb->flags = 1;
  ++cb->version;
  *out = h;
}

// The shadow copy's bytes [reg * 16 + component * 4, + floats * 4) when they lie inside it.
float* const_floats(Handle h, uint32_t reg, uint32_t component, uint32_t floats)
{
  ConstBuffer* cb = const_buffer_pool().resolve(h);
  if (!cb || !cb->_value || reg >= cb->reg_count || component > 3) return nullptr;
  // The range may run on into the next register but not past the last. Register 1, component 2 and
  // 3 floats end at 16 + 8 + 12 = 36, which fits 3 registers (48 bytes) but not 2 (32).
  const uint64_t end = uint64_t(reg) * 16 + uint64_t(component) * 4 + uint64_t(floats) * 4;
  if (end > uint64_t(cb->reg_count) * 16) return nullptr;
  // Marked before the write, so a caller that gets a pointer has to fill it.
  cb->flags |= 1;
  ++cb->version;
  return reinterpret_cast<float*>(cb->_value + size_t(reg) * 16 + size_t(component) * 4);
}

} // namespace

ResourcePool<ConstBuffer>& const_buffer_pool()
{
  // Made on first use and never deleted, so it is still there while static objects are destroyed
  // at exit.
  static auto* pool = new ResourcePool<ConstBuffer>(rtConstBuffer, "ConstBuffer");
  return *pool;
}

void init_const_buffer_pool()
{
  const rhi_Config* c = active_config();
  if (!c) return;
  // A later call keeps the ring it has and only sets the pool capacity again; after a failed
  // allocation it tries once more.
  if (!g_const_ring.reserved && c->constbuffer_ringbuf_size > 0) {
    g_const_ring.size = uint32_t(c->constbuffer_ringbuf_size);
    g_const_ring.start = static_cast<uint8_t*>(id_mem().alloc_aligned(g_const_ring.size, 64));
    g_const_ring.current = g_const_ring.start;
    g_const_ring.word0 = g_const_ring.word1 = 0;
    g_const_ring.reserved = g_const_ring.start != nullptr;
  }
  const_buffer_pool().set_capacity(uint32_t(c->pool.max_const_buffer_count));
}

const uint8_t* const_buffer_ring() { return g_const_ring.start; }
uint32_t const_buffer_ring_size() { return g_const_ring.reserved ? g_const_ring.size : 0; }

void create_vertex_const_buffer(Handle* out, Handle pipeline_state, uint32_t index)
{
  create_const_buffer(out, pipeline_state, index, 1u);
}

void create_fragment_const_buffer(Handle* out, Handle pipeline_state, uint32_t index)
{
  create_const_buffer(out, pipeline_state, index, 2u);
}

void destroy_const_buffer(Handle h)
{
  ConstBuffer* cb = const_buffer_pool().resolve(h);
  if (!cb) return;
  // Creation sets the buffer and its copy together, so one test covers both.
  if (cb->buffer) {
    cb->buffer->release();
    id_mem().free(cb->_value);
  }
  *cb = ConstBuffer{};
  const_buffer_pool().release(h);
}

// data must hold reg_count * 16 bytes. The sum is made in 64 bits, so a huge first_reg cannot wrap
// round and pass the test.
bool set_const_data(Handle h, uint32_t first_reg, uint32_t reg_count, const void* data)
{
  ConstBuffer* cb = const_buffer_pool().resolve(h);
  if (!cb || !cb->_value || uint64_t(first_reg) + reg_count > cb->reg_count) return false;
  std::memcpy(cb->_value + size_t(first_reg) * 16, data, size_t(reg_count) * 16);
  cb->flags |= 1;
  ++cb->version;
  return true;
}

bool set_const_float(Handle h, uint32_t reg, uint32_t component, float value)
{
  float* p = const_floats(h, reg, component, 1);
  if (p) *p = value;
  return p != nullptr;
}

// From component 3 the second value lands in component 0 of the next register, if there is one.
bool set_const_float2(Handle h, uint32_t reg, uint32_t component, const float* values)
{
  float* p = const_floats(h, reg, component, 2);
  if (p) std::memcpy(p, values, 8);
  return p != nullptr;
}

bool set_const_float3(Handle h, uint32_t reg, uint32_t component, const float* values)
{
  float* p = const_floats(h, reg, component, 3);
  if (p) std::memcpy(p, values, 12);
  return p != nullptr;
}

gpu::Buffer* apply_const_buffer(Handle h, gpu::DeviceContext* context, gpu::Buffer* slots[8])
{
  ConstBuffer* cb = const_buffer_pool().resolve(h);
  return cb ? apply_const_buffer(*cb, context, slots) : nullptr;
}

// Uploads the whole copy even after a change of one float. It only records the buffer in slots,
// which may be null; binding the table to the context is left to the caller.
gpu::Buffer* apply_const_buffer(ConstBuffer& cb, gpu::DeviceContext* context, gpu::Buffer* slots[8])
{
  if (!cb.buffer || !context) return nullptr;
  if (cb.is_dirty()) {
    context->update_subresource(cb.buffer, 0, nullptr, cb._value, cb.reg_count * 16, 0);
    cb.flags &= ~1u;
  }
  if (slots && cb.slot < 8) slots[cb.slot] = cb.buffer;
  return cb.buffer;
}

const ConstBuffer* find_const_buffer(Handle h)
{
  return const_buffer_pool().is_valid(h) ? const_buffer_pool().resolve(h) : nullptr;
}

} // namespace rhi
