#pragma once
// The Dear ImGui glue: makes the library's context on the engine's allocator with its settings, fonts and
// font texture, and keeps its input block current from the mouse, keyboard and touch panel. No ImGui
// frame is begun or rendered here; the context only stays ready.
#include <cstdint>

namespace dbg {

class ImGui {
public:
  // render must be false: nothing here draws ImGui's lists.
  static void init(bool render);
  static void shutdown();

  // The glue's pointer and tracked touch (-1: none), and the atlas texture's render handle.
  static float pointer_x();
  static float pointer_y();
  static int32_t tracked_touch();
  static uint32_t font_texture();
};

} // namespace dbg
