#pragma once
// The render interface's device for a test binary: made once by rhi::create_device with the default
// configuration on a hidden window, and handed to the pixel fixture so both draw on one context.
#include "tests/support/support_GpuDevice.h"

namespace support {

// The fixture's environment on the render interface's device; aborts the binary when it cannot be made.
gpu::test::Env& render_env();

} // namespace support
