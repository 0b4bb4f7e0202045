/*
 * Clamps, blends and recolours interface colours, and prepares text boxes, layers and data names
 * for drawing. The functions are independent of each other apart from ui_clamp, which most colour
 * helpers pass their inputs through; only ui_data_text keeps state, a ring of text buffers.
 */
#include "App/Game/qw_GuiColors.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Core/core_Localization.h"
#include "Core/dbg_Assert.h"

namespace qw {

float ui_clamp(float v)
{
  if (v <= -0.001f) return 0.0f;
  if (v >= 1.001f) return 1.0f;
  return v;
}

Color ui_color(float r, float g, float b, float a) { return Color(ui_clamp(r), ui_clamp(g), ui_clamp(b), ui_clamp(a)); }

Color ui_color_from_bytes(uint8_t r, uint8_t g, uint8_t b)
{
  return ui_color(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, 1.0f);
}

Color ui_color_alpha(const Color& c, float a) { return Color(c.r(), c.g(), c.b(), ui_clamp(a)); }

Color ui_color_mix(const Color& from, const Color& to, float t)
{
  t = ui_clamp(t);
  return Color(from.r() + (to.r() - from.r()) * t, from.g() + (to.g() - from.g()) * t,
               from.b() + (to.b() - from.b()) * t, from.a() + (to.a() - from.a()) * t);
}

Color ui_color_adjust(const Color& c, float hue_deg, float s, float v)
{
  s = ui_clamp(s);
  v = ui_clamp(v);
  // The factor turns degrees into radians. With s = 0 both u and w are 0, and each channel becomes
  // the same brightness-weighted grey times v. With hue 0 and s = 1 the colour is simply scaled by
  // v. The result itself is not passed through ui_clamp.
  const float u = v * s * std::cos(hue_deg * 0.017453289f);
  const float w = v * s * std::sin(hue_deg * 0.017453289f);
  const float r = c.r(), g = c.g(), b = c.b();
  return Color((0.299f * v + 0.701f * u + 0.168f * w) * r + (0.587f * v - 0.587f * u + 0.330f * w) * g +
                   (0.114f * v - 0.114f * u - 0.497f * w) * b,
               (0.299f * v - 0.299f * u - 0.328f * w) * r + (0.587f * v + 0.413f * u + 0.035f * w) * g +
                   (0.114f * v - 0.114f * u + 0.292f * w) * b,
               (0.299f * v - 0.300f * u + 1.250f * w) * r + (0.587f * v - 0.588f * u - 1.050f * w) * g +
                   (0.114f * v + 0.886f * u - 0.203f * w) * b,
               c.a());
}

float ui_sin(float x) { return std::sin(x); }

int32_t ui_layer(uint32_t level)
{
  TASSERT_MSG(level < 100, "level<100");
  // Where the assertion does not stop the program, the level is held at 99, which gives 120 - 198
  // = -78.
  if (level >= 100) level = 99;
  return 120 - 2 * int32_t(level);
}

TextBox ui_adjust_text_box(TextBox box, const char* language)
{
  const float h = box.height;
  // Fractions of the box height, also used for a null language. A height of 100 moves up by 1 and
  // becomes 88; for "JA" it moves down by 15 and becomes 74.
  float down = -0.01f, shrink = 0.12f;
  if (language && !std::strcmp(language, "ZHS")) down = 0.10f, shrink = 0.11f;
  else if (language && !std::strcmp(language, "JA")) down = 0.15f, shrink = 0.26f;
  box.y += down * h;
  box.height -= shrink * h;
  return box;
}

const char* ui_data_text(const char* name)
{
  // A name that starts with '$' is already a key and is passed through; null becomes an empty
  // text.
  if (!name || !name[0] || name[0] == '$') return name ? name : "";
  static char texts[8][72];
  static uint32_t next = 0;
  char* out = texts[next++ & 7u];
  uint32_t n = uint32_t(std::snprintf(out, sizeof texts[0], "$DATA__"));
  bool gap = false;
  for (const char* p = name; *p && n + 1 < sizeof texts[0]; ++p) {
    const char c = *p;
    const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!word) {
      gap = true;
      continue;
    }
    // A run of other characters becomes one '_', written only when a letter or digit follows, so
    // none is added at the end or after the prefix: "Neon City-2" gives "$DATA__NEON_CITY_2".
    if (gap && out[n - 1] != '_') out[n++] = '_';
    gap = false;
    out[n++] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
  }
  out[n] = 0;
  // The tables are asked for the key without its '$', but the text is returned with it, as the
  // mark of a key to expand when drawn.
  return Localization::get(out + 1) ? out : name;
}

} // namespace qw
