// The window a device draws into may be destroyed first (the user closes it, the system asks the program
// to end), while the engine still draws and releases its resources. Destroying the last OpenGL window
// unloads the library whose entry points the device calls, so this runs in a process of its own with
// exactly one window.
#include "Platform/gpu/gpu_Device.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace gpu {
namespace {

TEST(GpuWindowGone, TheDeviceDrawsOnAndReleasesAfterItsWindowIsDestroyed)
{
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SwapChainDesc sc;
  sc.window = window;
  SwapChain* chain_raw = nullptr;
  Device* device_raw = nullptr;
  DeviceContext* context_raw = nullptr;
  ASSERT_EQ(create_device_and_swap_chain(nullptr, 0, 0, sc, &chain_raw, &device_raw, nullptr, &context_raw), result_ok);
  Ref<SwapChain> chain = Ref<SwapChain>::adopt(chain_raw);
  Ref<Device> device = Ref<Device>::adopt(device_raw);
  Ref<DeviceContext> context = Ref<DeviceContext>::adopt(context_raw);
  EXPECT_EQ(device->window(), window);

  BufferDesc bd;
  bd.byte_width = 4096;
  bd.usage = Usage::Dynamic;
  bd.bind_flags = bind_vertex_buffer;
  bd.cpu_access_flags = cpu_access_write;
  Buffer* buffer_raw = nullptr;
  ASSERT_EQ(device->create_buffer(bd, nullptr, &buffer_raw), result_ok);
  Ref<Buffer> buffer = Ref<Buffer>::adopt(buffer_raw);
  Texture2D* back_raw = nullptr;
  ASSERT_EQ(chain->get_buffer(0, &back_raw), result_ok);
  Ref<Texture2D> back = Ref<Texture2D>::adopt(back_raw);
  RenderTargetView* rtv_raw = nullptr;
  ASSERT_EQ(device->create_render_target_view(back.get(), nullptr, &rtv_raw), result_ok);
  Ref<RenderTargetView> rtv = Ref<RenderTargetView>::adopt(rtv_raw);

  const float color[4] = {0.25f, 0.5f, 1.0f, 1.0f};
  const auto frame = [&] {
    MappedSubresource m;
    if (succeeded(context->map(buffer.get(), 0, MapType::WriteDiscard, 0, &m))) {
      static_cast<uint8_t*>(m.data)[0] = 1;
      context->unmap_written(buffer.get(), 64);
    }
    context->clear_render_target_view(rtv.get(), color);
    return chain->present(0, 0);
  };
  EXPECT_EQ(frame(), result_ok);

  SDL_DestroyWindow(window);
  EXPECT_EQ(device->window(), nullptr);
  // Frames go on until the program notices; they show nothing, and nothing calls into unloaded code.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frame(), result_device_removed);
  // The driver stays loaded to the process end, as in every other test binary: unloaded, what it still
  // held would read as leaks with no module to name them by.
  ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
  rtv.reset();
  back.reset();
  buffer.reset();
  context.reset();
  chain.reset();
  device.reset();
}

} // namespace
} // namespace gpu
