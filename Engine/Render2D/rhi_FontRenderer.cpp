/*
 * Measures UTF-16 text in a bitmap font and draws it glyph by glyph inside a box. The font handle
 * is resolved on each call, and without a font the text measures 0 and nothing is drawn. Drawing
 * derives the first baseline and the line start from the alignments, then moves a pen along the
 * text and gives each glyph that fits a colour and a matrix. draw_text lays out in scaled floats;
 * draw_text_int lays out in whole unscaled pixels and scales at the end, and the simple and UTF-8
 * entry points go through it.
 */
#include "Engine/Render2D/rhi_FontRenderer.h"

#include <algorithm>
#include <cmath>

#include "Core/core_Matrix.h"
#include "Core/core_Utf.h"
#include "Engine/Render2D/rhi_Font2.h"

namespace {

// translate(x, y) . rotate(c, s): the block turns about its origin.
struct FontXf {
  float a, b, c, d, tx, ty; // [a b tx; c d ty]

  Matrix3 matrix() const
  {
    Matrix3 m;
    m.m[0] = a, m.m[1] = b, m.m[2] = tx;
    m.m[3] = c, m.m[4] = d, m.m[5] = ty;
    return m;
  }
};

uint8_t run_channel_2d(float v)
{
  if (v <= -0.001f) v = 0.0f;
  else if (v >= 1.001f) v = 1.0f;
  v = std::clamp(v, 0.0f, 1.0f);
  // Truncates rather than rounds: 0.5 gives 127.
  return uint8_t(v * 255.0f);
}

const Render2D::StyleRun* run_at(const Render2D::StyleRun* runs, uint32_t count, uint32_t index)
{
  // Both ends belong to a run, and the first match wins where runs overlap. The index counts
  // UTF-16 units, spaces and line feeds included.
  for (uint32_t i = 0; i < count; ++i)
    if (runs[i].first <= index && index <= runs[i].last) return &runs[i];
  return nullptr;
}

int32_t font_line_height(const Font2& f) { return f.metric4() + f.metric5() + f.metric6(); }

int32_t space_advance(const Font2& f)
{
  const Glyph* g = f.find_glyph(32);
  // Without a space glyph, half the line height stands in, rounded down: 21 gives 10.
  return g ? int32_t(g->advance()) : font_line_height(f) / 2;
}

uint32_t line_feeds(const char16_t* text)
{
  uint32_t n = 0;
  for (const char16_t* p = text; *p; ++p) n += *p == u'\n';
  return n;
}

} // namespace

int32_t FontRenderer::line_width(const Font2& f, const char16_t* text)
{
  int32_t w = 0;
  uint32_t prev = 0;
  // A code without a glyph adds nothing and leaves prev alone, so kerning reaches across it; a
  // space sets prev to 0. Advances 10 and 12 with kerning -2 give 20.
  for (const char16_t* p = text; *p && *p != u'\n'; ++p) {
    if (*p == 32) {
      w += space_advance(f);
      prev = 0;
    } else if (const Glyph* g = f.find_glyph(*p)) {
      w += f.kerning(prev, *p) + int32_t(g->advance());
      prev = *p;
    }
  }
  return w;
}

int32_t FontRenderer::text_width(const char16_t* text) const
{
  const Font2* f = Font2::from_handle(_font);
  if (!f || !text) return 0;
  int32_t w = 0, widest = 0;
  uint32_t prev = 0;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'\n') {
      w = 0;
      continue;
    }
    if (*p == 32) {
      w += space_advance(*f);
      prev = 0;
    } else if (const Glyph* g = f->find_glyph(*p)) {
      w += f->kerning(prev, *p) + int32_t(g->advance());
      prev = *p;
    } else {
      continue;
    }
    widest = std::max(widest, w);
  }
  return widest;
}

int32_t FontRenderer::text_height(const char16_t* text) const
{
  const Font2* f = Font2::from_handle(_font);
  if (!f || !text) return 0;
  // Empty text still counts as one line, and a trailing line feed adds one.
  return font_line_height(*f) * int32_t(line_feeds(text) + 1);
}

void FontRenderer::draw_text(float x, float y, uint32_t layer, float sx, float sy, float angle, float box_w,
                             float box_h, const char16_t* text, uint32_t color, const Render2D::StyleRun* runs,
                             uint32_t run_count, uint32_t halign, uint32_t valign)
{
  const Font2* f = Font2::from_handle(_font);
  if (!f || !text) return;
  const float A = float(f->metric4()) * sy;
  const float L = float(font_line_height(*f)) * sy;
  const float D = float(font_line_height(*f)) * float(line_feeds(text) + 1) * sy;
  auto line_x0 = [&](const char16_t* line) {
    // Capped at the box, so an overlong line starts at x whatever the alignment.
    const float w = std::min(float(line_width(*f, line)) * sx, box_w);
    if (halign == HAlignRight) return x + box_w - w;
    if (halign == HAlignCentre) return x + (box_w - w) / 2;
    return x;
  };
  // First baseline for top alignment. A block 40 high in a box of 100 moves down 30 for middle and
  // 60 for bottom; a taller block than the box does not move.
  float y0 = y + A;
  if (valign == VAlignBottom) y0 += box_h - std::min(D, box_h);
  else if (valign == VAlignMiddle) y0 += (box_h - std::min(D, box_h)) / 2;

  float x0 = line_x0(text);
  float pen = x0, baseline = y0;
  uint32_t prev = 0;
  const float cs = std::cos(angle), sn = std::sin(angle);
  const float base_alpha = float(color >> 24) / 255.0f;
  for (uint32_t i = 0; text[i]; ++i) {
    const char16_t ch = text[i];
    if (ch == u'\n') {
      x0 = line_x0(text + i + 1);
      pen = x0;
      baseline += L;
      continue;
    }
    if (ch == 32) {
      const Glyph* g = f->find_glyph(32);
      pen += std::trunc(g ? float(g->advance()) : L / 2) * sx;
      prev = 0;
      continue;
    }
    const Glyph* g = f->find_glyph(ch);
    if (!g) continue;
    const int32_t k = f->kerning(prev, ch);
    prev = ch;
    float h = pen + float(k) * sx;
    // Tests the glyph's start and the baseline, so a glyph may reach past the limit; draw_text_int
    // tests its end and the room below the baseline. A glyph that fails is not drawn but still
    // moves the pen.
    if (h <= x0 + box_w && baseline <= y0 + box_h) {
      const float lx = h - x + sx * float(g->x_offset()), ly = baseline - y + sy * float(g->y_offset());
      const FontXf m{cs * sx, -sn * sy, sn * sx, cs * sy, x + cs * lx - sn * ly, y + sn * lx + cs * ly};
      uint32_t c = color;
      if (const Render2D::StyleRun* r = run_at(runs, run_count, i)) {
        // The two alphas multiply: 128 on 128 gives 64.
        const float ra = float(r->color >> 24) / 255.0f;
        c = (r->color & 0x00FFFFFFu) | uint32_t(run_channel_2d(ra * base_alpha)) << 24;
      }
      // The colour is stored in the glyph, which all text in this font shares, so it is set before
      // each draw.
      const_cast<Glyph*>(g)->set_color(c);
      g->draw(m.matrix(), layer);
    }
    h += float(g->advance()) * sx;
    // The pen takes whole values here and never moves back, even under strong negative kerning.
    // Pen 10, kerning -2, advance 7 and scale 1.5 give 17.5, so the pen goes to 17.
    pen = std::max(pen, std::trunc(h));
  }
}

void FontRenderer::draw_text_simple(float x, float y, uint32_t layer, float box_w, float box_h, const char16_t* text,
                                    uint32_t color, uint32_t halign, uint32_t valign)
{
  draw_text_int(x, y, uint8_t(layer), 1.0f, 1.0f, 0.0f, box_w, box_h, text, color, nullptr, 0, halign, valign);
}

void FontRenderer::draw_text_int(float x, float y, uint8_t layer, float sx, float sy, float angle, float box_w,
                                 float box_h, const char16_t* text, uint32_t color, const Render2D::StyleRun* runs,
                                 uint32_t run_count, uint32_t halign, uint32_t valign)
{
  const Font2* f = Font2::from_handle(_font);
  if (!f || !text) return;
  const int32_t ascent = f->metric4(), lh = font_line_height(*f);
  const int32_t block = lh * int32_t(line_feeds(text) + 1);
  const int32_t bw = int32_t(box_w), bh = int32_t(box_h);
  const int32_t ix = int32_t(x), iy = int32_t(y);
  auto line_x0 = [&](const char16_t* line) {
    const int32_t w = std::min(line_width(*f, line), bw);
    if (halign == HAlignRight) return ix + bw - w;
    if (halign == HAlignCentre) return ix + (bw - w) / 2;
    return ix;
  };
  int32_t y0 = iy + ascent;
  if (valign == VAlignBottom) y0 += bh - std::min(block, bh);
  else if (valign == VAlignMiddle) y0 += (bh - std::min(block, bh)) / 2;

  int32_t x0 = line_x0(text);
  int32_t pen = x0, baseline = y0;
  uint32_t prev = 0;
  const float cs = std::cos(angle), sn = std::sin(angle);
  const int32_t below = f->metric5() + f->metric6();
  for (uint32_t i = 0; text[i]; ++i) {
    const char16_t ch = text[i];
    if (ch == u'\n') {
      x0 = line_x0(text + i + 1);
      pen = x0;
      baseline += lh;
      continue;
    }
    if (ch == 32) {
      pen += space_advance(*f);
      prev = 0;
      continue;
    }
    const Glyph* g = f->find_glyph(ch);
    if (!g) continue;
    const int32_t k = f->kerning(prev, ch);
    prev = ch;
    const int32_t h = pen + k;
    const int32_t end = h + int32_t(g->advance());
    if (end <= x0 + bw && baseline + below <= y0 + bh) {
      // translate(x, y) . rotate . scale . translate(local)
      const float lx = float(h) - x + float(g->x_offset()), ly = float(baseline) - y + float(g->y_offset());
      // Box and pen are unscaled, so at scale 2 a glyph laid out 30 from x is drawn 60 from it. At
      // scale 1 without rotation the fraction of x cancels: x = 10.7 lays out from 10, and the
      // first glyph's lx of -0.7 brings it back to 10, before its own offset.
      const float px = sx * lx, py = sy * ly;
      const FontXf m{cs * sx, -sn * sy, sn * sx, cs * sy, x + cs * px - sn * py, y + sn * px + cs * py};
      uint32_t c = color;
      // Unlike in draw_text, the run's alpha is ignored and the text colour's alpha holds
      // throughout.
      if (const Render2D::StyleRun* r = run_at(runs, run_count, i)) c = (r->color & 0x00FFFFFFu) | (color & 0xFF000000u);
      const_cast<Glyph*>(g)->set_color(c);
      g->draw(m.matrix(), layer);
    }
    pen = std::max(pen, end);
  }
}

void FontRenderer::draw_text_utf8(float x, float y, uint32_t layer, float sx, float sy, float angle, float box_w,
                                  float box_h, const char* text, uint32_t color, uint32_t halign, uint32_t valign)
{
  if (!text || !*text) return;
  char16_t wide[1024];
  // draw_text_int reads up to a zero unit, so the conversion has to leave one within the 1024.
  utf8_to_utf16(text, 1024, wide);
  draw_text_int(x, y, uint8_t(layer), sx, sy, angle, box_w, box_h, wide, color, nullptr, 0, halign, valign);
}
