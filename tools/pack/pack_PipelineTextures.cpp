/*
 * Computes small textures pixel by pixel from formulas or a seeded random generator, so equal
 * arguments repeat the same image. The flat ones fill a pixel list and pass it to the shared
 * texture builder, while the cube assembles its description directly with one level entry per
 * face.
 */
#include "tools/pack/pack_PipelineTextures.h"

#include <cmath>

#include "Core/core_Random.h"

namespace pack {

namespace {

// Nothing is masked, so each channel must already be within 0 to 255 or it spills into its
// neighbour.
uint32_t pipeline_argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

} // namespace

Texture3Desc null_texture() { return texture_from_argb(4, 4, std::vector<uint32_t>(16, 0xFFFFFFFFu)); }

Texture3Desc noise_texture(uint32_t size, uint32_t seed)
{
  Random random(seed);
  std::vector<uint32_t> px(size_t(size) * size);
  for (uint32_t& p : px) {
    float x = random.range(-1.0f, 1.0f), y = random.range(-1.0f, 1.0f);
    const float len = std::sqrt(x * x + y * y);
    // A vector too short to normalise becomes (1, 0), which avoids a division by zero and keeps
    // every pixel a unit vector.
    if (len > 1e-6f) x /= len, y /= len;
    else x = 1.0f, y = 0.0f;
    // The extra 0.5 rounds to nearest: -1 becomes 0, 0 becomes 128 and 1 becomes 255.
    p = pipeline_argb(255, uint32_t(x * 127.5f + 127.5f + 0.5f), uint32_t(y * 127.5f + 127.5f + 0.5f), 128);
  }
  return texture_from_argb(uint16_t(size), uint16_t(size), px);
}

Texture3Desc grain_texture(uint32_t size, uint32_t seed)
{
  Random random(seed);
  std::vector<uint32_t> px(size_t(size) * size);
  for (uint32_t& p : px) {
    const uint32_t v = uint32_t(random.range(0.0f, 255.0f));
    p = pipeline_argb(255, v, v, v);
  }
  return texture_from_argb(uint16_t(size), uint16_t(size), px);
}

Texture3Desc neutral_lut32()
{
  std::vector<uint32_t> px(1024u * 32u);
  for (uint32_t g = 0; g < 32; ++g)
    for (uint32_t b = 0; b < 32; ++b)
      for (uint32_t r = 0; r < 32; ++r) {
        auto level = [](uint32_t i) { return uint32_t(float(i) * 255.0f / 31.0f + 0.5f); };
        // Green picks the row, blue the 32-pixel slice and red the column within it: r 1, g 2, b 3
        // lands at 2 * 1024 + 3 * 32 + 1 = 2145.
        px[size_t(g) * 1024 + b * 32 + r] = pipeline_argb(255, level(r), level(g), level(b));
      }
  return texture_from_argb(1024, 32, px);
}

Texture3Desc irradiance_cube(const uint32_t face_argb[6], uint16_t size)
{
  Texture3Desc t;
  t.type = 3;
  t.width = t.height = size;
  for (int f = 0; f < 6; ++f) t.levels.push_back(texture_level_from_argb(std::vector<uint32_t>(size_t(size) * size, face_argb[f])));
  return t;
}

} // namespace pack
