/*
 * Records one thread's id and tests callers against it; the id is written before the release
 * store, so readers seeing the flag see it.
 */
#include "render-dx11/rhi_RenderThread.h"

#include <atomic>
#include <thread>

namespace rhi {

namespace {

std::atomic<bool> g_render_thread_known{false};
std::thread::id g_render_thread_id;

} // namespace

void set_render_thread()
{
  g_render_thread_id = std::this_thread::get_id();
  g_render_thread_known.store(true, std::memory_order_release);
}

bool on_render_thread()
{
  return !g_render_thread_known.load(std::memory_order_acquire) || g_render_thread_id == std::this_thread::get_id();
}

} // namespace rhi
