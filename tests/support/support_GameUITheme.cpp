/*
 * Implements two GameUI themes: one turns calls into flat Render2D rectangles and text, the other
 * appends each call to a list that tests can inspect. The plain theme places its parts by offsets
 * from one base layer: the pointer at -5, text and bar fill at the base, buttons and bar backs at
 * +1, panels at +2. Keep these offsets in step, since text and fills have to show over their
 * backs.
 */
#include "tests/support/support_GameUITheme.h"

#include "Engine/Render2D/rhi_Render2D.h"

namespace support {

namespace {

void theme_rect(const GameUI::DrawInfo& d, uint32_t layer, uint32_t color)
{
  Render2D::instance().draw_rect(float(d.left), float(d.top), float(d.right), float(d.bottom), layer, color, true,
                                 Opaque);
}

} // namespace

void PlainTheme::draw_pointer(int x, int y)
{
  // A square of 4 by 4 centred on the point: x = 10 covers 8 to 12.
  Render2D::instance().draw_rect(float(x - 2), float(y - 2), float(x + 2), float(y + 2), layer - 5, pointer, true, Opaque);
}

void PlainTheme::draw_panel(const GameUI::DrawInfo& info, bool selected)
{
  theme_rect(info, layer + 2, selected ? panel_selected : panel);
}

void PlainTheme::draw_button(const GameUI::DrawInfo& info, const char* text, bool selected)
{
  theme_rect(info, layer + 1, selected ? button_selected : button);
  // This is a virtual call, so a derived theme that overrides draw_text changes the button
  // captions too.
  draw_text(info, text);
}

void PlainTheme::draw_text(const GameUI::DrawInfo& info, const char* text)
{
  Render2D::TextOptions o;
  o.font = font;
  o.x = float(info.left), o.y = float(info.top);
  o.box_width = float(info.right - info.left), o.box_height = float(info.bottom - info.top);
  o.layer = layer;
  o.color = text_color;
  // Never a format: the text is the player's.
  Render2D::instance().draw_text_fmt(o, "%s", text);
}

void PlainTheme::draw_range_bar(const GameUI::DrawInfo& info, float value0, float value1)
{
  theme_rect(info, layer + 1, bar_back);
  // The values are fractions of the width and are not clamped: from left 100 to right 300, the
  // values 0.25 and 0.5 fill 150 to 200.
  const float w = float(info.right - info.left);
  Render2D::instance().draw_rect(float(info.left) + w * value0, float(info.top), float(info.left) + w * value1,
                                 float(info.bottom), layer, bar_fill, true, Opaque);
}

void PlainTheme::draw_bar(const GameUI::DrawInfo& info, float value)
{
  draw_range_bar(info, 0.0f, value);
}

void RecordingTheme::draw_pointer(int x, int y)
{
  Call c;
  c.op = "pointer";
  // Call has no position of its own, so the point travels in the corner of info.
  c.info.left = x, c.info.top = y;
  calls.push_back(c);
}
void RecordingTheme::draw_dummy(const GameUI::DrawInfo& info) { calls.push_back({"dummy", info, "", false}); }
void RecordingTheme::draw_panel(const GameUI::DrawInfo& info, bool selected)
{
  calls.push_back({"panel", info, "", selected});
}
void RecordingTheme::draw_button(const GameUI::DrawInfo& info, const char* text, bool selected)
{
  // A null text is kept as an empty string, because a std::string cannot be built from null.
  calls.push_back({"button", info, text ? text : "", selected});
}
void RecordingTheme::draw_custom(const GameUI::DrawInfo& info, void*) { calls.push_back({"custom", info, "", false}); }
void RecordingTheme::draw_text(const GameUI::DrawInfo& info, const char* text)
{
  calls.push_back({"text", info, text ? text : ""});
}
void RecordingTheme::draw_range_bar(const GameUI::DrawInfo& info, float value0, float value1)
{
  calls.push_back({"range_bar", info, "", false, value0, value1});
}
void RecordingTheme::draw_bar(const GameUI::DrawInfo& info, float value)
{
  calls.push_back({"bar", info, "", false, value});
}

} // namespace support
