#pragma once
// Lays out UTF-16 text in a font and draws it glyph by glyph into the 2-D batches: line widths with
// kerning, alignment of each line in a box, rotation and scale of the block about its origin, run colours.
#include <cstdint>

#include "Engine/Render2D/rhi_Render2D.h"

class Font2;

class FontRenderer {
public:
  explicit FontRenderer(uint32_t font = 0) : _font(font) {}
  virtual ~FontRenderer() = default;

  void set_font(uint32_t font) { _font = font; }
  uint32_t font() const { return _font; }

  // Widest line and line height x lines, in font pixels; 0 without a font.
  int32_t text_width(const char16_t* text) const;
  int32_t text_height(const char16_t* text) const;

  // The float layout: scaled positions, pens on whole pixels.
  void draw_text(float x, float y, uint32_t layer, float sx, float sy, float angle, float box_w, float box_h,
                 const char16_t* text, uint32_t color, const Render2D::StyleRun* runs, uint32_t run_count,
                 uint32_t halign, uint32_t valign);
  virtual void draw_text_simple(float x, float y, uint32_t layer, float box_w, float box_h, const char16_t* text,
                                uint32_t color, uint32_t halign, uint32_t valign);
  // The integer layout: laid out unscaled in whole font pixels, then scaled and turned.
  virtual void draw_text_int(float x, float y, uint8_t layer, float sx, float sy, float angle, float box_w,
                             float box_h, const char16_t* text, uint32_t color, const Render2D::StyleRun* runs,
                             uint32_t run_count, uint32_t halign, uint32_t valign);
  void draw_text_utf8(float x, float y, uint32_t layer, float sx, float sy, float angle, float box_w, float box_h,
                      const char* text, uint32_t color, uint32_t halign, uint32_t valign);

  // Width of the line starting at text (up to a line feed or the end), in font pixels.
  static int32_t line_width(const Font2& f, const char16_t* text);

private:
  uint32_t _font;
};
