#pragma once
// The scene queue and the frame end: scenes submitted during a frame (from any thread) are kept in
// submission order and replayed together on the immediate context when the frame ends; then the swap
// chain is presented, a pending screenshot is served and a pending resize applied.
#include <cstdint>

#include "Driver/RHI-Common/rhi_Handle.h"

namespace gpu {
class PassTimer;
}

namespace rhi {

// The scenes of one frame, in submission order.
struct SceneBatch {
  static constexpr uint32_t MaxSize = 32;
  Handle scenes[MaxSize];
  uint32_t _size = 0;
};

// Rows are width x 4 bytes, tightly packed, in the back buffer's blue-green-red-alpha order, top row first.
using ScreenshotCallback = void (*)(uint32_t width, uint32_t height, const void* pixels);

// Queues the scene for the next frame end; an immediate scene is not queued (it drew while recorded).
void submit_scene(Handle scene);
void enqueue_scene(Handle scene);
// The caller's work on the scene is done. Queued scenes are released by the frame end that executes
// them; an immediate scene is released here.
void close_scene(Handle scene);
// Replays the oldest batch, presents, serves a pending screenshot, applies a pending resize.
void end_frame();
// The callback runs once, at a later frame end, after its present. A second request before the first
// was served keeps the first.
void request_screenshot(ScreenshotCallback callback);

// Batches waiting in the queue (the open one included).
uint32_t queued_batch_count();
// The scenes queued so far for the coming frame end, in order (at most max); their number.
uint32_t open_batch_scenes(Handle* out, uint32_t max);

// The device time of every scene of a recent frame, by the scene's label, in execution order: measured
// on the device while the frame end executes the scenes, read back a few frames later.
const gpu::PassTimer& scene_times();
void reset_scene_times();

} // namespace rhi
