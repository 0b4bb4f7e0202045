/*
 * Converts between four float channels and one 32-bit value; the constructor divides each byte by
 * 255 and packed() clamps and rounds, so a packed value survives the round trip.
 */
#pragma once
// A colour of four floats in 0..1; packed form 0xAABBGGRR (red in the low byte).
#include <cstdint>

class Color {
public:
  Color() = default;
  Color(float r, float g, float b, float a = 1.0f) : _r(r), _g(g), _b(b), _a(a) {}
  explicit Color(uint32_t packed)
      : _r(float(packed & 0xFF) / 255.0f), _g(float(packed >> 8 & 0xFF) / 255.0f),
        _b(float(packed >> 16 & 0xFF) / 255.0f), _a(float(packed >> 24) / 255.0f)
  {
  }

  float r() const { return _r; }
  float g() const { return _g; }
  float b() const { return _b; }
  float a() const { return _a; }

  uint32_t packed() const { return byte(_r) | byte(_g) << 8 | byte(_b) << 16 | byte(_a) << 24; }

private:
  static uint32_t byte(float v)
  {
    // The negated test also sends NaN to 0, for which the cast below would be undefined; 0.5
    // becomes 128.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return uint32_t(v * 255.0f + 0.5f);
  }

  float _r = 0.0f;
  float _g = 0.0f;
  float _b = 0.0f;
  float _a = 0.0f;
};
