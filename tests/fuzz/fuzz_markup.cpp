// Markup comes from translated texts: any text must come out terminated within the buffer, with runs
// that lie inside what was written and never overlap backwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Render2D/rhi_Render2D.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > (1u << 16)) return 0;
  static Render2D* r = [] {
    Render2D* m = &Render2D::instance();
    m->add_text_style("hi", 1, 0, 0, 1);
    m->add_text_style("b", 0, 0, 1, 0.5f);
    return m;
  }();
  std::vector<char16_t> src(size / 2 + 1, 0);
  std::memcpy(src.data(), data, size / 2 * 2);
  Array<Render2D::StyleRun> runs;
  for (uint32_t capacity : {1u, 16u, 256u}) {
    std::vector<char16_t> dst(capacity + 8, 0x7777);
    r->parse_markup(src.data(), dst.data(), capacity, runs);
    uint32_t n = 0;
    while (n < capacity && dst[n]) ++n;
    if (n >= capacity) std::abort(); // no terminator inside the buffer
    for (uint32_t i = capacity; i < capacity + 8; ++i)
      if (dst[i] != 0x7777) std::abort();
    for (const Render2D::StyleRun& run : runs)
      if (run.first > n || run.last > n || run.last < run.first) std::abort();
  }
  return 0;
}
