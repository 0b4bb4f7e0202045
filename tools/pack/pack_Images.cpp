#include "tools/pack/pack_Images.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include "Core/core_Hash.h"

namespace pack {

namespace {

struct Rgba {
  float r = 0, g = 0, b = 0, a = 0; // straight alpha, 0..1
};

Rgba image_rgba(uint32_t c)
{
  return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f,
          float(c >> 24) / 255.0f};
}

uint32_t image_argb(const Rgba& c)
{
  auto q = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return q(c.a) << 24 | q(c.r) << 16 | q(c.g) << 8 | q(c.b);
}

Rgba image_mix(const Rgba& a, const Rgba& b, float t)
{
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// "over" in straight alpha.
Rgba image_over(const Rgba& dst, const Rgba& src)
{
  const float a = src.a + dst.a * (1 - src.a);
  if (a <= 0) return {};
  auto ch = [&](float s, float d) { return (s * src.a + d * dst.a * (1 - src.a)) / a; };
  return {ch(src.r, dst.r), ch(src.g, dst.g), ch(src.b, dst.b), a};
}

// A small deterministic generator (xorshift) for seeded shapes.
struct ImageRandom {
  uint32_t s;
  explicit ImageRandom(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
  uint32_t next()
  {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  float unit() { return float(next() >> 8) / float(1u << 24); }
};

float seg_dist(float px, float py, float ax, float ay, float bx, float by)
{
  const float vx = bx - ax, vy = by - ay, wx = px - ax, wy = py - ay;
  const float l2 = vx * vx + vy * vy;
  const float t = l2 > 0 ? std::clamp((wx * vx + wy * vy) / l2, 0.0f, 1.0f) : 0.0f;
  const float dx = wx - vx * t, dy = wy - vy * t;
  return std::sqrt(dx * dx + dy * dy);
}

// Point in triangle (any winding).
bool in_tri(float px, float py, float ax, float ay, float bx, float by, float cx, float cy)
{
  auto side = [](float x, float y, float x1, float y1, float x2, float y2) {
    return (x - x2) * (y1 - y2) - (x1 - x2) * (y - y2);
  };
  const float d1 = side(px, py, ax, ay, bx, by), d2 = side(px, py, bx, by, cx, cy), d3 = side(px, py, cx, cy, ax, ay);
  const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// Smooth value noise on a lattice of the given period, wrapping so that the texture tiles.
float tiling_noise(uint32_t seed, float x, float y, int period)
{
  auto lattice = [&](int i, int j) {
    i = ((i % period) + period) % period;
    j = ((j % period) + period) % period;
    uint32_t h = seed ^ (uint32_t(i) * 0x8DA6B343u) ^ (uint32_t(j) * 0xD8163841u);
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return float(h & 0xFFFF) / 65535.0f;
  };
  const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - float(x0), fy = y - float(y0);
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const float a = lattice(x0, y0), b = lattice(x0 + 1, y0), c = lattice(x0, y0 + 1), d = lattice(x0 + 1, y0 + 1);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

struct ShapeContext {
  const ImageRecipe* r;
  float w, h;
  uint32_t seed;
  Rgba colour(size_t i, uint32_t fallback) const { return image_rgba(i < r->colours.size() ? r->colours[i] : fallback); }
  float number(size_t i, float fallback) const { return i < r->numbers.size() ? r->numbers[i] : fallback; }
};

// A shape gives the colour at a point (x, y in texels from the top-left corner); supersampled shapes are
// evaluated 4 x 4 times per texel, exact ones (the frame pieces, whose rows and columns must repeat) once
// at the texel's centre.
using ShapeFn = std::function<Rgba(const ShapeContext&, float x, float y)>;

struct Shape {
  const char* name;
  bool supersample;
  ShapeFn fn;
};

Rgba cover(bool in, const Rgba& c) { return in ? c : Rgba{c.r, c.g, c.b, 0}; }

// The nine-part frame's profile across its border: d texels in from the outer edge.
Rgba frame_profile(const ShapeContext& s, float d)
{
  const float t = s.number(0, 4);
  const Rgba border = s.colour(0, 0xFFFFFFFFu), fill = s.colour(1, 0xC0101828u);
  if (d < 1) return s.colour(2, 0xFF000000u); // a dark outer line
  return d < t ? border : fill;
}

// The key letters: capitals of thick strokes on a 9 x 9 grid, each polyline a run of "xy" digit pairs
// (0..8, from the top-left), so that a letter reads even at the HUD's 11 pixels. A dark rim (colour 1)
// keeps it apart from a light sky under alpha blending; blended additively the rim adds nothing.
const char* const LetterStrokes[26] = {
    "18 40 78|26 66",                      // A
    "10 18 68 77 75 64 14|10 60 71 73 64", // B
    "71 60 20 11 17 28 68 77",             // C
    "10 18 58 76 72 50 10",                // D
    "70 10 18 78|14 54",                   // E
    "70 10 18|14 54",                      // F
    "71 60 20 11 17 28 68 77 75 45",       // G
    "10 18|70 78|14 74",                   // H
    "40 48|20 60|28 68",                   // I
    "60 67 58 28 17",                      // J
    "10 18|70 15|33 78",                   // K
    "10 18 78",                            // L
    "18 10 45 70 78",                      // M
    "18 10 78 70",                         // N
    "20 60 72 76 68 28 16 12 20",          // O
    "18 10 60 71 73 64 14",                // P
    "20 60 72 76 68 28 16 12 20|55 78",    // Q
    "18 10 60 71 73 64 14|44 78",          // R
    "71 60 20 11 13 24 64 75 77 68 28 17", // S
    "10 70|40 48",                         // T
    "10 16 28 68 76 70",                   // U
    "10 48 70",                            // V
    "00 28 44 68 80",                      // W
    "10 78|70 18",                         // X
    "10 44 70|44 48",                      // Y
    "10 70 18 78",                         // Z
};

// The distance from (x, y) to the strokes of letter i (0..25), in texels.
float letter_distance(int i, float w, float h, float x, float y)
{
  auto at = [&](char gx, char gy, float* px, float* py) {
    *px = (0.14f + 0.72f * float(gx - '0') / 8.0f) * w;
    *py = (0.12f + 0.76f * float(gy - '0') / 8.0f) * h;
  };
  float d = 1e9f;
  const char* p = LetterStrokes[i];
  float lx = 0, ly = 0;
  bool have = false;
  while (*p) {
    if (*p == '|') {
      have = false;
      ++p;
    } else if (*p == ' ') {
      ++p;
    } else {
      float px, py;
      at(p[0], p[1], &px, &py);
      d = std::min(d, have ? seg_dist(x, y, lx, ly, px, py) : std::hypot(x - px, y - py));
      lx = px, ly = py, have = true;
      p += 2;
    }
  }
  return d;
}

// A key letter: the image's name is its letter ("a".."z"); any other name draws no strokes.
Rgba key_letter(const ShapeContext& s, float x, float y)
{
  const std::string& n = s.r->name;
  const Rgba ink = s.colour(0, 0xFFFFFFFFu), rim = s.colour(1, 0xB0000000u);
  if (n.size() != 1 || n[0] < 'a' || n[0] > 'z') return Rgba{ink.r, ink.g, ink.b, 0};
  const float unit = std::min(s.w, s.h);
  const float d = letter_distance(n[0] - 'a', s.w, s.h, x, y);
  if (d < unit * 0.075f) return ink;
  if (d < unit * 0.14f) return rim;
  return Rgba{rim.r, rim.g, rim.b, 0};
}

Rgba landscape(const ShapeContext& s, float x, float y)
{
  ImageRandom rng(s.seed);
  const float u = x / s.w, v = y / s.h;
  Rgba c = image_mix(s.colour(0, 0xFF10204Au), s.colour(1, 0xFFE08850u), v);
  // A few faint stars in the upper sky: the menu's texts lie over it, so they stay small and soft.
  for (int i = 0; i < 12; ++i) {
    const float sx = rng.unit() * s.w, sy = rng.unit() * s.h * 0.45f;
    if (std::hypot(x - sx, y - sy) < std::max(0.6f, s.h * 0.008f)) c = image_over(c, {1, 1, 0.95f, 0.35f * (1 - v)});
  }
  // Three ridges, nearer ones darker and lower.
  const Rgba ridge = s.colour(2, 0xFF302838u);
  for (int k = 0; k < 3; ++k) {
    const float ph1 = rng.unit() * 6.283f, ph2 = rng.unit() * 6.283f, f1 = 2 + rng.unit() * 3, f2 = 6 + rng.unit() * 6;
    const float base = 0.55f + 0.13f * float(k);
    const float top = base - 0.08f * std::sin(u * f1 + ph1) - 0.03f * std::sin(u * f2 + ph2);
    if (v > top) c = image_mix(image_mix(ridge, c, 0.5f - 0.2f * float(k)), ridge, float(k) / 3.0f);
  }
  return c;
}

Rgba portrait(const ShapeContext& s, float x, float y)
{
  const float u = x / s.w, v = y / s.h;
  Rgba c = image_mix(s.colour(0, 0xFF203050u), s.colour(0, 0xFF203050u), 0);
  c = image_mix(c, {c.r * 0.4f, c.g * 0.4f, c.b * 0.4f, 1}, v);
  const Rgba skin = s.colour(1, 0xFFE0B090u), suit = s.colour(2, 0xFF4070C0u);
  const bool head = std::hypot(u - 0.5f, (v - 0.4f) * 1.15f) < 0.2f;
  const bool body = v > 0.68f && std::hypot((u - 0.5f) * 0.8f, v - 1.05f) < 0.38f;
  if (body) c = suit;
  if (head) c = skin;
  // A visor across the eyes.
  if (head && v > 0.34f && v < 0.42f && std::fabs(u - 0.5f) < 0.17f) c = {0.1f, 0.12f, 0.2f, 1};
  return c;
}

const std::vector<Shape>& shape_table()
{
  static const std::vector<Shape> shapes = {
      {"fill", false, [](const ShapeContext& s, float, float) { return s.colour(0, 0xFFFFFFFFu); }},
      {"vgradient", false,
       [](const ShapeContext& s, float, float y) {
         return image_mix(s.colour(0, 0xFFFFFFFFu), s.colour(1, 0xFF000000u), s.h > 1 ? (y - 0.5f) / (s.h - 1) : 0);
       }},
      // A soft glow: colour 0 at the centre fading to colour 1 at the rim.
      {"radial", true,
       [](const ShapeContext& s, float x, float y) {
         const float d = std::min(1.0f, std::hypot(x / s.w - 0.5f, y / s.h - 0.5f) * 2);
         return image_mix(s.colour(0, 0xFFFFFFFFu), s.colour(1, 0x00FFFFFFu), d * d * (3 - 2 * d));
       }},
      // Sky: colour 0 at the zenith (top), colour 1 at the horizon (middle), colour 2 below.
      {"sky", false,
       [](const ShapeContext& s, float, float y) {
         const float v = y / s.h;
         return v < 0.5f ? image_mix(s.colour(0, 0xFF2050A0u), s.colour(1, 0xFFB0D0F0u), std::pow(v * 2, 1.5f))
                         : image_mix(s.colour(1, 0xFFB0D0F0u), s.colour(2, 0xFF405060u), (v - 0.5f) * 2);
       }},
      // Tiling value noise between colours 0 and 1, four octaves; number 0 the coarsest period (cells).
      {"noise", false,
       [](const ShapeContext& s, float x, float y) {
         const int period = std::max(1, int(s.number(0, 4)));
         float n = 0, amp = 0.5f, total = 0;
         for (int o = 0; o < 4; ++o) {
           const int p = period << o;
           n += amp * tiling_noise(s.seed + uint32_t(o), x / s.w * float(p), y / s.h * float(p), p);
           total += amp;
           amp *= 0.5f;
         }
         return image_mix(s.colour(0, 0xFFFFFFFFu), s.colour(1, 0xFFB0B0B0u), n / total);
       }},
      {"disc", true,
       [](const ShapeContext& s, float x, float y) {
         return cover(std::hypot(x - s.w / 2, y - s.h / 2) < std::min(s.w, s.h) / 2, s.colour(0, 0xFFFFFFFFu));
       }},
      {"ring", true,
       [](const ShapeContext& s, float x, float y) {
         const float r = std::min(s.w, s.h) / 2, d = std::hypot(x - s.w / 2, y - s.h / 2);
         return cover(d < r && d > r - s.number(0, r * 0.25f), s.colour(0, 0xFFFFFFFFu));
       }},
      // Target rings for the goal icon.
      {"target", true,
       [](const ShapeContext& s, float x, float y) {
         const float r = std::min(s.w, s.h) / 2, d = std::hypot(x - s.w / 2, y - s.h / 2) / r;
         return cover(d < 1 && (d < 0.2f || (d > 0.4f && d < 0.6f) || d > 0.8f), s.colour(0, 0xFFFFFFFFu));
       }},
      // A horizontal capsule: fill colour 0, outline colour 1.
      {"capsule", true,
       [](const ShapeContext& s, float x, float y) {
         const float r = s.h / 2, cx = std::clamp(x, r, s.w - r);
         const float d = std::hypot(x - cx, y - r);
         if (d >= r) return Rgba{};
         return d > r - std::max(1.0f, r * 0.2f) ? s.colour(1, 0xFFFFFFFFu) : s.colour(0, 0x80000000u);
       }},
      {"tri", true,
       [](const ShapeContext& s, float x, float y) {
         return cover(in_tri(x, y, s.w / 2, 0, s.w, s.h, 0, s.h), s.colour(0, 0xFFFFFFFFu));
       }},
      {"arrow-left", true,
       [](const ShapeContext& s, float x, float y) {
         return cover(in_tri(x, y, s.w * 0.15f, s.h / 2, s.w * 0.85f, s.h * 0.1f, s.w * 0.85f, s.h * 0.9f),
                      s.colour(0, 0xFFFFFFFFu));
       }},
      {"arrow-right", true,
       [](const ShapeContext& s, float x, float y) {
         return cover(in_tri(x, y, s.w * 0.85f, s.h / 2, s.w * 0.15f, s.h * 0.1f, s.w * 0.15f, s.h * 0.9f),
                      s.colour(0, 0xFFFFFFFFu));
       }},
      // A diamond (upgrade point).
      {"diamond", true,
       [](const ShapeContext& s, float x, float y) {
         return cover(std::fabs(x / s.w - 0.5f) + std::fabs(y / s.h - 0.5f) < 0.5f, s.colour(0, 0xFFFFFFFFu));
       }},
      {"star", true,
       [](const ShapeContext& s, float x, float y) {
         const float dx = x / s.w - 0.5f, dy = y / s.h - 0.5f;
         const float a = std::atan2(dy, dx), r = std::hypot(dx, dy);
         const float edge = 0.22f + 0.26f * std::pow(std::fabs(std::cos(2.5f * a)), 3.0f);
         return cover(r < edge, s.colour(0, 0xFFFFD040u));
       }},
      // Warning: a triangle in colour 0 with an exclamation mark in colour 1.
      {"warning", true,
       [](const ShapeContext& s, float x, float y) {
         const float u = x / s.w, v = y / s.h;
         if (!in_tri(u, v, 0.5f, 0.05f, 0.97f, 0.92f, 0.03f, 0.92f)) return Rgba{};
         const bool mark = (std::fabs(u - 0.5f) < 0.05f && v > 0.32f && v < 0.65f) || std::hypot(u - 0.5f, v - 0.77f) < 0.055f;
         return mark ? s.colour(1, 0xFF000000u) : s.colour(0, 0xFFFFC020u);
       }},
      // A disc in colour 0 with a letter i in colour 1.
      {"info", true,
       [](const ShapeContext& s, float x, float y) {
         const float u = x / s.w, v = y / s.h;
         if (std::hypot(u - 0.5f, v - 0.5f) >= 0.5f) return Rgba{};
         const bool mark = (std::fabs(u - 0.5f) < 0.06f && v > 0.42f && v < 0.8f) || std::hypot(u - 0.5f, v - 0.28f) < 0.07f;
         return mark ? s.colour(1, 0xFFFFFFFFu) : s.colour(0, 0xFF3070D0u);
       }},
      {"plus", true,
       [](const ShapeContext& s, float x, float y) {
         const float u = std::fabs(x / s.w - 0.5f), v = std::fabs(y / s.h - 0.5f);
         return cover((u < 0.1f && v < 0.4f) || (v < 0.1f && u < 0.4f), s.colour(0, 0xFF40E060u));
       }},
      {"minus", true,
       [](const ShapeContext& s, float x, float y) {
         return cover(std::fabs(y / s.h - 0.5f) < 0.1f && std::fabs(x / s.w - 0.5f) < 0.4f, s.colour(0, 0xFFE05040u));
       }},
      // A fuel drop.
      {"drop", true,
       [](const ShapeContext& s, float x, float y) {
         const float u = x / s.w, v = y / s.h;
         const bool in = std::hypot(u - 0.5f, v - 0.64f) < 0.3f || in_tri(u, v, 0.5f, 0.04f, 0.79f, 0.56f, 0.21f, 0.56f);
         return cover(in, s.colour(0, 0xFF40C0FFu));
       }},
      {"padlock", true,
       [](const ShapeContext& s, float x, float y) {
         const float u = x / s.w, v = y / s.h;
         const bool body = u > 0.18f && u < 0.82f && v > 0.45f && v < 0.95f;
         const float d = std::hypot(u - 0.5f, v - 0.45f);
         const bool shackle = v < 0.45f && d < 0.27f && d > 0.17f;
         const bool hole = std::hypot(u - 0.5f, v - 0.65f) < 0.06f;
         return cover((body && !hole) || shackle, s.colour(0, 0xFFFFFFFFu));
       }},
      // A check box: outline colour 0, inside colour 1; "box-checked" adds a tick in colour 2.
      {"box", false,
       [](const ShapeContext& s, float x, float y) {
         const float t = std::max(1.0f, std::min(s.w, s.h) * 0.1f);
         const bool edge = x < t || y < t || x > s.w - t || y > s.h - t;
         return edge ? s.colour(0, 0xFFFFFFFFu) : s.colour(1, 0x60000000u);
       }},
      {"box-checked", true,
       [](const ShapeContext& s, float x, float y) {
         const float t = std::max(1.0f, std::min(s.w, s.h) * 0.1f);
         const bool edge = x < t || y < t || x > s.w - t || y > s.h - t;
         if (edge) return s.colour(0, 0xFFFFFFFFu);
         const float u = x / s.w, v = y / s.h;
         const float d = std::min(seg_dist(u, v, 0.22f, 0.52f, 0.42f, 0.74f), seg_dist(u, v, 0.42f, 0.74f, 0.8f, 0.26f));
         return d < 0.08f ? s.colour(2, 0xFF40E060u) : s.colour(1, 0x60000000u);
       }},
      // Nine-part frame pieces. Number 0 is the border's width in texels; colours: border, fill, outer
      // line. A corner is the top-left one (the 2-D layer mirrors it); its right column is the "top"
      // piece's column and its bottom row the "left" piece's row, so the pieces join without a seam.
      {"frame-corner", false,
       [](const ShapeContext& s, float x, float y) { return frame_profile(s, std::floor(std::min(x, y))); }},
      {"frame-top", false, [](const ShapeContext& s, float, float y) { return frame_profile(s, std::floor(y)); }},
      {"frame-left", false, [](const ShapeContext& s, float x, float) { return frame_profile(s, std::floor(x)); }},
      {"frame-bottom", false,
       [](const ShapeContext& s, float, float y) { return frame_profile(s, std::floor(s.h - y)); }},
      {"frame-fill", false, [](const ShapeContext& s, float, float) { return frame_profile(s, 1e9f); }},
      {"letter", true, &key_letter},
      {"landscape", true, &landscape},
      {"portrait", true, &portrait},
      // The how-to-play card: a title band, then six rows of a key cap (keyboard), a pill (gamepad) and
      // room for the action; a black band at the foot for "Continue". The game writes the words into the
      // caps in the player's language (App::draw_howto uses the same fractions). Colours: panel, ink,
      // band and cap fill.
      {"tutor", true,
       [](const ShapeContext& s, float x, float y) {
         const float u = x / s.w, v = y / s.h;
         const Rgba panel = s.colour(0, 0xFF101828u), ink = s.colour(1, 0xFFE0E8F0u), fill = s.colour(2, 0xFF22324Au);
         if (v < 0.13f) return fill;
         if (v >= 0.9f) return Rgba{0, 0, 0, 1};
         const float line = 1.2f / s.h; // a texel and a bit
         for (int row = 0; row < 6; ++row) {
           const float top = 0.25f + 0.105f * float(row), bottom = top + 0.085f;
           if (v < top || v >= bottom) continue;
           // The cap: a rounded box; the pill: round ends.
           const float r = 0.02f, ah = s.h / s.w; // radius in v units, v to u
           auto rounded = [&](float u0, float u1) {
             const float ru = r * ah;
             const float cu = std::clamp(u, u0 + ru, u1 - ru), cv = std::clamp(v, top + r, bottom - r);
             const float d = std::hypot((u - cu) / ah, v - cv); // in v units
             return d;
           };
           const float dk = rounded(0.05f, 0.33f);
           if (u >= 0.05f && u <= 0.33f && dk <= r) return dk >= r - line ? ink : fill;
           const float pr = 0.5f * (bottom - top);
           const float cu = std::clamp(u, 0.36f + pr * ah, 0.60f - pr * ah), cv = 0.5f * (top + bottom);
           const float dp = std::hypot((u - cu) / ah, v - cv);
           if (dp <= pr) return dp >= pr - line ? ink : fill;
         }
         // A faint rule under each row's action.
         for (int row = 0; row < 6; ++row) {
           const float rule = 0.25f + 0.105f * float(row) + 0.095f;
           if (u > 0.64f && u < 0.96f && std::fabs(v - rule) < 0.5f / s.h) return image_mix(panel, ink, 0.25f);
         }
         return panel;
       }},
  };
  return shapes;
}

const Shape* find_shape(const std::string& name)
{
  for (const Shape& s : shape_table())
    if (name == s.name) return &s;
  return nullptr;
}

} // namespace

const std::vector<std::string>& image_shapes()
{
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const Shape& s : shape_table()) n.push_back(s.name);
    return n;
  }();
  return names;
}

bool draw_image(const ImageRecipe& r, std::vector<uint32_t>* pixels, std::string* what)
{
  const Shape* shape = find_shape(r.shape);
  if (!shape) {
    *what = "unknown image shape \"" + r.shape + "\"";
    return false;
  }
  if (r.width == 0 || r.height == 0 || r.width > 2048 || r.height > 2048) {
    *what = "image \"" + r.name + "\": size " + std::to_string(r.width) + " x " + std::to_string(r.height) +
            " is not between 1 and 2048";
    return false;
  }
  ShapeContext ctx{&r, float(r.width), float(r.height), calc_hash(r.name.c_str())};
  pixels->assign(size_t(r.width) * r.height, 0);
  const int n = shape->supersample ? 4 : 1;
  for (uint32_t y = 0; y < r.height; ++y)
    for (uint32_t x = 0; x < r.width; ++x) {
      // Averaged premultiplied, so that transparent samples lend no colour.
      float pr = 0, pg = 0, pb = 0, pa = 0;
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const Rgba c = shape->fn(ctx, float(x) + (float(i) + 0.5f) / float(n), float(y) + (float(j) + 0.5f) / float(n));
          pr += c.r * c.a;
          pg += c.g * c.a;
          pb += c.b * c.a;
          pa += c.a;
        }
      Rgba out{};
      if (pa > 0) out = {pr / pa, pg / pa, pb / pa, pa / float(n * n)};
      (*pixels)[size_t(y) * r.width + x] = image_argb(out);
    }
  return true;
}

bool parse_image_words(const std::vector<std::string>& words, size_t first, ImageRecipe* r, std::string* what)
{
  for (size_t i = first; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w[0] == '#') {
      const std::string hex = w.substr(1);
      if ((hex.size() != 6 && hex.size() != 8) || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        *what = "\"" + w + "\" is not a colour #RRGGBB or #AARRGGBB";
        return false;
      }
      uint32_t c = uint32_t(std::stoul(hex, nullptr, 16));
      if (hex.size() == 6) c |= 0xFF000000u;
      r->colours.push_back(c);
    } else if ((w[0] >= '0' && w[0] <= '9') || w[0] == '-' || w[0] == '.') {
      char* end = nullptr;
      const float v = std::strtof(w.c_str(), &end);
      if (*end) {
        *what = "\"" + w + "\" is not a number";
        return false;
      }
      r->numbers.push_back(v);
    } else if (r->shape.empty()) {
      r->shape = w;
    } else {
      *what = "a second shape \"" + w + "\"";
      return false;
    }
  }
  if (r->shape.empty()) {
    *what = "no shape";
    return false;
  }
  if (!find_shape(r->shape)) {
    *what = "unknown image shape \"" + r->shape + "\"";
    return false;
  }
  return true;
}

namespace {

bool image_size(const std::string& w, const std::string& h, ImageRecipe* r)
{
  char* e1 = nullptr;
  char* e2 = nullptr;
  const long x = std::strtol(w.c_str(), &e1, 10), y = std::strtol(h.c_str(), &e2, 10);
  if (*e1 || *e2 || x <= 0 || y <= 0 || x > 2048 || y > 2048) return false;
  r->width = uint16_t(x);
  r->height = uint16_t(y);
  return true;
}

// The names of a run: "01".."40" (the digits of first) or "a".."z".
bool image_run(const std::string& first, const std::string& last, std::vector<std::string>* names)
{
  auto digits = [](const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; };
  if (digits(first) && digits(last)) {
    const int a = std::stoi(first), b = std::stoi(last);
    if (b < a || b - a > 999) return false;
    for (int i = a; i <= b; ++i) {
      std::string n = std::to_string(i);
      if (n.size() < first.size()) n.insert(0, first.size() - n.size(), '0');
      names->push_back(n);
    }
    return true;
  }
  if (first.size() == 1 && last.size() == 1 && std::islower((unsigned char)first[0]) &&
      std::islower((unsigned char)last[0]) && first[0] <= last[0]) {
    for (char c = first[0]; c <= last[0]; ++c) names->push_back(std::string(1, c));
    return true;
  }
  return false;
}

} // namespace

bool parse_atlas_recipe(const std::string& source, std::vector<ImageRecipe>* images, std::string* what)
{
  std::istringstream in(source);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream ws(line);
    std::vector<std::string> w;
    for (std::string word; ws >> word;) w.push_back(word);
    if (w.empty() || w[0].compare(0, 2, "//") == 0) continue;
    const std::string at = std::to_string(number) + ": error: ";
    std::vector<std::string> names;
    size_t size_at = 0;
    if (w[0] == "image" && w.size() >= 5) {
      names.push_back(w[1]);
      size_at = 2;
    } else if (w[0] == "images" && w.size() >= 6) {
      if (!image_run(w[1], w[2], &names)) {
        *what = at + "\"" + w[1] + "\" to \"" + w[2] + "\" is not a run of numbers or letters";
        return false;
      }
      size_at = 3;
    } else {
      *what = at + "expected \"image <name> <w> <h> <shape> ...\" or \"images <first> <last> <w> <h> <shape> ...\"";
      return false;
    }
    ImageRecipe r;
    if (!image_size(w[size_at], w[size_at + 1], &r)) {
      *what = at + "size \"" + w[size_at] + " " + w[size_at + 1] + "\" is not two numbers from 1 to 2048";
      return false;
    }
    std::string word_error;
    if (!parse_image_words(w, size_at + 2, &r, &word_error)) {
      *what = at + word_error;
      return false;
    }
    for (const std::string& n : names) {
      for (const ImageRecipe& old : *images)
        if (old.name == n) {
          *what = at + "image \"" + n + "\" is listed twice";
          return false;
        }
      r.name = n;
      images->push_back(r);
    }
  }
  if (images->empty()) {
    *what = "1: error: the atlas lists no image";
    return false;
  }
  return true;
}

bool build_atlas(const std::string& atlas_name, const std::vector<ImageRecipe>& images, AtlasBuild* out,
                 std::string* what, uint32_t page_size)
{
  constexpr uint32_t gutter = 1; // texels of copied edge around each image
  struct Placed {
    size_t index;
    uint32_t page, x, y;
  };
  std::vector<size_t> order(images.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Tallest first, then by name, so shelves fill well and the layout never depends on listing order ties.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return images[a].height > images[b].height; });

  std::vector<Placed> placed;
  std::vector<uint32_t> page_heights; // used height of each page
  uint32_t shelf_x = 0, shelf_y = 0, shelf_h = 0, page = 0;
  for (size_t i : order) {
    const uint32_t w = images[i].width + 2 * gutter, h = images[i].height + 2 * gutter;
    if (w > page_size || h > page_size) {
      *what = "image \"" + images[i].name + "\" does not fit a page of " + std::to_string(page_size);
      return false;
    }
    if (placed.empty()) page_heights.push_back(0);
    if (shelf_x + w > page_size) {
      shelf_y += shelf_h;
      shelf_x = 0;
      shelf_h = 0;
    }
    if (shelf_y + h > page_size) {
      ++page;
      page_heights.push_back(0);
      shelf_x = shelf_y = shelf_h = 0;
    }
    placed.push_back({i, page, shelf_x + gutter, shelf_y + gutter});
    shelf_x += w;
    shelf_h = std::max(shelf_h, h);
    page_heights[page] = std::max(page_heights[page], shelf_y + shelf_h);
  }

  // Each page is as wide as its widest shelf needs and as high as it is used, rounded up to a power of 2.
  std::vector<uint32_t> page_w(page_heights.size(), 1), page_h(page_heights.size(), 1);
  for (const Placed& p : placed)
    page_w[p.page] = std::max(page_w[p.page], p.x + images[p.index].width + gutter);
  auto pow2 = [](uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
  };
  std::vector<std::vector<uint32_t>> texels(page_heights.size());
  for (size_t k = 0; k < texels.size(); ++k) {
    page_w[k] = pow2(page_w[k]);
    page_h[k] = pow2(page_heights[k]);
    texels[k].assign(size_t(page_w[k]) * page_h[k], 0);
  }

  out->pages.clear();
  out->atlas = {};
  std::vector<TextureAtlas3Image> regions(images.size());
  std::vector<uint32_t> pixels;
  for (const Placed& p : placed) {
    const ImageRecipe& r = images[p.index];
    if (!draw_image(r, &pixels, what)) return false;
    std::vector<uint32_t>& dst = texels[p.page];
    const uint32_t pw = page_w[p.page];
    for (int y = -int(gutter); y < int(r.height + gutter); ++y)
      for (int x = -int(gutter); x < int(r.width + gutter); ++x) {
        const int sx = std::clamp(x, 0, int(r.width) - 1), sy = std::clamp(y, 0, int(r.height) - 1);
        dst[size_t(int(p.y) + y) * pw + size_t(int(p.x) + x)] = pixels[size_t(sy) * r.width + size_t(sx)];
      }
    TextureAtlas3Image& img = regions[p.index];
    img.name = r.name;
    img.page = p.page;
    img.u_min = float(p.x) / float(pw);
    img.u_max = float(p.x + r.width) / float(pw);
    img.v_min = float(p.y) / float(page_h[p.page]);
    img.v_max = float(p.y + r.height) / float(page_h[p.page]);
  }
  for (size_t k = 0; k < texels.size(); ++k) {
    out->pages.push_back(texture_from_argb(uint16_t(page_w[k]), uint16_t(page_h[k]), texels[k]));
    out->atlas.pages.push_back(atlas_name + "--page" + std::to_string(k));
  }
  out->atlas.images = std::move(regions);
  return true;
}

} // namespace pack
