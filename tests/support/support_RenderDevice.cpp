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

} // namespace support
