/*
 * Writes the flag, then the materials and the presets as two counted lists of sized blocks. Only
 * the set's own words follow big_endian; the bytes of a block are appended unchanged.
 */
#include "tools/pack/pack_MaterialSet3.h"

#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_MaterialSet3(const MaterialSet3& set)
{
  Bytes b;
  auto word = [&](uint32_t v) {
    if (set.big_endian)
      for (int i = 3; i >= 0; --i) b.u8(uint8_t(v >> (8 * i)));
    else
      b.u32(v);
  };
  word(set.register_at_once ? 1u : 0u);
  for (const std::vector<std::string>* list : {&set.materials, &set.presets}) {
    word(uint32_t(list->size()));
    for (const std::string& block : *list) {
      word(uint32_t(block.size()));
      b.raw(block);
    }
  }
  return b.take();
}

} // namespace pack
