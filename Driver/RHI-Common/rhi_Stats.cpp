#include "Driver/RHI-Common/rhi_Stats.h"

#include <new>

#include "Core/core_ProfilerEx.h"
#include "Core/core_StatCounters.h"
#include "Core/mem_StdAlloc.h"

namespace rhi {

StatIndices stat;

void register_counters()
{
  // Resource counters keep their values across frames; the others are zeroed every frame.
  stat.vertex_buffer = StatCounters::register_persistent("rhi'rc.vertex-buffer", "vb-count", -1);
  stat.index_buffer = StatCounters::register_persistent("rhi'rc.index-buffer", "ib-count", -1);
  stat.const_buffer = StatCounters::register_persistent("rhi'rc.const-buffer", "cb-count", -1);
  stat.texture = StatCounters::register_persistent("rhi'rc.texture", "tex-count", -1);
  stat.texture_set = StatCounters::register_persistent("rhi'rc.texture-set", "texset-count", -1);
  stat.pipeline_state = StatCounters::register_persistent("rhi'rc.pipeline-state", "ps-count", -1);
  stat.dip = StatCounters::register_counter("rhi'dip-count", "dip-count", -1);
  stat.dp = StatCounters::register_counter("rhi'dp", "dp-count", -1);
  stat.set_pipeline_state = StatCounters::register_counter("rhi'set-pipeline-state", "set-ps-count", -1);
  stat.set_tex = StatCounters::register_counter("rhi'set-tex", "set-tex-count", -1);
  stat.set_constbuf = StatCounters::register_counter("rhi'set-constbuf", "set-cb-count", -1);
  stat.triangles = StatCounters::register_counter("rhi'triangles", "triangles", -1);
  // Without a profiler (tools, tests) there is no counter to name.
  if (ProfilerEx::is_initialized()) ProfilerEx::set_name(ProfilerExecCmdList, "rhi'exec-cmd-list");
}

mem::Allocator& id_mem()
{
  // Placed in static storage and never destroyed: blocks from it may be freed during exit.
  alignas(mem::StdAlloc) static unsigned char storage[sizeof(mem::StdAlloc)];
  static mem::Allocator* heap = [] {
    mem::Allocator* a = new (storage) mem::StdAlloc("idMem");
    mem::register_allocator(a);
    return a;
  }();
  return *heap;
}

} // namespace rhi
