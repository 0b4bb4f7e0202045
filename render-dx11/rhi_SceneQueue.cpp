/*
 * Queues scenes into batches and replays the oldest batch on the immediate context at each frame
 * end. enqueue_scene opens a batch when none is open and appends to it; end_frame closes it,
 * replays, presents, serves a pending screenshot and applies a pending resize. The lock guards the
 * batch array and the open flag and is not held while lists execute. Replay consumes the scenes:
 * their command lists and pool entries are released, so the handles must not be used afterwards.
 * Immediate scenes bypass the queue and are given back by close_scene.
 */
#include "render-dx11/rhi_SceneQueue.h"

#include <cstring>
#include <vector>

#include "Core/core_ProfilerEx.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mt_CriticalSection.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Platform/gpu/gpu_Device.h"
#include "Platform/gpu/gpu_PassTimer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_RenderScene.h"

namespace rhi {

namespace {

constexpr const char* scene_queue_channel = "rhi.SceneQueue";

// While open is true the last batch is the one taking scenes; the ones before it wait for replay.
// packed_rows is kept between screenshots to reuse its storage.
struct SceneQueue {
  Array<SceneBatch> batches{&mem::tmp_mem()};
  bool open = false;
  CriticalSection lock;
  ScreenshotCallback _D3D11_PendingScreenshotCallback = nullptr;
  std::vector<uint8_t> packed_rows;
};

SceneQueue& scene_queue()
{
  static auto* q = new SceneQueue();
  return *q;
}

// Frees finished lists that were not replayed and returns the entry to the pool. The entry's own
// deferred contexts are left alone, since later scenes record into them again.
void release_list_entry(Handle h)
{
  CommandList* cl = command_list_pool().resolve(h);
  if (!cl) return;
  if (cl->main_list) cl->main_list->release();
  if (cl->updater_list) cl->updater_list->release();
  cl->main_list = cl->updater_list = nullptr;
  command_list_pool().release(h);
}

// The replayed list goes back to the deferred context that recorded it, which keeps its storage for
// the entry's next scene.
void execute(gpu::DeviceContext* immediate, gpu::CommandList*& list, gpu::DeviceContext* recorder)
{
  if (!list) return;
  {
    ProfilerEx::Scope scope(ProfilerExecCmdList);
    immediate->execute_command_list(list, false);
  }
  if (recorder) recorder->recycle_command_list(list);
  else list->release();
  list = nullptr;
}

// A list begun and never ended holds half a pass in its deferred context; the next scene reusing the
// entry would replay it, so it is finished here and thrown away.
void drop_unended(CommandList& cl)
{
  if (!cl.recording) return;
  Log::warning(scene_queue_channel, "command list '%s' was never ended; its commands are dropped\n",
               cl.label ? cl.label : "");
  cl.recording = 0;
  gpu::CommandList* drop = nullptr;
  // Only a deferred context can finish a list. Finishing takes the recorded commands out of the
  // context, and the result is released unplayed.
  if (cl.updater_context && cl.updater_context->is_deferred()) {
    cl.updater_context->finish_command_list(false, &drop);
    if (drop) drop->release();
    drop = nullptr;
  }
  if (cl.context && cl.context->is_deferred()) {
    cl.context->finish_command_list(false, &drop);
    if (drop) drop->release();
  }
  if (cl.main_list) cl.main_list->release();
  if (cl.updater_list) cl.updater_list->release();
  cl.main_list = cl.updater_list = nullptr;
}

void serve_screenshot(SceneQueue& q, gpu::DeviceContext* immediate)
{
  gpu::Texture2D* bb = back_buffer();
  if (!bb || !device()) return;
  const gpu::Texture2DDesc bd = bb->desc();
  gpu::Ref<gpu::Texture2D>& staging = screenshot_staging();
  if (!staging) staging = make_read_copy(bd);
  if (!staging) return; // retried at the next frame end
  immediate->copy_resource(staging.get(), bb);
  gpu::MappedSubresource m;
  const gpu::Result r = immediate->map(staging.get(), 0, gpu::MapType::Read, 0, &m);
  const ScreenshotCallback callback = q._D3D11_PendingScreenshotCallback;
  // Cleared before the callback runs, so the callback may ask for the next screenshot. From here
  // on a failed map drops the request, whereas a missing staging copy above leaves it pending.
  q._D3D11_PendingScreenshotCallback = nullptr;
  if (gpu::failed(r) || !m.data) {
    Log::error(scene_queue_channel, "screenshot dropped: the back-buffer copy cannot be read\n");
    return;
  }
  // Four bytes a pixel: a 1366-wide buffer has rows of 5464 bytes, so a copy with a pitch of 5504
  // carries 40 bytes of padding per row to strip.
  const uint32_t row = bd.width * 4;
  const uint8_t* pixels = static_cast<const uint8_t*>(m.data);
  if (m.row_pitch != 0 && m.row_pitch != row) {
    // The callback reads width x 4 bytes a row, whatever the copy's pitch.
    q.packed_rows.resize(size_t(row) * bd.height);
    for (uint32_t y = 0; y < bd.height; ++y)
      std::memcpy(q.packed_rows.data() + size_t(y) * row, pixels + size_t(y) * m.row_pitch, row);
    pixels = q.packed_rows.data();
  }
  // The pixels are valid only during the callback: the copy is unmapped next, and packed_rows is
  // overwritten by a later screenshot that needs packing.
  callback(bd.width, bd.height, pixels);
  immediate->unmap(staging.get(), 0);
}

gpu::PassTimer& pass_timer()
{
  static auto* t = new gpu::PassTimer();
  return *t;
}

void execute_oldest_batch(SceneQueue& q, gpu::DeviceContext* immediate)
{
  dynamic_data().next_frame();

  // The handles are copied out under the lock because an enqueue during the replay can change the
  // batch array.
  Handle scenes[SceneBatch::MaxSize];
  uint32_t count = 0;
  q.lock.lock();
  // With nothing queued the frame ends here, without a present or a screenshot.
  if (q.batches.count() == 0) {
    q.lock.unlock();
    return;
  }
  const SceneBatch& oldest = q.batches[0];
  count = oldest._size < SceneBatch::MaxSize ? oldest._size : SceneBatch::MaxSize;
  for (uint32_t i = 0; i < count; ++i) scenes[i] = oldest.scenes[i];
  q.lock.unlock();

  // First pass: the updater lists of the whole batch run before its main lists. Unended lists are
  // dropped here, so the second pass finds their pointers null and executes nothing for them.
  for (uint32_t i = 0; i < count; ++i) {
    const RenderScene* s = render_scene_pool().resolve(scenes[i]);
    if (!s) continue;
    for (const Handle h : s->command_lists) {
      CommandList* cl = command_list_pool().resolve(h);
      if (!cl) continue;
      drop_unended(*cl);
      execute(immediate, cl->updater_list, cl->own_updater_context);
    }
  }
  gpu::PassTimer& timer = pass_timer();
  // Second pass: main lists replay in enqueue order, and in list order within a scene. Each entry
  // goes back to its pool right after its replay.
  for (uint32_t i = 0; i < count; ++i) {
    const RenderScene* s = render_scene_pool().resolve(scenes[i]);
    if (!s) continue;
    timer.begin(s->label);
    for (const Handle h : s->command_lists) {
      CommandList* cl = command_list_pool().resolve(h);
      if (!cl) continue;
      execute(immediate, cl->main_list, cl->own_context);
      release_list_entry(h);
    }
  }
  timer.end();

  q.lock.lock();
  q.batches.remove(0);
  q.lock.unlock();
  for (uint32_t i = 0; i < count; ++i) {
    if (RenderScene* s = render_scene_pool().resolve(scenes[i])) s->command_lists.clear();
    render_scene_pool().release(scenes[i]);
  }

  if (gpu::SwapChain* chain = swap_chain()) chain->present(0, 0);
  timer.end_frame();
  if (q._D3D11_PendingScreenshotCallback) serve_screenshot(q, immediate);
}

} // namespace

void submit_scene(Handle scene) { enqueue_scene(scene); }

void enqueue_scene(Handle scene)
{
  const RenderScene* s = render_scene_pool().resolve(scene);
  if (!s || s->immediate) return;
  SceneQueue& q = scene_queue();
  q.lock.lock();
  if (!q.open) {
    q.batches.add(1);
    q.batches[q.batches.count() - 1]._size = 0;
    q.open = true;
  }
  SceneBatch& b = q.batches[q.batches.count() - 1];
  TASSERT_MSG(b._size < SceneBatch::MaxSize, "_size < MaxSize");
  if (b._size < SceneBatch::MaxSize) b.scenes[b._size++] = scene;
  q.lock.unlock();
}

void close_scene(Handle scene)
{
  RenderScene* s = render_scene_pool().resolve(scene);
  if (!s || !s->immediate) return;
  // Immediate scenes never reach the frame end: their lists went back at their end, the scene goes now.
  for (const Handle h : s->command_lists)
    if (command_list_pool().is_valid(h)) release_list_entry(h);
  s->command_lists.clear();
  render_scene_pool().release(scene);
}

void end_frame()
{
  gpu::DeviceContext* immediate = immediate_context();
  TASSERT_MSG(immediate, "_D3D11_ImmediateContext");
  if (!immediate) return;
  SceneQueue& q = scene_queue();
  q.lock.lock();
  // Closing first makes scenes enqueued during the replay start a new batch instead of joining the
  // one being replayed.
  q.open = false;
  q.lock.unlock();
  execute_oldest_batch(q, immediate);
  apply_pending_resize();
}

void request_screenshot(ScreenshotCallback callback)
{
  SceneQueue& q = scene_queue();
  TASSERT_MSG(!q._D3D11_PendingScreenshotCallback, "!_D3D11_PendingScreenshotCallback");
  if (q._D3D11_PendingScreenshotCallback) return;
  q._D3D11_PendingScreenshotCallback = callback;
}

const gpu::PassTimer& scene_times() { return pass_timer(); }
void reset_scene_times() { pass_timer().release(); }

uint32_t queued_batch_count()
{
  SceneQueue& q = scene_queue();
  q.lock.lock();
  const uint32_t n = q.batches.count();
  q.lock.unlock();
  return n;
}

// Copies at most max handles from the batch still taking scenes and returns how many were written;
// 0 when no batch is open.
uint32_t open_batch_scenes(Handle* out, uint32_t max)
{
  SceneQueue& q = scene_queue();
  q.lock.lock();
  uint32_t n = 0;
  if (q.open && q.batches.count()) {
    const SceneBatch& b = q.batches[q.batches.count() - 1];
    for (; n < b._size && n < max; ++n) out[n] = b.scenes[n];
  }
  q.lock.unlock();
  return n;
}

} // namespace rhi
