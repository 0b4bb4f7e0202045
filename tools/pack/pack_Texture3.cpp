/*
 * Serialises a texture description in a fixed field order, and builds such a description from
 * plain pixels. The levels are written exactly in the order they are held.
 */
#include "tools/pack/pack_Texture3.h"

#include "tools/pack/pack_Bytes.h"

namespace pack {

std::string write_Texture3(const Texture3Desc& t)
{
  Bytes b;
  b.u16(t.type);
  b.u8(t.flag);
  b.u8(0);
  b.u32(t.format);
  b.u16(t.width);
  b.u16(t.height);
  const uint32_t faces = t.type == 3 ? 6 : 1;
  // A cube with 18 stored levels has 18 / 6 = 3 per face, so each face must bring the same number.
  b.u32(uint32_t(t.levels.size() / faces));
  for (const std::string& level : t.levels) {
    // The size counts the level's own bytes, not the padding after it.
    b.u32(uint32_t(level.size()));
    b.raw(level);
    b.pad(4);
  }
  b.u32(t.grid_size);
  b.raw(t.grid);
  return b.take();
}

std::string texture_level_from_argb(const std::vector<uint32_t>& pixels)
{
  Bytes b;
  // B8G8R8A8 in memory: the little-endian word as it stands.
  for (uint32_t p : pixels) b.u32(p);
  return b.take();
}

Texture3Desc texture_from_argb(uint16_t width, uint16_t height, const std::vector<uint32_t>& pixels, uint32_t format)
{
  Texture3Desc t;
  t.format = format;
  t.width = width;
  t.height = height;
  t.levels.push_back(texture_level_from_argb(pixels));
  return t;
}

} // namespace pack
