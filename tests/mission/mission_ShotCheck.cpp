#include "tests/mission/mission_ShotCheck.h"

#include "Engine/Utility/Image/rhi_Image32.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace mission {

namespace {

constexpr double MinReferenceLuminance = 0.002;

struct Span {
  uint32_t x0, y0, x1, y1;
};

Span to_pixels(const Image32& image, const Region& r)
{
  auto at = [](float f, uint32_t n) {
    const float c = f < 0 ? 0 : f > 1 ? 1 : f;
    return uint32_t(std::lround(double(c) * n));
  };
  Span s{at(r.x0, image.width()), at(r.y0, image.height()), at(r.x1, image.width()), at(r.y1, image.height())};
  if (s.x1 < s.x0) s.x1 = s.x0;
  if (s.y1 < s.y0) s.y1 = s.y0;
  return s;
}

Rgb rgb_at(const Image32& image, uint32_t x, uint32_t y)
{
  const uint32_t p = image.pixel(x, y);
  return Rgb{int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
}

double srgb_to_linear(double c)
{
  c /= 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

bool parse_number(const char* s, double& out)
{
  char* end = nullptr;
  out = std::strtod(s, &end);
  return end != s && *end == 0 && std::isfinite(out);
}

bool parse_region(const char* const* w, Region& r)
{
  double v[4];
  for (int i = 0; i < 4; ++i)
    if (!parse_number(w[i], v[i]) || v[i] < 0 || v[i] > 1) return false;
  r = Region{float(v[0]), float(v[1]), float(v[2]), float(v[3])};
  return r.x1 > r.x0 && r.y1 > r.y0;
}

bool parse_colour(const char* const* w, Rgb& c)
{
  double v[3];
  for (int i = 0; i < 3; ++i)
    if (!parse_number(w[i], v[i]) || v[i] < 0 || v[i] > 255 || v[i] != std::floor(v[i])) return false;
  c = Rgb{int(v[0]), int(v[1]), int(v[2])};
  return true;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

} // namespace

RegionStats region_stats(const Image32& image, const Region& region)
{
  RegionStats st;
  const Span s = to_pixels(image, region);
  for (uint32_t y = s.y0; y < s.y1; ++y)
    for (uint32_t x = s.x0; x < s.x1; ++x) {
      const Rgb c = rgb_at(image, x, y);
      st.r += c.r, st.g += c.g, st.b += c.b;
      st.luminance += 0.2126 * srgb_to_linear(c.r) + 0.7152 * srgb_to_linear(c.g) + 0.0722 * srgb_to_linear(c.b);
      ++st.pixels;
    }
  if (st.pixels) st.r /= st.pixels, st.g /= st.pixels, st.b /= st.pixels, st.luminance /= st.pixels;
  return st;
}

uint32_t count_near(const Image32& image, const Region& region, const Rgb& colour, int tolerance)
{
  const Span s = to_pixels(image, region);
  uint32_t n = 0;
  for (uint32_t y = s.y0; y < s.y1; ++y)
    for (uint32_t x = s.x0; x < s.x1; ++x) {
      const Rgb c = rgb_at(image, x, y);
      if (std::abs(c.r - colour.r) <= tolerance && std::abs(c.g - colour.g) <= tolerance &&
          std::abs(c.b - colour.b) <= tolerance)
        ++n;
    }
  return n;
}

double mean_difference(const Image32& a, const Image32& b, const Region& region)
{
  const Span s = to_pixels(a, region);
  double sum = 0;
  uint32_t n = 0;
  for (uint32_t y = s.y0; y < s.y1; ++y)
    for (uint32_t x = s.x0; x < s.x1; ++x, ++n) {
      const Rgb p = rgb_at(a, x, y), q = rgb_at(b, x, y);
      sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
    }
  return n ? sum / (3.0 * n) : 0.0;
}

double contrast_ratio(double a, double b)
{
  const double hi = a > b ? a : b, lo = a > b ? b : a;
  return (hi + 0.05) / (lo + 0.05);
}

TextContrast text_contrast(const Image32& image, const Region& region)
{
  TextContrast t;
  const Span s = to_pixels(image, region);
  std::vector<double> l;
  l.reserve(size_t(s.x1 - s.x0) * (s.y1 - s.y0));
  for (uint32_t y = s.y0; y < s.y1; ++y)
    for (uint32_t x = s.x0; x < s.x1; ++x) {
      const Rgb c = rgb_at(image, x, y);
      l.push_back(0.2126 * srgb_to_linear(c.r) + 0.7152 * srgb_to_linear(c.g) + 0.0722 * srgb_to_linear(c.b));
    }
  if (l.empty()) return t;
  std::sort(l.begin(), l.end());
  const size_t n = l.size(), tail = n / 100;
  t.background = l[n / 2];
  const double light = l[n - 1 - tail], dark = l[tail];
  const double rl = contrast_ratio(light, t.background), rd = contrast_ratio(dark, t.background);
  t.ink = rl >= rd ? light : dark;
  t.ratio = rl >= rd ? rl : rd;
  return t;
}

bool load_shot(const char* path, Image32& out, std::string& why)
{
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    why = format("%s cannot be read", path);
    return false;
  }
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (bytes.empty() || !out.load_memory(bytes.data(), bytes.size()) || out.width() == 0 || out.height() == 0) {
    why = format("%s is not a readable image", path);
    return false;
  }
  return true;
}

// Checks, each followed by its words:
//   has   X0 Y0 X1 Y1 R G B TOL MIN   at least MIN pixels of the colour (each channel within TOL)
//   lacks X0 Y0 X1 Y1 R G B TOL MIN   fewer than MIN such pixels
//   notmean X0 Y0 X1 Y1 R G B TOL     the region's mean colour is more than TOL from the colour
//   dim   X0 Y0 X1 Y1 OTHER RATIO     mean luminance at most RATIO times the same region of OTHER
//   differs X0 Y0 X1 Y1 OTHER MIN     the pixels' mean absolute channel difference from OTHER's is at least MIN
//   text  X0 Y0 X1 Y1 MIN             the region holds a text of at least MIN:1 contrast (text_contrast)
//   apart X0 Y0 X1 Y1 U0 V0 U1 V1 MIN the two regions' mean luminances stand at least MIN:1 apart
//   darker X0 Y0 X1 Y1 U0 V0 U1 V1 RATIO the first region's mean luminance is at most RATIO times the second's
bool run_check(const Image32& image, int argc, const char* const* argv, int& used, std::string& why)
{
  used = 0;
  if (argc < 1) {
    why = "no check given";
    return false;
  }
  const char* name = argv[0];
  const bool colour_count = !std::strcmp(name, "has") || !std::strcmp(name, "lacks");
  const bool mean = !std::strcmp(name, "notmean");
  const bool dim = !std::strcmp(name, "dim");
  const bool differs = !std::strcmp(name, "differs");
  const bool text = !std::strcmp(name, "text"), apart = !std::strcmp(name, "apart");
  const bool darker = !std::strcmp(name, "darker");
  const int words = colour_count ? 10 : mean ? 9 : (dim || differs) ? 7 : text ? 6 : (apart || darker) ? 10 : 0;
  if (words == 0 || argc < words) {
    why = words == 0 ? format("unknown check \"%s\"", name) : format("check \"%s\" needs %d words", name, words - 1);
    used = argc;
    return false;
  }
  used = words;
  Region r;
  if (!parse_region(argv + 1, r)) {
    why = format("%s: bad region", name);
    return false;
  }
  if (differs) {
    double min = 0;
    Image32 other;
    if (!parse_number(argv[6], min) || min <= 0) {
      why = "differs: bad minimum";
      return false;
    }
    if (!load_shot(argv[5], other, why)) return false;
    if (other.width() != image.width() || other.height() != image.height()) {
      why = format("differs: %s is %ux%u, not %ux%u", argv[5], other.width(), other.height(), image.width(), image.height());
      return false;
    }
    const double d = mean_difference(image, other, r);
    why = format("differs: mean channel difference %.2f from %s (at least %.2f)", d, argv[5], min);
    return d >= min;
  }
  if (darker) {
    Region other;
    double ratio = 0;
    if (!parse_region(argv + 5, other) || !parse_number(argv[9], ratio) || ratio <= 0) {
      why = "darker: bad region or ratio";
      return false;
    }
    const RegionStats a = region_stats(image, r), b = region_stats(image, other);
    // A black second region makes any first one pass: nothing would be shown.
    if (b.luminance < MinReferenceLuminance) {
      why = format("darker: the second region is black (luminance %.4f), nothing to compare with", b.luminance);
      return false;
    }
    why = format("darker: luminance %.4f against %.4f (at most %.2f of it)", a.luminance, b.luminance, ratio);
    return a.pixels > 0 && b.pixels > 0 && a.luminance <= ratio * b.luminance;
  }
  if (text || apart) {
    Region other;
    double min = 0;
    if ((apart && !parse_region(argv + 5, other)) || !parse_number(argv[words - 1], min) || min < 1) {
      why = format("%s: bad region or ratio", name);
      return false;
    }
    if (text) {
      const TextContrast t = text_contrast(image, r);
      why = format("text: ink %.4f on %.4f, %.2f:1 (at least %.2f:1)", t.ink, t.background, t.ratio, min);
      return t.ratio >= min;
    }
    const RegionStats a = region_stats(image, r), b = region_stats(image, other);
    const double ratio = contrast_ratio(a.luminance, b.luminance);
    why = format("apart: luminance %.4f against %.4f, %.2f:1 (at least %.2f:1)", a.luminance, b.luminance, ratio, min);
    return a.pixels > 0 && b.pixels > 0 && ratio >= min;
  }
  if (dim) {
    double ratio = 0;
    Image32 other;
    if (!parse_number(argv[6], ratio) || ratio <= 0) {
      why = "dim: bad ratio";
      return false;
    }
    if (!load_shot(argv[5], other, why)) return false;
    const RegionStats a = region_stats(image, r), b = region_stats(other, r);
    // Against a black reference any region is "dim": the check would prove nothing.
    if (b.luminance < MinReferenceLuminance) {
      why = format("dim: the region of %s is black (luminance %.4f), nothing to compare with", argv[5], b.luminance);
      return false;
    }
    why = format("dim: luminance %.4f against %.4f of %s (at most %.2f of it)", a.luminance, b.luminance, argv[5], ratio);
    return a.pixels > 0 && a.luminance <= ratio * b.luminance;
  }
  Rgb c;
  double tol = 0;
  if (!parse_colour(argv + 5, c) || !parse_number(argv[8], tol) || tol < 0) {
    why = format("%s: bad colour or tolerance", name);
    return false;
  }
  if (mean) {
    const RegionStats st = region_stats(image, r);
    const double d = std::fmax(std::fabs(st.r - c.r), std::fmax(std::fabs(st.g - c.g), std::fabs(st.b - c.b)));
    why = format("notmean: mean (%.1f, %.1f, %.1f) is %.1f from (%d, %d, %d)", st.r, st.g, st.b, d, c.r, c.g, c.b);
    return st.pixels > 0 && d > tol;
  }
  double min = 0;
  if (!parse_number(argv[9], min) || min < 1) {
    why = format("%s: bad pixel count", name);
    return false;
  }
  const uint32_t n = count_near(image, r, c, int(tol));
  why = format("%s: %u pixels near (%d, %d, %d) +- %d", name, n, c.r, c.g, c.b, int(tol));
  return !std::strcmp(name, "has") ? n >= min : n < min;
}

} // namespace mission
