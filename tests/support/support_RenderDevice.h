#pragma once
// The render interface's device for a test binary: made once by rhi::create_device with the default
// configuration on a hidden window, and handed to the pixel fixture so both draw on one context.
#include <cstdint>

#include "Core/core_Core.h"
#include "tests/support/support_GpuDevice.h"

namespace support {

// The fixture's environment on the render interface's device; aborts the binary when it cannot be made.
gpu::test::Env& render_env();

// A screen of one size for as long as the object lives: the core's window 1 reports it (so what lays
// itself out by the client size does so for it) and the device's back buffer has it, made at that size
// when no device exists yet, else resized. The window and back-buffer size it replaced come back after.
class RenderScreen final : public CoreWindow {
public:
  RenderScreen(uint32_t width, uint32_t height);
  ~RenderScreen() override;
  RenderScreen(const RenderScreen&) = delete;
  RenderScreen& operator=(const RenderScreen&) = delete;

  bool client_size(int* width, int* height) const override;
  void set_title(const char*) override {}
  gpu::test::Env& env() const { return *_env; }

private:
  uint32_t _width, _height;
  uint32_t _old_width = 0, _old_height = 0;
  CoreWindow* _replaced = nullptr;
  gpu::test::Env* _env = nullptr;
};

} // namespace support
