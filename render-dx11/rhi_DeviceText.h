#pragma once
// Texts of the device's result codes and the device formats of the texture formats.
#include <cstdint>

#include "Platform/gpu/gpu_Types.h"

namespace rhi {

// The text of a result code; unknown codes are formatted into a static buffer of this thread.
const char* d3d_error_text(gpu::Result code);

// The device format of a texture format ("rhi.Texture.Format" values); Unknown, after the assertion
// "fmt != DXGI_FORMAT_UNKNOWN", for a value without one.
gpu::Format to_dxgi_format(uint32_t texture_format);

} // namespace rhi
