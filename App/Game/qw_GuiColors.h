#pragma once
// The colour helpers of the game's interface (HUD, level start, menus, the GUI theme): components are
// kept in 0..1 with a tolerance of 0.001, hue and saturation are turned in YIQ space. Also the theme's
// layer of a nesting level and the text-box adjustment per script.
#include <cstdint>

#include "Core/core_Color.h"

namespace qw {

// A value at or below -0.001 becomes 0, at or above 1.001 becomes 1; anything else is kept.
float ui_clamp(float v);
Color ui_color(float r, float g, float b, float a);
Color ui_color_from_bytes(uint8_t r, uint8_t g, uint8_t b);
Color ui_color_alpha(const Color& c, float a);
// from + (to - from) * t per component, alpha included; t clamped.
Color ui_color_mix(const Color& from, const Color& to, float t);
// Hue turned by hue_deg, saturation scaled by s and value by v (both clamped); alpha kept.
Color ui_color_adjust(const Color& c, float hue_deg, float s, float v);
float ui_sin(float x);

// 120 - 2 * level (nearer layers have smaller numbers); the level must be below 100.
int32_t ui_layer(uint32_t level);

struct TextBox {
  float x, y, width, height;
};
// The box of a text in the given language (its code: "ZHS", "JA", other): moved and shrunk so that the
// script's glyphs sit in the middle of the item.
TextBox ui_adjust_text_box(TextBox box, const char* language);

// The player's text of a name from the game data (a world, a skin, an upgrade, a bonus): "$DATA__<NAME>"
// (the name in capitals, every other character '_') when the string tables have that key, else the name
// itself. The data keeps its one name for logs and stores; the text is expanded where it is drawn. The
// result lives until the eighth call after it.
const char* ui_data_text(const char* name);

} // namespace qw
