#pragma once
// The 2-D benchmarks' passes: a real packet list into the back buffer around each timed recording, so
// what is measured is the drawing into the batches and the pass end's submission, never the frame end
// (the GPU's part).
#include <benchmark/benchmark.h>

#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"

namespace bench2d {

inline void open_pass(rhi::Handle& scene, rhi::Handle& list)
{
  rhi::RenderSceneDesc d;
  d.targets[0].texture = rhi::InvalidHandle;
  d.depth_target = rhi::InvalidHandle;
  rhi::create_packet_lists(&scene, d, 1, &list);
  rhi::submit_scene(scene);
  rhi::PacketList::begin(list, 0, 0, 0, 0);
}

inline void close_pass(rhi::Handle scene, rhi::Handle list)
{
  rhi::destroy_packet_list(list);
  rhi::close_scene(scene);
  rhi::end_frame();
}

// Ends the Render2D pass begun by the caller into a pass of its own, and the frame.
inline void end_untimed_pass()
{
  rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
  open_pass(scene, list);
  Render2D::instance().end(list, 0, 0, 0, 0);
  close_pass(scene, list);
}

// Every iteration times Render2D::begin, draw(r) and Render2D::end into a fresh pass.
template <class Draw>
void time_passes(benchmark::State& state, Draw draw)
{
  Render2D& r = Render2D::instance();
  for (auto _ : state) {
    state.PauseTiming();
    rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
    open_pass(scene, list);
    state.ResumeTiming();
    r.begin();
    draw(r);
    r.end(list, 0, 0, 0, 0);
    state.PauseTiming();
    close_pass(scene, list);
    state.ResumeTiming();
  }
}

} // namespace bench2d
