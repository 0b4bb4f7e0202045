/*
 * Makes the device, immediate context and swap chain in one call and keeps them, with the back
 * buffer, depth buffer and current size, in a single process-wide state that the accessors read.
 * create_device has to run first: it sets the active configuration, builds the size-dependent
 * views and starts the pools, heaps and classes used for drawing. A size change takes two steps:
 * request_resize only stores it, and apply_pending_resize later drops what refers to the old back
 * buffer, resizes the chain and builds the views again.
 */
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_SceneQueue.h"

#include "Core/core_Core.h"
#include "Core/core_Format.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_DeviceText.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_ShaderCompiler.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_RenderThread.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "render-dx11/rhi_VertexBuffer.h"

namespace rhi {

namespace {

constexpr const char* dx11_channel = "rhi.DX11";
constexpr const char* rhi_channel = "rhi";

// width, height and full_screen describe the chain as it was created or last resized with success.
// A failed resize leaves them alone, because its fallback needs the old size.
struct DeviceState {
  gpu::Ref<gpu::Device> device;
  gpu::Ref<gpu::DeviceContext> _D3D11_ImmediateContext;
  gpu::Ref<gpu::SwapChain> swap_chain;
  gpu::FeatureLevel _D3D11_FeatureLevel = gpu::FeatureLevel::Level_11_0;
  gpu::Ref<gpu::Texture2D> back_buffer;
  gpu::Ref<gpu::RenderTargetView> back_buffer_view;
  gpu::Ref<gpu::Texture2D> depth_buffer;
  gpu::Ref<gpu::DepthStencilView> depth_view;
  gpu::Ref<gpu::Texture2D> screenshot_staging;
  uint32_t width = 0, height = 0;
  bool full_screen = false;
  // Kept apart from the current size, so that a request can be compared with it and dropped when
  // nothing would change.
  struct {
    uint32_t width = 0, height = 0;
    bool full_screen = false;
    bool pending = false;
  } resize;
};

// Lives to the end of the process, as the device does: nothing releases it.
DeviceState& g_device_state()
{
  static auto* s = new DeviceState();
  return *s;
}

const char* yes_no(bool v) { return v ? "yes" : "no"; }

// Makes the 16-bit depth texture and its view, replacing what the state held. Its size must equal
// the back buffer's, as Direct3D 11 wants render target and depth view of one size when bound
// together. A failed view leaves the new texture stored without one.
bool make_depth_buffer(DeviceState& s, uint32_t width, uint32_t height)
{
  gpu::Texture2DDesc d;
  d.width = width;
  d.height = height;
  d.mip_levels = 1;
  d.array_size = 1;
  d.format = gpu::Format::D16_UNorm;
  d.usage = gpu::Usage::Default;
  d.bind_flags = gpu::bind_depth_stencil;
  gpu::Texture2D* t = nullptr;
  gpu::Result r = s.device->create_texture_2d(d, nullptr, &t);
  TASSERT_MSG(gpu::succeeded(r), "(((HRESULT)(hr)) >= 0)");
  if (gpu::failed(r)) return false;
  s.depth_buffer = gpu::Ref<gpu::Texture2D>::adopt(t);
  gpu::DepthStencilView* v = nullptr;
  r = s.device->create_depth_stencil_view(t, nullptr, &v);
  TASSERT_MSG(gpu::succeeded(r), "(((HRESULT)(hr)) >= 0)");
  if (gpu::failed(r)) return false;
  s.depth_view = gpu::Ref<gpu::DepthStencilView>::adopt(v);
  return true;
}

// Buffer 0 of the swap chain and its render-target view.
gpu::Result take_back_buffer(DeviceState& s)
{
  // The texture is stored before its view is made. After a failure, a set back_buffer therefore
  // means that the chain gave its buffer and only the view is lacking.
  gpu::Texture2D* t = nullptr;
  gpu::Result r = s.swap_chain->get_buffer(0, &t);
  if (gpu::failed(r)) return r;
  s.back_buffer = gpu::Ref<gpu::Texture2D>::adopt(t);
  gpu::RenderTargetView* v = nullptr;
  r = s.device->create_render_target_view(t, nullptr, &v);
  TASSERT_MSG(gpu::succeeded(r), "(((HRESULT)(hr)) >= 0)");
  if (gpu::succeeded(r)) s.back_buffer_view = gpu::Ref<gpu::RenderTargetView>::adopt(v);
  return r;
}

// The three queries stand alone: a failed threading or architecture query only loses its own
// lines, while a failed adapter query ends the report.
void print_device_info(DeviceState& s)
{
  gpu::ThreadingSupport threading;
  if (gpu::succeeded(s.device->check_threading_support(&threading)))
    Log::printf("  concurrent-create : %s\n  command-lists     : %s\n", yes_no(threading.driver_concurrent_creates),
                yes_no(threading.driver_command_lists));
  gpu::ArchitectureInfo arch;
  if (gpu::succeeded(s.device->check_architecture_info(&arch)))
    Log::printf("  TBDR              : %s\n", yes_no(arch.tile_based_deferred_renderer));
  gpu::AdapterDesc a;
  if (gpu::failed(s.device->get_adapter_desc(&a))) return;
  // The description is printed with %s, so a name that fills the array needs this terminator to
  // stop at index 127.
  a.description[127] = 0;
  // An all-ones size is shown as 0; the cast to int64_t below would otherwise print it as -1.
  const uint64_t shared = a.shared_system_memory == ~0ull ? 0 : a.shared_system_memory;
  Log::printf("  device info\n    description   : %s\n    local memory  : %s\n    system memory : %s\n"
              "    shared memory : %s\n",
              a.description, format_number(int64_t(a.dedicated_video_memory), "'").c_str(),
              format_number(int64_t(a.dedicated_system_memory), "'").c_str(),
              format_number(int64_t(shared), "'").c_str());
}

// The render services, in the order their users rely on.
void start_services(DeviceState& s)
{
  // The buffer pools come before dynamic_data().init, which creates its ring buffers in them, and
  // the heaps get the device before anything is drawn. Keep new services behind those they
  // allocate from.
  register_counters();
  init_vertex_buffer_pool();
  init_index_buffer_pool();
  vertex_heap().set_device(s.device.get());
  index_heap().set_device(s.device.get());
  init_const_buffer_pool();
  // A compiler exists here: material variants without a shader set are built at run time.
  ShaderCache::set_compiler(&compile_program);
  // Dereferenced without a test: create_device has set the active configuration before it calls
  // this function.
  const rhi_Config& c = *active_config();
  // With three buffers per ring, a buffer written in one frame comes up for writing again three
  // used frames later.
  dynamic_data().init(uint32_t(c.dynamic_data.vertex_mem_size), uint32_t(c.dynamic_data.index_mem_size), 3);
  ShaderSet::register_class();
  init_sampler_state_pool();
  init_texture_pool();
  Texture::register_class();
  register_texture_atlas_class();
}

} // namespace

// Compares from the highest level down, so a value between two steps gets the text of the lower
// one and a level above 11.0 still reads "11.0".
const char* feature_level_text(gpu::FeatureLevel level)
{
  if (uint32_t(level) >= uint32_t(gpu::FeatureLevel::Level_11_0)) return "11.0";
  if (uint32_t(level) >= uint32_t(gpu::FeatureLevel::Level_9_3)) return "9.3";
  if (uint32_t(level) >= uint32_t(gpu::FeatureLevel::Level_9_2)) return "9.2";
  return "9.1";
}

// Sets the configuration first, then makes the device, the views and the services, each step using
// the one before. A second call returns false and leaves the first device as it is.
bool create_device(const rhi_Config& config)
{
  DeviceState& s = g_device_state();
  TASSERT_MSG(!s.device, "one device");
  if (s.device) return false;
  set_active_config(&config);

  int w = 0, h = 0;
  Core& core = Core::instance();
  core.window_size(1, &w, &h);
  CoreWindow* window = core.window(1);
  const bool full_screen = core.exclusive_fullscreen();

  uint32_t flags = 0;
  if (config.debug_runtime) {
    Log::note(dx11_channel, "using debug runtime\n");
    flags |= gpu::create_debug;
  }
  // Ordered from best to least, since Direct3D takes the first level in the list that the adapter
  // supports. The count of 4 passed below has to follow the length of this array.
  const gpu::FeatureLevel levels[] = {gpu::FeatureLevel::Level_11_0, gpu::FeatureLevel::Level_9_3,
                                      gpu::FeatureLevel::Level_9_2, gpu::FeatureLevel::Level_9_1};
  gpu::SwapChainDesc sc;
  sc.width = uint32_t(w);
  sc.height = uint32_t(h);
  sc.format = gpu::Format::B8G8R8A8_UNorm;
  sc.buffer_count = 2;
  sc.window = window ? window->native_window() : nullptr;
  sc.windowed = !full_screen;
  gpu::SwapChain* chain = nullptr;
  gpu::Device* dev = nullptr;
  gpu::DeviceContext* context = nullptr;
  gpu::FeatureLevel obtained = gpu::FeatureLevel::Level_9_1;
  gpu::Result r = gpu::create_device_and_swap_chain(levels, 4, flags, sc, &chain, &dev, &obtained, &context);
  if (gpu::failed(r)) {
    Log::error(dx11_channel, "FAILED to create device/swap-chain:\n%s\n", d3d_error_text(r));
    return false;
  }
  // The creation call returned one reference to each object; adopt takes it over, so none of the
  // raw pointers is released here.
  s.device = gpu::Ref<gpu::Device>::adopt(dev);
  s._D3D11_ImmediateContext = gpu::Ref<gpu::DeviceContext>::adopt(context);
  s.swap_chain = gpu::Ref<gpu::SwapChain>::adopt(chain);
  s._D3D11_FeatureLevel = obtained;
  // The calling thread becomes the render thread, which functions such as bind_pipeline_state
  // check for.
  set_render_thread();
  Log::note(dx11_channel, "created device & swap-chain\n");
  Log::note(dx11_channel, "feature-level : %s\n", feature_level_text(obtained));
  print_device_info(s);

  r = take_back_buffer(s);
  if (gpu::failed(r)) {
    Log::error(dx11_channel, "FAILED to get back-buffer:\n%s\n", d3d_error_text(r));
    return false;
  }
  // The swap chain's own size: a window that reports none gets the hidden window's.
  const uint32_t width = s.swap_chain->desc().width, height = s.swap_chain->desc().height;
  make_depth_buffer(s, width, height);
  start_services(s);
  // Queries of an earlier device's context mean nothing in this one.
  reset_scene_times();
  // The chain's actual size, not the one asked for, because apply_pending_resize compares new
  // requests with it.
  s.width = width;
  s.height = height;
  s.full_screen = full_screen;
  return true;
}

// Touches only the stored request, so the back buffer and its views stay usable until
// apply_pending_resize runs.
void request_resize(uint32_t width, uint32_t height, bool full_screen)
{
  DeviceState& s = g_device_state();
  s.resize.width = width;
  s.resize.height = height;
  s.resize.full_screen = full_screen;
  s.resize.pending = true;
}

bool resize_pending() { return g_device_state().resize.pending; }

void apply_pending_resize()
{
  DeviceState& s = g_device_state();
  if (!s.resize.pending) return;
  // Cleared before the early returns, so a request is used up even if there is no device, nothing
  // changes or the resize fails; it is not tried again each frame.
  s.resize.pending = false;
  if (!s.device) return;
  const uint32_t w = s.resize.width, h = s.resize.height;
  const bool fs = s.resize.full_screen;
  // A change of full_screen alone, at the same size, still goes through the whole resize.
  if (w == s.width && h == s.height && fs == s.full_screen) return;

  // The swap chain refuses to resize while anyone holds its buffer, so every view of it goes first.
  s._D3D11_ImmediateContext->om_set_render_targets(0, nullptr, nullptr);
  // Each view goes before its texture, as a view holds a reference to the texture it was made
  // from.
  s.depth_view.reset();
  s.depth_buffer.reset();
  s.screenshot_staging.reset();
  s.back_buffer_view.reset();
  s.back_buffer.reset();
  // Clearing drops the bindings the context still holds, and the flush makes Direct3D 11 carry out
  // destructions it has put off. Without both, a released back buffer could still count as in use.
  s._D3D11_ImmediateContext->clear_state();
  s._D3D11_ImmediateContext->flush();

  gpu::Result r = s.swap_chain->resize_buffers(2, w, h, gpu::Format::B8G8R8A8_UNorm, 0);
  if (gpu::failed(r)) {
    if (r == gpu::result_device_removed || r == gpu::result_device_reset)
      Log::error(rhi_channel, "failed to resize swapchain (device reset)\n");
    else
      Log::error(rhi_channel, "failed to resize swapchain\n%s", d3d_error_text(r));
    // Drawing goes on at the size it had: the views come back, and the buffers when the failed
    // attempt took them.
    if (gpu::failed(take_back_buffer(s)) &&
        gpu::succeeded(s.swap_chain->resize_buffers(2, s.width, s.height, gpu::Format::B8G8R8A8_UNorm, 0)))
      take_back_buffer(s);
    // The size is read from the buffer itself, since it may have come back from either the first
    // attempt or the second resize. Without a back buffer there is nothing to match, and no depth
    // buffer is made.
    if (s.back_buffer) make_depth_buffer(s, s.back_buffer->desc().width, s.back_buffer->desc().height);
    return;
  }
  take_back_buffer(s);
  make_depth_buffer(s, w, h);
  Log::trace(rhi_channel, "swapchain resized to %ux%u\n", w, h);
  // Recorded only on this path. After a failure the old values stay, so asking for the same size
  // again leads to a new attempt.
  s.width = w;
  s.height = h;
  s.full_screen = fs;
}

void shutdown_device()
{
  // The texture-atlas class registered at start-up goes with the render module; the device stays.
  unregister_texture_atlas_class();
}

gpu::Device* device() { return g_device_state().device.get(); }
gpu::DeviceContext* immediate_context() { return g_device_state()._D3D11_ImmediateContext.get(); }
gpu::SwapChain* swap_chain() { return g_device_state().swap_chain.get(); }
gpu::FeatureLevel feature_level() { return g_device_state()._D3D11_FeatureLevel; }
// The back-buffer and depth pointers are borrowed and change with a resize: fetch them anew after
// apply_pending_resize instead of keeping them.
gpu::Texture2D* back_buffer() { return g_device_state().back_buffer.get(); }
gpu::RenderTargetView* back_buffer_view() { return g_device_state().back_buffer_view.get(); }
gpu::Texture2D* depth_buffer() { return g_device_state().depth_buffer.get(); }
gpu::DepthStencilView* depth_view() { return g_device_state().depth_view.get(); }
uint32_t current_width() { return g_device_state().width; }
uint32_t current_height() { return g_device_state().height; }
bool current_full_screen() { return g_device_state().full_screen; }
// Hands out the stored reference itself, so a caller can put its staging texture there and
// apply_pending_resize can drop it.
gpu::Ref<gpu::Texture2D>& screenshot_staging() { return g_device_state().screenshot_staging; }

gpu::Ref<gpu::Texture2D> make_read_copy(const gpu::Texture2DDesc& like)
{
  gpu::Texture2DDesc d = like;
  // Direct3D 11 refuses a staging texture that has bind flags, so those of the source are cleared
  // along with its misc flags. Size, mip levels, array size and format stay as copied, which a
  // whole-resource copy requires.
  d.usage = gpu::Usage::Staging;
  d.bind_flags = 0;
  d.cpu_access_flags = gpu::cpu_access_read;
  d.misc_flags = 0;
  gpu::Texture2D* t = nullptr;
  gpu::Device* dev = device();
  if (!dev || gpu::failed(dev->create_texture_2d(d, nullptr, &t)) || !t) return {};
  return gpu::Ref<gpu::Texture2D>::adopt(t);
}

} // namespace rhi
