/*
 * Builds device state objects from small packed descriptions. Depth-stencil and sampler objects
 * live in pools: a create call reserves a slot, decodes the description, asks the device for the
 * state and gives the slot back on failure, while the bind calls resolve the handle and do nothing
 * when it does not resolve. Acquire and release add reference counting over the depth-stencil
 * pool, so equal descriptions share one handle. Rasterizer states have no handles and come
 * straight from a cache searched by key bits.
 */
#include "render-dx11/rhi_RenderStates.h"

#include <cstring>
#include <vector>

#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_ResourcePool.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderThread.h"

namespace rhi {

uint32_t default_depth_func = 3;
float default_depth_clear = 1.0f;

namespace {

struct DepthStencilObject {
  gpu::DepthStencilState* state = nullptr;
  uint32_t stencil_ref = 0;
};

struct SamplerObject {
  uint32_t count = 0;
  gpu::SamplerState* samplers[MaxSamplers] = {};
};

// One description handed out by acquire; refs counts the acquires not yet released, and the record
// goes when it reaches zero.
struct SharedDepthRecord {
  DepthStencilDesc desc;
  Handle handle = InvalidHandle;
  uint32_t refs = 0;
};

struct RasterRecord {
  uint32_t key = 0;
  gpu::RasterizerState* state = nullptr;
};

ResourcePool<DepthStencilObject>& depth_pool()
{
  static auto* pool = new ResourcePool<DepthStencilObject>(rtDepthStencilState, "DepthStencilState");
  return *pool;
}

ResourcePool<SamplerObject>& sampler_pool()
{
  static auto* pool = new ResourcePool<SamplerObject>(rtSamplerState, "SamplerState");
  return *pool;
}

std::vector<SharedDepthRecord>& shared_depth()
{
  static std::vector<SharedDepthRecord> records;
  return records;
}

// Kept for the whole run and never torn down: the states must not be released after the device is gone.
std::vector<RasterRecord>& raster_cache()
{
  static auto* records = new std::vector<RasterRecord>();
  return *records;
}

gpu::AddressMode sampler_address(uint32_t v)
{
  switch (v) {
  case saClamp: return gpu::AddressMode::Clamp;
  case saMirror: return gpu::AddressMode::Mirror;
  default: return gpu::AddressMode::Wrap;
  }
}

// The value is composed from bits: 0x10 for linear min, 0x4 for linear mag, 0x1 for linear mip, so
// all three linear give 0x15. smNone and smNearest give the same filter, and out-of-range input
// falls back to point sampling.
gpu::Filter sampler_filter(uint32_t min, uint32_t mag, uint32_t mip)
{
  if (min > 1 || mag > 1 || mip > 2) return gpu::Filter::MinMagMipPoint;
  return gpu::Filter((min ? 0x10u : 0) | (mag ? 0x4u : 0) | (mip == smLinear ? 0x1u : 0));
}

} // namespace

// Byte 4 packs test in bit 0, writes in bit 1 and the comparison in bits 2-4: test, write and func
// 3 give 1 | 2 | 12 | 0xE0 = 0xEF. The shared cache compares all eight bytes, so every byte set
// here is part of a description's identity.
DepthStencilDesc DepthStencilDesc::make(bool test, bool write, uint32_t func)
{
  DepthStencilDesc d;
  d.bytes[0] = 0xFF;
  d.bytes[1] = 0xFF;
  d.bytes[4] = uint8_t((test ? dsDepthTest : 0) | (write ? dsDepthWrite : 0) | (func & 7u) << 2 | 0xE0u);
  return d;
}

DepthStencilDesc DepthStencilDesc::make_default() { return make(true, true, default_depth_func); }

// Byte 0 holds the three address modes and the min filter, two bits each; byte 1 holds mag and
// mip. Clamp on all axes with linear min, mag and mip gives 0x55 and 0x09, which
// create_sampler_state unpacks with the same shifts. The bias is copied as raw float bits into
// bytes 4-7.
SamplerDesc SamplerDesc::make(uint32_t addr_u, uint32_t addr_v, uint32_t addr_w, uint32_t min, uint32_t mag,
                              uint32_t mip, float bias)
{
  SamplerDesc s;
  s.bytes[0] = uint8_t((addr_u & 3u) | (addr_v & 3u) << 2 | (addr_w & 3u) << 4 | (min & 3u) << 6);
  s.bytes[1] = uint8_t((mag & 3u) | (mip & 3u) << 2);
  std::memcpy(&s.bytes[4], &bias, 4);
  return s;
}

float SamplerDesc::mip_bias() const
{
  float f;
  std::memcpy(&f, &bytes[4], 4);
  return f;
}

Handle create_depth_stencil_state(const DepthStencilDesc& desc)
{
  const Handle h = depth_pool().allocate();
  if (h == InvalidHandle) return InvalidHandle;
  DepthStencilObject* o = depth_pool().resolve(h);
  gpu::DepthStencilDesc d;
  const uint8_t f = desc.flags();
  d.depth_enable = (f & dsDepthTest) != 0;
  d.depth_write_mask = (f & dsDepthWrite) ? gpu::DepthWriteMask::All : gpu::DepthWriteMask::Zero;
  // The packed index counts from 0 and the device enumeration from 1: flags 0xEF give index 3, so
  // comparison 4.
  d.depth_func = gpu::Comparison(((f >> 2) & 7u) + 1);
  d.stencil_enable = false;
  gpu::DepthStencilState* s = nullptr;
  gpu::Device* dev = device();
  if (!dev || gpu::failed(dev->create_depth_stencil_state(d, &s)) || !s) {
    o->state = nullptr;
    depth_pool().release(h);
    return InvalidHandle;
  }
  o->state = s;
  o->stencil_ref = 0;
  return h;
}

void destroy_depth_stencil_state(Handle h)
{
  DepthStencilObject* o = depth_pool().resolve(h);
  if (!o) return;
  if (o->state) o->state->release();
  *o = DepthStencilObject{};
  depth_pool().release(h);
}

void bind_depth_stencil_state(Handle h, gpu::DeviceContext* context)
{
  const DepthStencilObject* o = depth_pool().resolve(h);
  if (o && context) context->om_set_depth_stencil_state(o->state, o->stencil_ref);
}

// Each successful call must be matched by one release_depth_stencil_state. A failed creation adds
// no record, so a later call tries again.
Handle acquire_depth_stencil_state(const DepthStencilDesc& desc)
{
  RHI_CHECK_RENDER_THREAD();
  std::vector<SharedDepthRecord>& records = shared_depth();
  for (SharedDepthRecord& r : records)
    if (std::memcmp(r.desc.bytes, desc.bytes, 8) == 0 && r.handle != InvalidHandle) {
      ++r.refs;
      return r.handle;
    }
  const Handle h = create_depth_stencil_state(desc);
  if (h == InvalidHandle) return InvalidHandle;
  if (records.size() == records.capacity()) records.reserve(records.size() + 128);
  records.push_back(SharedDepthRecord{desc, h, 1});
  return h;
}

// Drops one reference and destroys the state with the last one. A handle with no record in the
// shared cache is left alone.
void release_depth_stencil_state(Handle h)
{
  RHI_CHECK_RENDER_THREAD();
  std::vector<SharedDepthRecord>& records = shared_depth();
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].handle != h) continue;
    if (--records[i].refs == 0) {
      destroy_depth_stencil_state(h);
      records.erase(records.begin() + ptrdiff_t(i));
    }
    return;
  }
}

uint32_t shared_depth_stencil_count() { return uint32_t(shared_depth().size()); }

void init_sampler_state_pool()
{
  if (const rhi_Config* c = active_config()) sampler_pool().set_capacity(uint32_t(c->pool.max_sampler_state_count));
}

Handle create_sampler_state(const SamplerStateDesc& desc)
{
  // A set of no samplers binds nothing, and more than 16 would run past the objects.
  if (desc.count == 0 || desc.count > MaxSamplers) return InvalidHandle;
  gpu::Device* dev = device();
  if (!dev) return InvalidHandle;
  const Handle h = sampler_pool().allocate();
  if (h == InvalidHandle) return InvalidHandle;
  SamplerObject* o = sampler_pool().resolve(h);
  *o = SamplerObject{};
  o->count = desc.count;
  for (uint32_t i = 0; i < desc.count; ++i) {
    const SamplerDesc& s = desc.samplers[i];
    gpu::SamplerDesc d;
    d.filter = sampler_filter(s.bytes[0] >> 6, s.bytes[1] & 3u, (s.bytes[1] >> 2) & 3u);
    d.address_u = sampler_address(s.bytes[0] & 3u);
    d.address_v = sampler_address((s.bytes[0] >> 2) & 3u);
    d.address_w = sampler_address((s.bytes[0] >> 4) & 3u);
    d.mip_lod_bias = s.mip_bias();
    d.max_anisotropy = 0;
    // The full float range leaves the mip level unclamped.
    d.min_lod = -3.402823466e+38f;
    d.max_lod = 3.402823466e+38f;
    gpu::SamplerState* state = nullptr;
    if (gpu::failed(dev->create_sampler_state(d, &state)) || !state) {
      // Samplers 0 to i-1 already exist and are released here, so a set is either complete or
      // absent.
      for (uint32_t j = 0; j < i; ++j) o->samplers[j]->release();
      *o = SamplerObject{};
      sampler_pool().release(h);
      return InvalidHandle;
    }
    o->samplers[i] = state;
  }
  return h;
}

void destroy_sampler_state(Handle h)
{
  SamplerObject* o = sampler_pool().resolve(h);
  if (!o) return;
  for (gpu::SamplerState* s : o->samplers)
    if (s) s->release();
  *o = SamplerObject{};
  sampler_pool().release(h);
}

void bind_sampler_state(Handle h, gpu::DeviceContext* context)
{
  const SamplerObject* o = sampler_pool().resolve(h);
  if (!o || !context) return;
  gpu::SamplerState* const* list = o->samplers;
  context->ps_set_samplers(0, o->count, list);
}

// Indices from count up to 15 give null, because creation clears the whole object first.
gpu::SamplerState* get_sampler(Handle h, uint32_t i)
{
  const SamplerObject* o = sampler_pool().resolve(h);
  return o && i < MaxSamplers ? o->samplers[i] : nullptr;
}

// Only the low five bits of the key tell states apart: back-face culling with scissor is 0x9. The
// cache keeps the reference, so callers must not release the result. A failure is not cached, and
// the next call tries the device again.
gpu::RasterizerState* get_rasterizer_state(uint32_t key)
{
  RHI_CHECK_RENDER_THREAD();
  std::vector<RasterRecord>& records = raster_cache();
  for (const RasterRecord& r : records)
    if ((r.key & 0x1Fu) == (key & 0x1Fu) && r.state) return r.state;
  gpu::Device* dev = device();
  if (!dev) return nullptr;
  gpu::RasterizerDesc d;
  d.fill_mode = (key & rkWireframe) ? gpu::FillMode::Wireframe : gpu::FillMode::Solid;
  switch (key & 7u) {
  case rkCullBack: d.cull_mode = gpu::CullMode::Back; break;
  case rkCullFront: d.cull_mode = gpu::CullMode::Front; break;
  default: d.cull_mode = gpu::CullMode::None; break;
  }
  d.front_counter_clockwise = false;
  d.depth_clip_enable = true;
  d.scissor_enable = (key & rkScissor) != 0;
  gpu::RasterizerState* s = nullptr;
  if (gpu::failed(dev->create_rasterizer_state(d, &s)) || !s) return nullptr;
  if (records.size() == records.capacity()) records.reserve(records.size() + 8);
  records.push_back(RasterRecord{key, s});
  return s;
}

} // namespace rhi
