/*
 * Makes the render device once per process, shares it with the pixel fixture, and gives tests a
 * screen of a chosen size for the lifetime of an object. RenderScreen first installs itself as the
 * core's window 1 and only then asks for the device, so a device made at that moment finds the
 * window in place. Screens must be destroyed in reverse order, since each puts back the window and
 * size it found.
 */
#include "tests/support/support_RenderDevice.h"

#include <cstdlib>

#include "Driver/RHI-Common/rhi_Config.h"
#include "render-dx11/rhi_Device.h"

namespace support {

gpu::test::Env& render_env()
{
  static const bool ok = [] {
    if (!rhi::device() && !rhi::create_device(rhi_Config{})) return false;
    return gpu::test::attach(rhi::device(), rhi::immediate_context(), rhi::swap_chain());
  }();
  if (!ok) {
    ADD_FAILURE() << "the render interface's device cannot be made";
    std::abort();
  }
  return gpu::test::env();
}

namespace {

void resize_back_buffer(uint32_t width, uint32_t height)
{
  if (rhi::current_width() == width && rhi::current_height() == height) return;
  rhi::request_resize(width, height, false);
  rhi::apply_pending_resize();
}

} // namespace

RenderScreen::RenderScreen(uint32_t width, uint32_t height) : _width(width), _height(height)
{
  Core& core = Core::instance();
  _replaced = core.window(1);
  core.set_window(this, 1);
  // Must be read before render_env(), which may create the device. For a new device the old size
  // stays 0, and the destructor then skips the resize.
  const bool existed = rhi::device() != nullptr;
  _env = &render_env();
  if (existed) {
    _old_width = rhi::current_width(), _old_height = rhi::current_height();
    resize_back_buffer(width, height);
  }
  if (rhi::current_width() != width || rhi::current_height() != height) {
    ADD_FAILURE() << "the back buffer is " << rhi::current_width() << " x " << rhi::current_height() << ", not "
                  << width << " x " << height;
  }
}

RenderScreen::~RenderScreen()
{
  if (_old_width) resize_back_buffer(_old_width, _old_height);
  Core::instance().set_window(_replaced, 1);
}

bool RenderScreen::client_size(int* width, int* height) const
{
  if (width) *width = int(_width);
  if (height) *height = int(_height);
  return true;
}

} // namespace support
