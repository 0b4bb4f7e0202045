#include "tools/pack/pack_ParticleTextures.h"

#include <algorithm>
#include <cmath>

#include "Core/core_Random.h"

namespace pack {

namespace {

uint32_t particle_white(float alpha)
{
  const float a = std::clamp(alpha, 0.0f, 1.0f);
  return uint32_t(a * 255.0f + 0.5f) << 24 | 0xFFFFFFu;
}

// Alpha of a picture at (x, y) in -1..1.
using ParticleShape = float (*)(float x, float y);

float particle_dot_shape(float x, float y)
{
  const float r2 = x * x + y * y;
  return r2 >= 1.0f ? 0.0f : (1.0f - r2) * (1.0f - r2);
}

float particle_streak_shape(float x, float y)
{
  // Narrow across (x), long along (y), brightest in the middle.
  const float across = std::max(0.0f, 1.0f - std::fabs(x) * 3.0f);
  const float along = std::max(0.0f, 1.0f - y * y);
  return across * across * along;
}

float particle_ring_shape(float x, float y)
{
  const float d = std::fabs(std::sqrt(x * x + y * y) - 0.7f) / 0.25f;
  return d >= 1.0f ? 0.0f : (1.0f - d * d);
}

// The shape drawn into the square at (left, top) of size n in a page of width w.
void particle_draw(std::vector<uint32_t>& px, uint32_t w, uint32_t left, uint32_t top, uint32_t n, ParticleShape shape)
{
  for (uint32_t y = 0; y < n; ++y)
    for (uint32_t x = 0; x < n; ++x) {
      const float fx = (float(x) + 0.5f) / float(n) * 2.0f - 1.0f, fy = (float(y) + 0.5f) / float(n) * 2.0f - 1.0f;
      px[size_t(top + y) * w + left + x] = particle_white(shape(fx, fy));
    }
}

Texture3Desc particle_square(uint32_t size, ParticleShape shape)
{
  std::vector<uint32_t> px(size_t(size) * size);
  particle_draw(px, size, 0, 0, size, shape);
  return texture_from_argb(uint16_t(size), uint16_t(size), px);
}

} // namespace

Texture3Desc particle_dot_texture(uint32_t size) { return particle_square(size, &particle_dot_shape); }
Texture3Desc particle_streak_texture(uint32_t size) { return particle_square(size, &particle_streak_shape); }
Texture3Desc particle_ring_texture(uint32_t size) { return particle_square(size, &particle_ring_shape); }

Texture3Desc particle_smoke_sheet(uint32_t cell)
{
  const uint32_t w = cell * 4;
  std::vector<uint32_t> px(size_t(w) * w);
  Random random(0x5A0Cu);
  for (uint32_t c = 0; c < 16; ++c) {
    const uint32_t left = (c % 4) * cell, top = (c / 4) * cell;
    const float t = float(c) / 15.0f;
    const float radius = 0.45f + 0.5f * t, density = 1.0f - 0.7f * t;
    for (uint32_t y = 0; y < cell; ++y)
      for (uint32_t x = 0; x < cell; ++x) {
        const float fx = (float(x) + 0.5f) / float(cell) * 2.0f - 1.0f;
        // Upside down within the cell: the puff's denser top is stored at the cell's bottom.
        // fy is +1 at the picture's top, which is the cell's last row.
        const float fy = (float(y) + 0.5f) / float(cell) * 2.0f - 1.0f;
        const float r2 = (fx * fx + fy * fy) / (radius * radius);
        float a = r2 >= 1.0f ? 0.0f : (1.0f - r2) * density * (0.6f + 0.4f * fy);
        a *= 0.9f + 0.1f * random.range(0.0f, 1.0f);
        px[size_t(top + y) * w + left + x] = particle_white(a);
      }
  }
  return texture_from_argb(uint16_t(w), uint16_t(w), px);
}

Texture3Desc particle_atlas_page()
{
  const uint32_t w = 64, n = 32;
  std::vector<uint32_t> px(size_t(w) * w, 0x00FFFFFFu);
  particle_draw(px, w, 0, 0, n, &particle_dot_shape);
  particle_draw(px, w, n, 0, n, &particle_streak_shape);
  particle_draw(px, w, 0, n, n, &particle_ring_shape);
  return texture_from_argb(uint16_t(w), uint16_t(w), px);
}

} // namespace pack
