#pragma once
// What the render interface counts: resource and per-frame counters in the statistics table, its
// profiler counter, and the "idMem" heap its rings, states, uploads and shader data come from.
#include <cstdint>

namespace mem {
class Allocator;
}

namespace rhi {

// Indices in the statistics table, in registration order; ~0 before rhi::register_counters.
struct StatIndices {
  uint32_t vertex_buffer = ~0u;
  uint32_t index_buffer = ~0u;
  uint32_t const_buffer = ~0u;
  uint32_t texture = ~0u;
  uint32_t texture_set = ~0u;
  uint32_t pipeline_state = ~0u;
  uint32_t dip = ~0u;
  uint32_t dp = ~0u;
  uint32_t set_pipeline_state = ~0u;
  uint32_t set_tex = ~0u;
  uint32_t set_constbuf = ~0u;
  uint32_t triangles = ~0u;
};
extern StatIndices stat;

// The profiler counter the frame end opens around each command-list execution (the one the core
// leaves unnamed).
constexpr uint32_t ProfilerExecCmdList = 4;

// Registers the counters above in their order and names the profiler counter "rhi'exec-cmd-list".
void register_counters();

// The idMem heap, made and entered into the allocator list on the first call.
mem::Allocator& id_mem();

} // namespace rhi
