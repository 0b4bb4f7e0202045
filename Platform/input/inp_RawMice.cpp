/*
 * Keeps a fixed table of mouse ids and names that starts with one entry of id 0. set_raw_mice
 * replaces the whole table, and the readers check their index against its count.
 */
#include "Platform/input/inp_RawMice.h"

#include <cstdio>

namespace inp {

namespace {
// SDL's events of real mice carry mouse id 0.
constexpr const char* MergedMouseName = "system mouse";
uint32_t g_ids[MaxRawMice] = {0};
char g_names[MaxRawMice][64] = {};
uint32_t g_count = 1;
bool g_named = false;
} // namespace

uint32_t raw_mouse_count() { return g_count; }

uint32_t raw_mouse(uint32_t index) { return index < g_count ? g_ids[index] : NoRawMouse; }

const char* raw_mouse_name(uint32_t index)
{
  if (index >= g_count) return "";
  return g_named ? g_names[index] : MergedMouseName;
}

void set_raw_mice(const uint32_t* ids, uint32_t count, const char* const* names)
{
  g_named = false;
  if (count == 0 || !ids) {
    g_ids[0] = 0;
    g_count = 1;
    return;
  }
  // A longer list is cut: of 40 ids the first 32 are kept.
  g_count = count < MaxRawMice ? count : MaxRawMice;
  for (uint32_t i = 0; i < g_count; ++i) {
    g_ids[i] = ids[i];
    std::snprintf(g_names[i], sizeof g_names[i], "%s", names && names[i] ? names[i] : MergedMouseName);
  }
  g_named = true;
}

} // namespace inp
