// Resampling into another image: nearest pixel, bilinear in two precisions, and an area average for
// shrinking in both directions. Channels are filtered alike and independently.
#include "Engine/Utility/Image/rhi_Image32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// Neighbours one step right or down stay inside one-pixel-wide or one-pixel-high sources.
inline uint32_t next_index(uint32_t i, uint32_t n) { return i + 1 < n ? i + 1 : n - 1; }
} // namespace

// Dispatches on kind: 0 copies single pixels in the loop below, 1 blends four neighbours, 2
// averages areas or falls back to the lerp form. Returns false for another kind, an empty size,
// missing source pixels or a failed alloc.
bool Image32::rescale(uint32_t w2, uint32_t h2, Image32& target, int kind) const
{
  if (kind < 0 || kind > 2) return false;
  // Equal sizes skip filtering because it would not be an identity: the lerp path steps by
  // (n-1)/n, so from 4 to 4 columns, column 1 would sample 0.75 and blur.
  if (kind == 2 && w2 == _width && h2 == _height && _pixels) {
    if (!target.alloc(w2, h2, _pixels)) return false;
    return true;
  }
  if (!_pixels || w2 == 0 || h2 == 0) return false;
  if (kind == 1) return rescale_bilinear(w2, h2, target);
  // One axis that keeps or gains size is enough to leave the area path: 8x8 to 4x8 is
  // interpolated.
  if (kind == 2) return (w2 < _width && h2 < _height) ? downscale_area(w2, h2, target)
                                                       : rescale_bilinear_lerp(w2, h2, target);
  if (!target.alloc(w2, h2)) return false;
  // Positions stop short of the last pixel and ceil makes up for it: 4 to 8 columns steps by 0.375
  // and reads 0, 1, 1, 2, 2, 2, 3, 3.
  const float sx = float(_width - 1) / float(w2), sy = float(_height - 1) / float(h2);
  auto* out = reinterpret_cast<uint32_t*>(target._pixels);
  const auto* in = reinterpret_cast<const uint32_t*>(_pixels);
  for (uint32_t y = 0; y < h2; ++y) {
    uint32_t yy = std::min(uint32_t(std::ceil(float(y) * sy)), _height - 1);
    for (uint32_t x = 0; x < w2; ++x) {
      uint32_t xx = std::min(uint32_t(std::ceil(float(x) * sx)), _width - 1);
      out[size_t(y) * w2 + x] = in[size_t(yy) * _width + xx];
    }
  }
  return true;
}

bool Image32::rescale_bilinear(uint32_t w2, uint32_t h2, Image32& target) const
{
  if (!_pixels || w2 == 0 || h2 == 0 || !target.alloc(w2, h2)) return false;
  const float fx_step = float(_width - 1) / float(w2), fy_step = float(_height - 1) / float(h2);
  for (uint32_t y = 0; y < h2; ++y) {
    float fy = fy_step * float(y);
    uint32_t iy = uint32_t(fy);
    float ty = fy - float(iy);
    uint32_t iy1 = next_index(iy, _height);
    for (uint32_t x = 0; x < w2; ++x) {
      float fx = fx_step * float(x);
      uint32_t ix = uint32_t(fx);
      // From 4 to 8 columns, x = 7 gives fx 2.625, so columns 2 and 3 mix at 0.375 and 0.625.
      float tx = fx - float(ix);
      uint32_t ix1 = next_index(ix, _width);
      const uint8_t* p00 = _pixels + (size_t(iy) * _width + ix) * 4;
      const uint8_t* p01 = _pixels + (size_t(iy) * _width + ix1) * 4;
      const uint8_t* p10 = _pixels + (size_t(iy1) * _width + ix) * 4;
      const uint8_t* p11 = _pixels + (size_t(iy1) * _width + ix1) * 4;
      uint8_t* d = target._pixels + (size_t(y) * w2 + x) * 4;
      // The int conversion drops the fraction: 10 and 20 at tx 0.375 in a uniform column give
      // 13.75, stored as 13.
      for (int c = 0; c < 4; ++c)
        d[c] = uint8_t(int((p00[c] * (1 - tx) + p01[c] * tx) * (1 - ty) + (p10[c] * (1 - tx) + p11[c] * tx) * ty));
    }
  }
  return true;
}

bool Image32::rescale_bilinear_lerp(uint32_t w2, uint32_t h2, Image32& target) const
{
  if (!_pixels || w2 == 0 || h2 == 0 || !target.alloc(w2, h2)) return false;
  for (uint32_t y = 0; y < h2; ++y) {
    float fy = float(y) / float(h2) * float(_height - 1);
    uint32_t iy = uint32_t(fy);
    float ty = fy - float(iy);
    uint32_t iy1 = next_index(iy, _height);
    for (uint32_t x = 0; x < w2; ++x) {
      float fx = float(x) / float(w2) * float(_width - 1);
      uint32_t ix = uint32_t(fx);
      float tx = fx - float(ix);
      uint32_t ix1 = next_index(ix, _width);
      const uint8_t* p00 = _pixels + (size_t(iy) * _width + ix) * 4;
      const uint8_t* p01 = _pixels + (size_t(iy) * _width + ix1) * 4;
      const uint8_t* p10 = _pixels + (size_t(iy1) * _width + ix) * 4;
      const uint8_t* p11 = _pixels + (size_t(iy1) * _width + ix1) * 4;
      uint8_t* d = target._pixels + (size_t(y) * w2 + x) * 4;
      for (int c = 0; c < 4; ++c) {
        // Adding a share of the difference to one neighbour returns equal neighbours exactly, so
        // flat colour survives the truncation below.
        float top = p00[c] + (float(p01[c]) - p00[c]) * tx;
        float bottom = p10[c] + (float(p11[c]) - p10[c]) * tx;
        d[c] = uint8_t(int(top + (bottom - top) * ty));
      }
    }
  }
  return true;
}

bool Image32::downscale_area(uint32_t w2, uint32_t h2, Image32& target) const
{
  if (!_pixels || w2 == 0 || h2 == 0 || !target.alloc(w2, h2)) return false;
  const uint32_t w = _width, h = _height;
  const float cx = float(w) / float(w2), cy = float(h) / float(h2);
  const float r2 = (cx * cx + cy * cy) / 16.0f;
  for (uint32_t y = 0; y < h2; ++y) {
    // The window is the row's source span widened by one on each side, y1 being exclusive: from 8
    // to 4 rows, y = 1 covers rows 1 to 4. Products are 64-bit against overflow, and signed so
    // that row 0 can reach -1 before the clamp.
    int64_t y0 = std::max<int64_t>(0, int64_t(uint64_t(y) * h / h2) - 1);
    int64_t y1 = std::min<int64_t>(int64_t(h) - 1, int64_t(uint64_t(y + 1) * h / h2) + 1);
    for (uint32_t x = 0; x < w2; ++x) {
      int64_t x0 = std::max<int64_t>(0, int64_t(uint64_t(x) * w / w2) - 1);
      int64_t x1 = std::min<int64_t>(int64_t(w) - 1, int64_t(uint64_t(x + 1) * w / w2) + 1);
      float sum[4] = {}, weights = 0;
      for (int64_t k = y0; k < y1; ++k)
        for (int64_t l = x0; l < x1; ++l) {
          float dx = float(l) + 0.5f - (float(x) + 0.5f) * cx;
          float dy = float(k) + 0.5f - (float(y) + 0.5f) * cy;
          float d2 = dx * dx + dy * dy;
          // Full weight inside the radius, then a continuous fall with squared distance. Halving
          // both axes makes r2 0.5: offsets (0.5, 0.5) weigh 1, (1.5, 0.5) 0.2 and (1.5, 1.5)
          // about 0.11. Distance zero takes the first branch, which avoids a division by zero.
          float wgt = d2 < r2 ? 1.0f : r2 / d2;
          const uint8_t* p = _pixels + (size_t(k) * w + size_t(l)) * 4;
          for (int c = 0; c < 4; ++c) sum[c] += p[c] * wgt;
          weights += wgt;
        }
      uint8_t* d = target._pixels + (size_t(y) * w2 + x) * 4;
      for (int c = 0; c < 4; ++c) {
        // Dividing by the weights actually gathered keeps brightness level where the window is
        // clipped. This rounds to nearest, unlike the bilinear paths; an empty window writes 0.
        float v = weights > 0 ? sum[c] * (1.0f / weights) + 0.5f : 0.0f;
        d[c] = uint8_t(std::min(255, int(v)));
      }
    }
  }
  return true;
}
