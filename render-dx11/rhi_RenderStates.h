#pragma once
// Render states: depth-stencil states (pooled, or shared through a reference-counted cache keyed by their
// packed description), sets of up to 16 samplers, and the rasterizer states command lists derive from
// their cull, scissor and fill bits. Also the process-wide depth convention.
#include <cstdint>

#include "Driver/RHI-Common/rhi_Handle.h"

namespace gpu {
class DeviceContext;
class RasterizerState;
class SamplerState;
} // namespace gpu

namespace rhi {

// Comparison index of default depth descriptions (3 less-or-equal) and the depth clear value of scenes.
extern uint32_t default_depth_func;
extern float default_depth_clear;

enum DepthFlags : uint8_t { dsDepthTest = 1u << 0, dsDepthWrite = 1u << 1 };

struct DepthStencilDesc {
  uint8_t bytes[8] = {};

  uint8_t flags() const { return bytes[4]; }
  // The engine's default: test and writes on with the process-wide comparison.
  static DepthStencilDesc make_default();
  static DepthStencilDesc make(bool test, bool write, uint32_t func);
};
static_assert(sizeof(DepthStencilDesc) == 8);

enum SamplerAddr : uint32_t { saWrap = 0, saClamp = 1, saMirror = 2 };
enum SamplerFilter : uint32_t { sfNearest = 0, sfLinear = 1 };
enum SamplerMipFilter : uint32_t { smNone = 0, smNearest = 1, smLinear = 2 };

struct SamplerDesc {
  uint8_t bytes[8] = {};

  static SamplerDesc make(uint32_t addr_u, uint32_t addr_v, uint32_t addr_w, uint32_t min, uint32_t mag,
                          uint32_t mip, float bias = 0);
  float mip_bias() const;
};
static_assert(sizeof(SamplerDesc) == 8);

constexpr uint32_t MaxSamplers = 16;

struct SamplerStateDesc {
  SamplerDesc samplers[MaxSamplers];
  uint32_t count = 1;
};

Handle create_depth_stencil_state(const DepthStencilDesc& desc);
void destroy_depth_stencil_state(Handle h);
void bind_depth_stencil_state(Handle h, gpu::DeviceContext* context);
Handle acquire_depth_stencil_state(const DepthStencilDesc& desc);
void release_depth_stencil_state(Handle h);
// Records in the shared cache (for checks and the statistics).
uint32_t shared_depth_stencil_count();

void init_sampler_state_pool();
Handle create_sampler_state(const SamplerStateDesc& desc);
void destroy_sampler_state(Handle h);
void bind_sampler_state(Handle h, gpu::DeviceContext* context);
// The device sampler i of a set, or null.
gpu::SamplerState* get_sampler(Handle h, uint32_t i);

gpu::RasterizerState* get_rasterizer_state(uint32_t key);

enum RasterKey : uint32_t { rkCullNone = 0, rkCullBack = 1, rkCullFront = 2, rkScissor = 1u << 3, rkWireframe = 1u << 4 };

} // namespace rhi
