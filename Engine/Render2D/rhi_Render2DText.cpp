// Render2D's text: localized and formatted texts in a box with shrink-to-fit, the style markup, measuring,
// and fonts found by "list.font" names.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Core/core_HandleTable.h"
#include "Core/core_Hash.h"
#include "Core/core_Localization.h"
#include "Core/core_Utf.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Render2D/rhi_Font2.h"
#include "Engine/Render2D/rhi_FontRenderer.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "resources/rc_ResourceCache.h"

namespace {

// For TextOptions angles, which are in degrees. draw_text_at and draw_markup_text hand their angle
// to the font renderer unconverted.
constexpr float text_degrees_to_radians = 0.017453289f;
constexpr uint32_t TextTagMax = 60;

// Compares lengths first, so a name that merely begins like another does not match. The name need
// not be terminated, as it points into the middle of the markup.
bool style_name_is(const Render2D::TextStyle& s, const char16_t* name, uint32_t length)
{
  if (s.length != length) return false;
  for (uint32_t i = 0; i < length; ++i)
    if (s.name[i] != name[i]) return false;
  return true;
}

} // namespace

void Render2D::add_text_style(const char* name, float r, float g, float b, float a)
{
  TextStyle s;
  s.length = uint16_t(utf8_to_utf16(name ? name : "", 60, s.name));
  s.r = r, s.g = g, s.b = b, s.a = a;
  // Styles are appended without a check for duplicates, and parse_markup takes the first match, so
  // adding a name again does not replace its colour until the styles are cleared.
  _styles.add(1, &s);
}

void Render2D::clear_text_styles() { _styles.resize(0); }

// Copies in one pass, with run positions counted in dst, where known tags take no room. With a
// style named red, "a<red>bc</>d" becomes "abcd" and a run from 1 to 2.
void Render2D::parse_markup(const char16_t* src, char16_t* dst, uint32_t capacity, Array<StyleRun>& runs) const
{
  runs.resize(0);
  if (!dst || capacity == 0) return;
  uint32_t n = 0;
  bool open = false;
  auto put = [&](char16_t c) {
    // Keeps one unit back for the terminator, so a capacity of 4 holds 3 units and the final write
    // stays in bounds.
    if (n + 1 >= capacity) return false;
    dst[n++] = c;
    // While a run is open, last stands one past its newest unit.
    if (open && runs.count()) ++runs[runs.count() - 1].last;
    return true;
  };
  const char16_t* p = src ? src : u"";
  while (*p) {
    if (*p != u'<') {
      if (!put(*p)) break;
      ++p;
      continue;
    }
    if (p[1] == u'/' && open) {
      StyleRun& last = runs[runs.count() - 1];
      // Closing steps last back to the final unit, which makes it inclusive. A run that received
      // no text is removed, as an inclusive range cannot express it.
      if (last.last == last.first) runs.remove(runs.count() - 1);
      else --last.last;
      open = false;
      // Always three units, "</>", but never past the end of the text.
      for (int i = 0; i < 3 && *p; ++i) ++p;
      continue;
    }
    // A "<" before a space is plain text, so "a < b" comes through unchanged.
    if (p[1] == u' ') {
      open = false;
      if (!put(u'<')) break;
      ++p;
      continue;
    }
    const char16_t* close = p + 1;
    while (*close && *close != u'>') ++close;
    // With no ">" in the rest of the text, the "<" is copied as an ordinary character.
    if (!*close) {
      if (!put(u'<')) break;
      ++p;
      continue;
    }
    uint32_t length = uint32_t(close - (p + 1));
    if (length > TextTagMax) length = TextTagMax;
    const TextStyle* style = nullptr;
    for (const TextStyle& s : _styles)
      if (style_name_is(s, p + 1, length)) {
        style = &s;
        break;
      }
    if (style) {
      // The colour is packed into the run, so later changes to the style list do not affect it.
      const StyleRun run{n, n, pack_color_2d(style->r, style->g, style->b, style->a)};
      runs.add(1, &run);
      open = true;
      p = close + 1;
      continue;
    }
    open = false;
    bool room = true;
    // An unknown tag is copied whole, brackets included. If the room runs out inside it, the outer
    // loop must stop too.
    for (const char16_t* q = p; q <= close && room; ++q) room = put(*q);
    if (!room) break;
    p = close + 1;
  }
  dst[n] = 0;
}

void Render2D::find_font(uint32_t* out, const char* full_name)
{
  *out = 0;
  if (!full_name) full_name = "";
  char list_name[64];
  const char* dot = std::strchr(full_name, '.');
  // A leading dot does not count as a separator, as it would leave the list name empty.
  const bool has_dot = dot && dot != full_name;
  const size_t list_len = has_dot ? size_t(dot - full_name) : std::strlen(full_name);
  std::snprintf(list_name, sizeof list_name, "%.*s", int(list_len), full_name);
  FontList* list = static_cast<FontList*>(
      ResourceCache::instance().get(FixedName(FontList::ClassName), HString(list_name)));
  if (!list) {
    Log::warning("Font2D", "font-list \"%s\" not found\n", full_name);
    return;
  }
  char font_name[60];
  // Fonts are looked up by the hash of the full name: "hud.bold" searches list "hud" for
  // "hud.bold", and plain "hud" searches it for "hud.normal".
  if (dot) std::snprintf(font_name, sizeof font_name, "%s", full_name);
  else std::snprintf(font_name, sizeof font_name, "%s.normal", full_name);
  if (Font2* f = list->find(calc_hash(font_name))) *out = f->handle();
  // The list may hand out a handle that the global table no longer resolves. Such a font counts as
  // missing, so callers get either a live handle or 0.
  if (!*out || !HandleTable::global().get(*out)) {
    *out = 0;
    Log::warning("Font", "font-list \"%s\" has no font named \"%s\" (full-name \"%s\")\n", list_name,
                 dot ? dot + 1 : "normal", full_name);
  }
}

// Measures at scale 1. Both output pointers must be valid, and the shared font renderer is left
// set to this font.
void Render2D::measure_text(uint32_t font, const char* text, float* width, float* height)
{
  *width = *height = 0;
  if (!text) return;
  TASSERT_MSG(std::strlen(text) < CharBufferSize, "strlen(text) < CharBufferSize");
  char16_t wide[1024];
  utf8_to_utf16(text, 1024, wide);
  FontRenderer& fr = font_renderer();
  fr.set_font(font);
  *width = float(fr.text_width(wide));
  *height = float(fr.text_height(wide));
}

void Render2D::draw_text_boxed(uint32_t font, float x, float y, uint32_t layer, float box_w, float box_h,
                               float angle_deg, uint32_t color, uint32_t halign, uint32_t valign, bool fit_height,
                               const char16_t* text, const StyleRun* runs, uint32_t run_count)
{
  FontRenderer& fr = font_renderer();
  fr.set_font(font);
  const float w = float(fr.text_width(text)), h = float(fr.text_height(text));
  if (!(h > 0.0f)) return; // no font
  // Stands in for a width without limit, so in practice only the height shrinks the text.
  // Alignment below still uses box_w, so a long line may reach outside the box.
  const float bw = fit_height ? 10000.0f : box_w;
  float s = 1.0f;
  // Only shrinks, by the tighter side. Text of 200 by 20 in a 100 by 20 box gets s = 0.5 and is
  // drawn 100 by 10, which leaves a middle offset of 5.
  if (!(bw >= w && box_h >= h)) s = (w / h > bw / box_h) ? bw / w : box_h / h;
  const float sw = w * s, sh = h * s;
  const float voff = valign == VAlignBottom ? box_h - sh : valign == VAlignMiddle ? (box_h - sh) / 2 : 0.0f;
  const float hoff = halign == HAlignRight ? box_w - sw : halign == HAlignCentre ? (box_w - sw) / 2 : 0.0f;
  // The text is already placed, so the box passed on is its own scaled size and not the caller's
  // box.
  fr.draw_text(x + hoff, y + voff, layer, s, s, angle_deg * text_degrees_to_radians, sw, sh, text, color, runs,
               run_count, halign, valign);
}

void Render2D::draw_text(const TextOptions& opt, const char16_t* text)
{
  if (!_render_in_progress || !text) return;
  char16_t expanded[512], stripped[512];
  // Expansion comes first, so tags in the expanded text are parsed as markup too.
  Localization::expand_vars(text, expanded, 512);
  parse_markup(expanded, stripped, 512, _text_runs);
  draw_text_boxed(opt.font, opt.x, opt.y, opt.layer, opt.box_width, opt.box_height, opt.angle, opt.color, opt.halign,
                  opt.valign, (opt.flags & 1u) != 0, stripped, _text_runs.begin(), _text_runs.count());
}

void Render2D::draw_text_fmt(const TextOptions& opt, const char* fmt, ...)
{
  if (!_render_in_progress || !fmt) return;
  char buffer[CharBufferSize];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, ap);
  va_end(ap);
  char16_t wide[CharBufferSize];
  utf8_to_utf16(buffer, CharBufferSize, wide);
  // Goes through draw_text, so the formatted arguments are also expanded, searched for style tags
  // and held to its 512-unit buffers.
  draw_text(opt, wide);
}

void Render2D::draw_text_at(uint32_t font, float x, float y, uint32_t layer, float sx, float sy, float angle,
                            float box_w, float box_h, uint32_t color, uint32_t halign, uint32_t valign, const char* fmt,
                            ...)
{
  if (!_render_in_progress || !fmt) return;
  char buffer[CharBufferSize];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, ap);
  va_end(ap);
  FontRenderer& fr = font_renderer();
  fr.set_font(font);
  // Draws at the caller's scale, without the shrinking of draw_text_boxed and without parsing
  // style tags here.
  fr.draw_text_utf8(x, y, layer, sx, sy, angle, box_w, box_h, buffer, color, halign, valign);
}

void Render2D::draw_markup_text(uint32_t font, float x, float y, uint32_t layer, float sx, float sy, float angle,
                                float box_w, float box_h, uint32_t color, uint32_t halign, uint32_t valign,
                                const char16_t* text)
{
  if (!_render_in_progress || !text) return;
  char16_t expanded[256], stripped[256];
  Localization::expand_vars(text, expanded, 256);
  // Uses a run array of its own, apart from draw_text's. The array keeps its storage between
  // calls, and parse_markup empties it first.
  parse_markup(expanded, stripped, 256, _markup_runs);
  FontRenderer& fr = font_renderer();
  fr.set_font(font);
  fr.draw_text_int(x, y, uint8_t(layer), sx, sy, angle, box_w, box_h, stripped, color, _markup_runs.begin(),
                   _markup_runs.count(), halign, valign);
}

void Render2D::draw_text_fit_fmt(uint32_t font, float x, float y, uint32_t layer, float box_w, float box_h,
                                 uint32_t color, uint32_t halign, uint32_t valign, const char* fmt, ...)
{
  if (!_render_in_progress || !fmt) return;
  char buffer[CharBufferSize];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, ap);
  va_end(ap);
  char16_t wide[CharBufferSize];
  utf8_to_utf16(buffer, CharBufferSize, wide);
  // Passes no runs and skips parse_markup, so style tags are not taken out here. Both box width
  // and height limit the size.
  draw_text_boxed(font, x, y, layer, box_w, box_h, 0.0f, color, halign, valign, false, wide, nullptr, 0);
}
