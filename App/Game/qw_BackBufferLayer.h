#pragma once
// A scene straight into the back buffer with one packet list: where a stage draws its 2-D layer without
// the render pipeline. The scene is submitted when made and closed when this goes; it clears the back
// buffer to black unless told to draw over what the frame's earlier scenes left; with `depth` it also
// binds the swap chain's depth, cleared, for 3-D drawn over the frame.
#include "Driver/RHI-Common/rhi_Handle.h"

namespace qw {

class BackBufferLayer {
public:
  explicit BackBufferLayer(const char* label, bool clear = true, bool depth = false);
  ~BackBufferLayer();
  BackBufferLayer(const BackBufferLayer&) = delete;
  BackBufferLayer& operator=(const BackBufferLayer&) = delete;

  // InvalidHandle when the device could not make the list: draw nothing then.
  rhi::Handle list() const { return _list; }

private:
  rhi::Handle _scene = rhi::InvalidHandle;
  rhi::Handle _list = rhi::InvalidHandle;
};

} // namespace qw
