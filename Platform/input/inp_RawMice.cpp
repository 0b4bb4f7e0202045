#include "Platform/input/inp_RawMice.h"

namespace inp {

namespace {
// SDL's events of real mice carry mouse id 0.
uint32_t g_ids[MaxRawMice] = {0};
uint32_t g_count = 1;
} // namespace

uint32_t raw_mouse_count() { return g_count; }

uint32_t raw_mouse(uint32_t index) { return index < g_count ? g_ids[index] : NoRawMouse; }

void set_raw_mice(const uint32_t* ids, uint32_t count)
{
  if (count == 0 || !ids) {
    g_ids[0] = 0;
    g_count = 1;
    return;
  }
  g_count = count < MaxRawMice ? count : MaxRawMice;
  for (uint32_t i = 0; i < g_count; ++i) g_ids[i] = ids[i];
}

} // namespace inp
