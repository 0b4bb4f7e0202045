#pragma once
// The thread that made the device. The render interface's unlocked caches (rasterizer states, shared
// depth-stencil states, the texture-set registry, vertex and input layouts) belong to it; debug builds
// check every use. Packet lists are therefore recorded on that thread; scenes may be submitted from any.

#include "Core/dbg_Assert.h"

namespace rhi {

// Called by the device set-up.
void set_render_thread();
// True on the device's thread, and on any thread before a device exists.
bool on_render_thread();

} // namespace rhi

#ifdef NDEBUG
#define RHI_CHECK_RENDER_THREAD() ((void)0)
#else
#define RHI_CHECK_RENDER_THREAD() TASSERT_MSG(::rhi::on_render_thread(), "used from the render thread only")
#endif
