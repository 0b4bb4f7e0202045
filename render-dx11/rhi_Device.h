#pragma once
// The one device, immediate context and swap chain of the main window, the back-buffer view and the
// 16-bit depth buffer, the start-up of every render service in its fixed order, and deferred resizes.
#include <cstdint>

#include "Platform/gpu/gpu_Device.h"

struct rhi_Config;

namespace rhi {

// Copies the configuration as the active one, makes the device and swap chain on the core's main window
// (a hidden window of 640 x 480 when the core has none) and starts the render services. False, after
// the logged error, when the device or its back buffer cannot be had; nothing is started then.
bool create_device(const rhi_Config& config);

// Stores a resize for the next frame end; a later request replaces it.
void request_resize(uint32_t width, uint32_t height, bool full_screen);
// The frame end's half of a resize: nothing without a request or for one equal to the current state.
void apply_pending_resize();
bool resize_pending();

// The render module's shutdown; the device and its views stay.
void shutdown_device();

gpu::Device* device();
gpu::DeviceContext* immediate_context();
gpu::SwapChain* swap_chain();
gpu::FeatureLevel feature_level();
gpu::Texture2D* back_buffer();
gpu::RenderTargetView* back_buffer_view();
gpu::Texture2D* depth_buffer();
gpu::DepthStencilView* depth_view();
uint32_t current_width();
uint32_t current_height();
bool current_full_screen();

// The staging copy the screenshot reads back through; a resize drops it, as it would pin the old size.
gpu::Ref<gpu::Texture2D>& screenshot_staging();
// A texture the processor can read, of the size, levels and format of a device texture described by
// like, to copy it into; empty when the device refuses it.
gpu::Ref<gpu::Texture2D> make_read_copy(const gpu::Texture2DDesc& like);

// "11.0", "9.3", "9.2" or "9.1"; the lowest of them for anything below.
const char* feature_level_text(gpu::FeatureLevel level);

} // namespace rhi
