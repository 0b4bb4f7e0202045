/*
 * Draws the items of the game's menus through Render2D, choosing colour, font and picture from an
 * item's tag, its nesting level and whether it lies in the selected panel. set_frame_state
 * supplies the time, opacity and pulsing colours that the draw methods read, so it has to come
 * before them in a frame. Fonts and pictures are found by load on the first draw that needs them.
 * Tags are compared with hashes of words or with fixed values. A picture that could not be found
 * has no frame, and its drawing is left out.
 */
#include "App/Game/qw_GuiTheme.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_Switches.h"
#include "App/Data/qw_World.h"
#include "Core/core_Hash.h"
#include "Core/core_Localization.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "audio/a_Sound.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "resources/rc_Resource.h"
#include "resources/rc_ResourceCache.h"

namespace qw {

namespace {

// Tags given by value (the menu code's own numbers).
constexpr uint32_t TagTitleText = 0x02774514u, TagRedText = 0xA72619D9u, TagLockedText = 0xF197DB75u,
                   TagAccentText = 0x5122DEEBu, TagGreyText = 0x77C0F01Fu, TagDimText = 0x63F5EF76u,
                   TagPaleText = 0xC466C522u, TagArrows = 0x350905A0u, TagSelectedButton = 0x89BA0334u,
                   TagLockedDim = 0x15FB6EDDu, TagUpAccent = 0x5B0B8194u, TagUpDark = 0x77B2301Bu,
                   TagNoPanel = 0x83CCDC40u, TagZoneResults = 0x334C7736u;

// The order is that of the ImageSlot values: load fills _images by index from this table and
// frame_of reads it by slot. A new picture needs its slot at the same position, and the table
// needs at least ImageCount names.
const char* const ThemeImageNames[] = {
    "hud.upgrade-point", "ui.world-thumb", "ui.locked", "hud.button0-corner", "hud.button0-top", "hud.button0-left",
    "hud.button0-corner-s", "hud.frame1-corner", "hud.frame1-top", "hud.frame1-vert", "hud.frame1-bottom",
    "hud.frame-bg-1", "ui.button-fill", "ui.checkmark", "ui.checkmark-checked", "ui.arrow-left", "ui.arrow-right",
    "ui.new", "ui.icon-info", "ui.icon-goal", "ui.icon-eq", "ui.icon-uneq",
};

// Only alpha is clamped here; the colour channels are packed as they come.
uint32_t theme_pack(const Color& c) { return pack_color_2d(c.r(), c.g(), c.b(), ui_clamp(c.a())); }
Color with_alpha(const Color& c, float a) { return Color(c.r(), c.g(), c.b(), ui_clamp(a)); }
bool tag_is(uint32_t tag, const char* word) { return tag == calc_hash(word); }
float theme_scale(float v) { return float(GameUI::scale_by_height(v)); }

// The look of a titled panel. It is matched by the word in tag or, when that is null, by
// tag_value. The lengths go through theme_scale when drawn; top_offset is added to the panel's
// top, so a negative one lies above it, while title_offset is subtracted.
struct PanelStyle {
  const char* tag;
  uint32_t tag_value;
  Color header;
  const char* title; // null: the current world's name
  float inset_x, top_offset, header_h, title_offset, title_h, fill_outset;
};

} // namespace

// Splits the name at its first dot, so "ui.locked" looks for the atlas "ui", and constructs the
// image only if the pool holds that atlas. The image is cleared first: after a failure it is empty
// and does not keep its earlier picture. The name must not be null.
bool resolve_built_image(rhi::TextureImage& image, const char* name)
{
  image.clear();
  const char* dot = std::strchr(name, '.');
  char atlas[64];
  std::snprintf(atlas, sizeof atlas, "%.*s", dot ? int(dot - name) : int(std::strlen(name)), name);
  ResourcePoolBase* pool = ResourceCache::instance().class_pool(calc_hash(rhi::TextureAtlas::ClassName));
  if (!pool || !pool->get(HString(atlas))) return false;
  return image.construct(name) != 0;
}

// The image array belongs to the theme and is freed in the destructor.
GuiTheme::GuiTheme() : _images(new rhi::TextureImage[ImageCount])
{
  _dim_grey = Color(0.58f, 0.6f, 0.64f, 1);
  _frame_grey = Color(0.42f, 0.45f, 0.5f, 1);
  _dark_grey = Color(0.9f, 0.84f, 0.72f, 1);
}

GuiTheme::~GuiTheme() { delete[] _images; }

void GuiTheme::set_frame_state(App* app, float time, bool mouse_mode, float opacity)
{
  _app = app;
  _time = time;
  _mouse_mode = mouse_mode;
  _opacity = opacity;
  // Swings between 0.4 and 1.0, and 7.85398 is 2.5 pi, so one pulse takes 0.8 units of time. It
  // goes into the alpha of both colours: they fade without changing hue.
  const float pulse = ui_clamp(std::sin(7.85398f * time) * 0.3f + 0.7f);
  _accent = Color(0.8f, 0.5f, 0.0f, pulse);
  _pulse_white = Color(1, 1, 1, pulse);
}

void GuiTheme::load()
{
  if (!_load_pending) return;
  // Cleared before the work, so a font or picture that is missing is not searched for again on
  // each draw. What is missing at this moment stays so until the flag is set again; the world
  // thumbnail is the exception, as draw_dummy resolves it anew.
  _load_pending = false;
  Render2D::find_font(&_fonts[0], "ui.hud");
  Render2D::find_font(&_fonts[1], "zhs.hud");
  Render2D::find_font(&_fonts[2], "ja.hud");
  // The fourth entry, used for title text, is the same font as the first.
  _fonts[3] = _fonts[0];
  for (uint32_t i = 0; i < ImageCount; ++i) resolve_built_image(_images[i], ThemeImageNames[i]);
}

// Looked up on each call, so a change of language takes effect with the next item drawn. Languages
// other than the two named here use the first font.
uint32_t GuiTheme::font() const
{
  const uint32_t language = calc_hash(Localization::current_locale().code);
  if (language == calc_hash("ZHS")) return _fonts[1];
  if (language == calc_hash("JA")) return _fonts[2];
  return _fonts[0];
}

// Null means that the picture is missing, and callers must check for it. The pointer leads into
// the image, so do not keep it across a new resolve of the same slot.
const rhi::TextureImage::Frame* GuiTheme::frame_of(ImageSlot slot) const
{
  return _images[slot].frame_count() ? &_images[slot].frame(0) : nullptr;
}

void GuiTheme::draw_pointer(int x, int y) { (void)x, (void)y; }

void GuiTheme::draw_text_box(const char* text, float x, float y, float w, float h, uint32_t f, const Color& c,
                             uint32_t l, int32_t value)
{
  Render2D::TextOptions o;
  o.font = f;
  o.x = x, o.y = y, o.box_width = w, o.box_height = h;
  o.layer = l;
  o.color = theme_pack(c);
  // The item's value is its alignment: 0 is left, 2 is right, anything else is centred.
  o.halign = value == 0 ? HAlignLeft : value == 2 ? HAlignRight : HAlignCentre;
  o.valign = VAlignMiddle;
  // The item's text is data (a persona name may hold '%'): never a format.
  Render2D::instance().draw_text_fmt(o, "%s", text ? text : "");
}

// The horizontal places come from the item's own edges, not from x and w; only y and h of the box
// are used.
void GuiTheme::draw_arrows(const GameUI::DrawInfo& info, float x, float y, float w, float h, const Color& c, uint32_t l)
{
  (void)w;
  Render2D& r = Render2D::instance();
  const float bh = h;
  for (ImageSlot slot : {ImgArrowLeft, ImgArrowRight}) {
    const rhi::TextureImage::Frame* f = frame_of(slot);
    if (!f) continue;
    // The arrow keeps its picture's aspect at the box's height (square when the picture has no size).
    float pw = 0.0f, ph = 0.0f;
    _images[slot].frame_pixel_size(*f, &pw, &ph);
    // A picture of 32 by 64 at height 40 becomes 20 wide. The left arrow then starts 4 inside the
    // left edge and the right one 24 before the right edge.
    const float fw = ph > 0.0f ? pw * bh / ph : bh;
    // Inside the item's own box, at its ends: a row's arrows never reach past the row.
    const float ax = slot == ImgArrowLeft ? float(info.left) + 0.1f * bh : float(info.right) - (fw + 0.1f * bh);
    r.draw_image(f, ax, y, fw, bh, l, c.r(), c.g(), c.b(), ui_clamp(c.a()), Alpha);
  }
  (void)x;
}

void GuiTheme::draw_text(const GameUI::DrawInfo& info, const char* text)
{
  load();
  const bool in_selected = (info.flags & GameUI::DrawInfo::InSelectedPanel) != 0;
  // The starting colour. The tests below run in order and a later match replaces an earlier one,
  // so their order matters; "loading" dims whatever colour has been chosen so far.
  Color c = in_selected ? _white : _grey;
  uint32_t f = font();
  const uint32_t tag = info.tag;
  if (tag == TagTitleText) f = _fonts[3], c = Color(208 / 255.0f, 188 / 255.0f, 163 / 255.0f, 0.85f);
  if (tag_is(tag, "mission-success")) c = Color(0, 1, 0, 1);
  if (tag == TagRedText) c = Color(1, 0.3f, 0.3f, 1); // red that still reads on the dark panels
  if (tag_is(tag, "survived-distance")) c = Color(0.7f, 0.7f, 0.75f, 1);
  // Inside the selected panel locked and accented texts keep the white chosen above, so that they
  // stand out with the rest of the panel.
  if (!in_selected && (tag_is(tag, "locked") || tag == TagLockedText)) c = _dim_grey;
  if (!in_selected && tag == TagAccentText) c = _accent;
  if (tag_is(tag, "help") || tag_is(tag, "info")) c = _dark_grey;
  if (tag_is(tag, "credit")) c = _light_grey;
  if (tag == TagGreyText) c = _grey;
  if (tag == TagDimText) c = ui_color_adjust(_grey, 0, 1, 0.7f);
  // The brightness factor swings between 0 and 0.4, so the text fades to black and back.
  if (tag_is(tag, "loading")) c = ui_color_adjust(c, 0, 1, std::sin(7.391981f * _time) * 0.2f + 0.2f);
  if (tag_is(tag, "hilite")) c = _light_grey;
  // Saturation 0 leaves only the brightness, here scaled to 0.75: a neutral light grey.
  if (tag == TagPaleText) c = ui_color_adjust(_white, 0, 0, 0.75f);
  if (tag_is(tag, "build")) c = _white;
  if (tag_is(tag, "title")) f = _fonts[0];

  TextBox box{float(info.left), float(info.top), float(info.right - info.left), float(info.bottom - info.top)};
  box = ui_adjust_text_box(box, Localization::current_locale().code);
  // Applied after the colour is settled, so the theme's opacity fades each choice alike.
  c = with_alpha(c, c.a() * _opacity);
  const uint32_t l = layer(info.level);
  // A value between arrows sits in the middle, clear of them.
  draw_text_box(text, box.x, box.y, box.width, box.height, f, c, l, tag == TagArrows ? 1 : info.value);
  if (tag_is(tag, "build") || tag == TagArrows) {
    draw_arrows(info, box.x, float(info.top), box.width, box.height, c, l);
    // One layer further back than the text and the arrows, since larger layer numbers lie behind
    // smaller ones.
    Render2D::instance().draw_rect(float(info.left), float(info.top), float(info.right), float(info.bottom), l + 1,
                                   theme_pack(with_alpha(_grey, 0.2f)), true, Alpha);
  }
}

void GuiTheme::draw_button(const GameUI::DrawInfo& info, const char* text, bool selected)
{
  load();
  selected = selected || info.tag == TagSelectedButton;
  Color c = selected ? _white : _grey;
  Color frame = selected ? _frame_white : _frame_grey;
  const float m = theme_scale(0.01f);
  // A selected button is inset by half the margin, so it looks larger: with a margin of 10 the box
  // loses 10 on each side normally and 5 when selected.
  float grow = selected ? m * 0.5f : 0.0f;
  TextBox box{float(info.left) + m - grow, float(info.top) + m - grow, float(info.right - info.left) - 2 * (m - grow),
              float(info.bottom - info.top) - 2 * (m - grow)};
  // Kept before the script's adjustment, which is meant for the text alone; the frame and its fill
  // must not shift with the language.
  const TextBox frame_box = box;
  uint32_t f = font();
  const char* language = Localization::current_locale().code;
  // A button tagged with a language is written in that language's font and box, whatever the
  // current locale, so its label can be read before the language is chosen.
  if (info.tag == calc_hash("ZHS")) f = _fonts[1], language = "ZHS";
  else if (info.tag == calc_hash("JA")) f = _fonts[2], language = "JA";
  box = ui_adjust_text_box(box, language);
  // The selected label breathes a little towards blue-grey, never so far that it stops reading as white.
  if (selected)
    c = ui_color_mix(c, Color(81 / 255.0f, 88 / 255.0f, 105 / 255.0f, 1), std::sin(7.5701013f * _time) * 0.06f + 0.06f);
  c = with_alpha(c, c.a() * _opacity);
  const float frame_alpha = ui_clamp(frame.a() * _opacity);
  const uint32_t l = layer(info.level);
  draw_text_box(text, box.x, box.y, box.width, box.height, f, c, l, 1);

  Render2D& r = Render2D::instance();
  if (info.tag == TagArrows) draw_arrows(info, box.x, box.y, box.width, box.height, c, l);
  // The mark is a square as high as the text box, placed outside the button with a gap of a tenth
  // of its size before the left edge.
  if (tag_is(info.tag, "changelog")) {
    if (const rhi::TextureImage::Frame* n = frame_of(ImgNew))
      r.draw_image(n, float(info.left) - (0.1f * box.height + box.height), box.y, box.height, box.height, l, 1, 1, 1,
                   c.a(), Alpha);
  }
  Render2D::FrameOptions fo;
  fo.x = frame_box.x, fo.y = frame_box.y, fo.width = frame_box.width, fo.height = frame_box.height;
  fo.layer = l + 1;
  fo.scale = 0.5f;
  fo.flags = 3;
  fo.color = theme_pack(with_alpha(frame, frame_alpha));
  fo.topleft_corner = frame_of(ImgButtonCorner);
  // Only a selected button gets this corner piece.
  fo.bottomright_corner = selected ? frame_of(ImgButtonCornerS) : nullptr;
  fo.top_horz = frame_of(ImgButtonTop);
  fo.left_vert = frame_of(ImgButtonLeft);
  if (fo.topleft_corner || fo.top_horz || fo.left_vert) r.draw_frame(fo);
  if (const rhi::TextureImage::Frame* fill = frame_of(ImgUiButtonFill)) {
    const float s = theme_scale(0.003f);
    // The order is top, left, right, bottom. The fill is drawn slightly inside the frame and one
    // layer behind it.
    const float rect[4] = {frame_box.y + s, frame_box.x + s, frame_box.x + frame_box.width - s,
                           frame_box.y + frame_box.height - s};
    r.draw_image_tiled(fill, rect, l + 2, frame.r(), frame.g(), frame.b(), ui_clamp(0.4f * frame_alpha), Alpha);
  }
}

void GuiTheme::draw_custom(const GameUI::DrawInfo& info, void* user)
{
  load();
  const bool in_selected = (info.flags & GameUI::DrawInfo::InSelectedPanel) != 0;
  Color c = in_selected ? _white : _grey;
  if (tag_is(info.tag, "info")) c = Color(181 / 255.0f, 175 / 255.0f, 156 / 255.0f, 1);
  TextBox box{float(info.left), float(info.top), float(info.right - info.left), float(info.bottom - info.top)};
  box = ui_adjust_text_box(box, Localization::current_locale().code);
  c = with_alpha(c, c.a() * _opacity);
  Render2D::TextOptions o;
  o.font = font();
  o.x = box.x, o.y = box.y, o.box_width = box.width, o.box_height = box.height;
  o.layer = layer(info.level);
  o.color = theme_pack(c);
  o.halign = info.value == 0 ? HAlignLeft : info.value == 2 ? HAlignRight : HAlignCentre;
  o.valign = VAlignMiddle;
  // The pointer must be null or lead to char16_t text; the cast cannot check this. Null draws
  // nothing.
  if (user) Render2D::instance().draw_text(o, static_cast<const char16_t*>(user));
}

void GuiTheme::draw_bar(const GameUI::DrawInfo& info, float value)
{
  const float a = ui_clamp(_grey.a() * _opacity);
  const float h = float(info.bottom - info.top);
  // The bar takes the middle 54 percent of the row: in a row 100 high it runs from 23 to 77.
  const float y0 = float(info.top) + 0.23f * h, y1 = float(info.bottom) - 0.23f * h;
  const uint32_t l = layer(info.level);
  Render2D& r = Render2D::instance();
  // The value is a fraction from 0 to 1 and is not clamped here. In a row 200 wide, 0.25 fills 50.
  // The filled part lies one layer in front of the fainter full-width track; at 0 only the track
  // is drawn.
  const float x1 = float(info.left) + float(info.right - info.left) * value;
  if (x1 > float(info.left)) r.draw_rect(float(info.left), y0, x1, y1, l - 1, theme_pack(with_alpha(_grey, a)), true, Alpha);
  r.draw_rect(float(info.left), y0, float(info.right), y1, l, theme_pack(with_alpha(_grey, 0.3f * a)), true, Alpha);
}

void GuiTheme::draw_range_bar(const GameUI::DrawInfo& info, float value0, float value1)
{
  const Color first = with_alpha(_grey, _grey.a() * _opacity);
  Color second = info.tag == TagAccentText ? _accent : _pulse_white;
  second = with_alpha(second, second.a() * _opacity);
  const float h = float(info.bottom - info.top);
  const float y0 = float(info.top) + 0.23f * h, y1 = float(info.bottom) - 0.23f * h;
  const float w = float(info.right - info.left);
  // value0 is the whole filled fraction and value1 the last share of it, shown in the second
  // colour. In a width of 200, values 0.75 and 0.25 give the first colour 0 to 100 and the second
  // 100 to 150.
  const float split = float(info.left) + (value0 - value1) * w;
  const uint32_t l = layer(info.level);
  Render2D& r = Render2D::instance();
  r.draw_rect(float(info.left), y0, split, y1, l - 1, theme_pack(first), true, Alpha);
  r.draw_rect(float(info.left), y0, float(info.right), y1, l + 1, theme_pack(with_alpha(first, first.a() * 0.3f)), true,
              Alpha);
  r.draw_rect(split, y0, split + value1 * w, y1, l - 1, theme_pack(second), true, Alpha);
}

void GuiTheme::draw_inset_image(const GameUI::DrawInfo& info, ImageSlot slot, const Color& c)
{
  const rhi::TextureImage::Frame* f = frame_of(slot);
  if (!f) return;
  // The margin is 15 percent of the height on all four sides, so a row 40 high leaves 6 around the
  // picture even when it is wide.
  const float h = float(info.bottom - info.top), in = 0.15f * h;
  Render2D::instance().draw_image_fitted(f, float(info.left) + in, float(info.top) + in,
                                         float(info.right - info.left) - 2 * in, h - 2 * in, layer(info.level), c.r(),
                                         c.g(), c.b(), ui_clamp(c.a()), Alpha, FitFit);
}

void GuiTheme::draw_world_thumb_frame(const GameUI::DrawInfo& info)
{
  Render2D& r = Render2D::instance();
  const uint32_t l = layer(info.level);
  const float s = theme_scale(0.01f);
  Render2D::FrameOptions fo;
  fo.x = float(info.left) + s, fo.y = float(info.top) + s;
  fo.width = float(info.right - info.left) - 2 * s, fo.height = float(info.bottom - info.top) - 2 * s;
  fo.layer = l;
  fo.scale = 0.25f;
  fo.flags = 3;
  fo.color = theme_pack(with_alpha(_frame_white, ui_clamp(_frame_white.a() * _opacity)));
  fo.topleft_corner = frame_of(ImgButtonCorner);
  fo.top_horz = frame_of(ImgButtonTop);
  fo.left_vert = frame_of(ImgButtonLeft);
  if (fo.topleft_corner || fo.top_horz || fo.left_vert) r.draw_frame(fo);
  // A world the player has not reached yet is shown behind a dark veil with the lock over it.
  const int32_t world = cur_world_index();
  // A negative index means there is no current world, so it is tested before cur_world is used.
  if (world < 0 || is_world_unlocked(cur_world().uid) || are_all_worlds_unlocked()) return;
  const float h = float(info.bottom - info.top);
  // The veil is in front of the thumbnail and the frame, and the lock one layer further forward,
  // in the middle third of the height.
  r.draw_rect(float(info.left), float(info.top), float(info.right), float(info.bottom), l - 1,
              theme_pack(Color(0, 0, 0, 0.85f)), true, Alpha);
  if (const rhi::TextureImage::Frame* f = frame_of(ImgLocked))
    r.draw_image_fitted(f, float(info.left), float(info.top) + h / 3.0f, float(info.right - info.left), h / 3.0f, l - 2,
                        0.7f, 0.7f, 0.7f, 1.0f, Alpha, FitFit);
}

// Draws the items that are a picture without text. The tag picks the picture, and a tag not listed
// here draws nothing.
void GuiTheme::draw_dummy(const GameUI::DrawInfo& info)
{
  load();
  const uint32_t tag = info.tag;
  const bool in_selected = (info.flags & GameUI::DrawInfo::InSelectedPanel) != 0;
  // For the pictures that turn white inside the selected panel; the others keep their colour
  // there.
  auto lit = [&](const Color& c) { return in_selected ? _white : c; };
  if (tag_is(tag, "up") || tag == TagUpAccent || tag == TagUpDark) {
    Color c = tag == TagUpDark ? Color(0.4f, 0.4f, 0.4f, 1) : tag == TagUpAccent ? _accent : _white;
    draw_inset_image(info, ImgUpgradePoint, with_alpha(c, c.a() * _opacity));
  } else if (tag_is(tag, "cur-world-thumb")) {
    const char* atlas = cur_world_ui_atlas();
    char name[80];
    if (atlas && *atlas) std::snprintf(name, sizeof name, "%s.thumbnail", atlas);
    else std::snprintf(name, sizeof name, "ui.world-thumb");
    // Resolved on each draw because the current world may change between draws. If its atlas is
    // missing the slot is left empty, so only the frame appears, not the previous world's picture.
    resolve_built_image(_images[ImgWorldThumb], name);
    if (const rhi::TextureImage::Frame* f = frame_of(ImgWorldThumb)) {
      const float s = theme_scale(0.02f);
      Render2D::instance().draw_image_fitted(f, float(info.left) + s, float(info.top) + s,
                                             float(info.right - info.left) - 2 * s, float(info.bottom - info.top) - 2 * s,
                                             layer(info.level) + 1, 1, 1, 1, 1, Alpha, FitFill);
    }
    draw_world_thumb_frame(info);
  } else if (tag_is(tag, "locked")) {
    draw_inset_image(info, ImgLocked, lit(_dim_grey));
  } else if (tag_is(tag, "checkmark")) {
    draw_inset_image(info, ImgCheckmark, lit(_grey));
  } else if (tag_is(tag, "checkmark-checked")) {
    draw_inset_image(info, ImgCheckmarkChecked, lit(_grey));
  } else if (tag_is(tag, "circle-filled")) {
    draw_inset_image(info, ImgIconEq, lit(_grey));
  } else if (tag_is(tag, "circle")) {
    draw_inset_image(info, ImgIconUneq, lit(_dim_grey));
  } else if (tag_is(tag, "icon-goal")) {
    draw_inset_image(info, ImgIconGoal, ui_color_from_bytes(209, 198, 125));
  } else if (tag_is(tag, "icon-info")) {
    draw_inset_image(info, ImgIconInfo, ui_color_from_bytes(105, 183, 209));
  } else if (tag == TagLockedDim) {
    draw_inset_image(info, ImgLocked, ui_color_from_bytes(110, 110, 110));
  } else if (tag_is(tag, "right")) {
    draw_inset_image(info, ImgArrowRight, _grey);
  }
}

void GuiTheme::draw_panel(const GameUI::DrawInfo& info, bool selected)
{
  load();
  const Color frame = selected ? _frame_white : _frame_grey;
  const Color paused = ui_color_from_bytes(201, 183, 107);
  const PanelStyle styles[] = {
      {"level-results", 0, Color(0.8f, 0, 0, 1), "$MENU__OUT_OF_ENERGY", 0.1995f, -0.08f, 0.085f, 0.077f, 0.067f, 0.026f},
      {"challenge-results", 0, Color(0.5f, 0.5f, 0.6f, 1), nullptr, 0.2166f, -0.082f, 0.082f, 0.081f, 0.067f, 0.026f},
      {nullptr, TagZoneResults, Color(0.5f, 0.5f, 0.6f, 1), "$MENU__ZONE", 0.2166f, -0.082f, 0.082f, 0.081f, 0.067f, 0.026f},
      {"pause-menu", 0, paused, "$MENU__PAUSED", 0.1f, -0.085f, 0.065f, 0.091f, 0.067f, 0.031f},
      {"pause-menu-settings", 0, paused, "$MENU__PAUSED", 0.204f, -0.078f, 0.097f, 0.07f, 0.07f, 0.031f},
  };
  Render2D& r = Render2D::instance();
  const uint32_t l = layer(info.level);
  const float left = float(info.left), top = float(info.top), right = float(info.right), bottom = float(info.bottom);
  const PanelStyle* style = nullptr;
  // The search does not stop at a match, so with two entries of the same tag the last would win.
  for (const PanelStyle& s : styles)
    if (s.tag ? tag_is(info.tag, s.tag) : info.tag == s.tag_value) style = &s;
  if (style) {
    // The header band starts above the panel, as the top offsets in the table are negative, and is
    // narrowed by the same inset on both sides.
    const float ix = theme_scale(style->inset_x), y0 = top + theme_scale(style->top_offset);
    r.draw_rect(left + ix, y0, right - ix, y0 + theme_scale(style->header_h), l - 1,
                theme_pack(with_alpha(style->header, _opacity)), true, Alpha);
    // ui_data_text returns a short-lived buffer, which is enough here because the title is drawn
    // at once.
    const char* title = style->title ? style->title : ui_data_text(cur_world().display_name.c_str());
    draw_text_box(title, left, top - theme_scale(style->title_offset), right - left, theme_scale(style->title_h),
                  font(), with_alpha(_frame_white, _frame_white.a() * _opacity), l - 2, 1);
    Render2D::FrameOptions fo;
    const float gx = theme_scale(0.05f), gy = theme_scale(0.1f);
    // The frame reaches past the panel on all sides, twice as far above and below as to the left
    // and right.
    fo.x = left - gx, fo.y = top - gy, fo.width = right - left + 2 * gx, fo.height = bottom - top + 2 * gy;
    fo.layer = l + 1;
    fo.scale = 0.65f;
    fo.flags = 3;
    fo.color = theme_pack(with_alpha(_frame_white, _frame_white.a() * _opacity));
    fo.topleft_corner = frame_of(ImgFrameCorner);
    fo.top_horz = frame_of(ImgFrameTop);
    fo.bottom_horz = frame_of(ImgFrameBottom);
    fo.left_vert = frame_of(ImgFrameVert);
    if (fo.topleft_corner || fo.top_horz || fo.bottom_horz || fo.left_vert) r.draw_frame(fo);
    if (const rhi::TextureImage::Frame* bg = frame_of(ImgFrameBg)) {
      const float o = theme_scale(style->fill_outset);
      // Top, left, right, bottom again. From front to back the layers are title, header band,
      // frame and this fill, so the text is not covered.
      const float rect[4] = {top - o, left - o, right + o, bottom + o};
      r.draw_image_tiled(bg, rect, l + 2, 1, 1, 1, ui_clamp(0.2f * _opacity), Alpha);
    }
  } else if (info.tag != TagNoPanel && !tag_is(info.tag, "up")) {
    // The selected panel's light stays faint: white text on it keeps its contrast.
    const float a = ui_clamp((selected ? 0.16f : 0.05f) * _opacity * _opacity);
    const float e = theme_scale(0.002f);
    r.draw_rect(left - e, top, right + e, bottom, l, theme_pack(with_alpha(frame, a)), true, Alpha);
  }
  // The sound is requested on each draw that carries this flag, so the flag must be raised for a
  // single frame per change or the sound repeats.
  if (info.flags & GameUI::DrawInfo::NewlySelected) {
    a_Sound::PlayRequest req;
    req.name = "ui--sel-change";
    req.name_hash = calc_hash(req.name);
    a_Sound::play(req);
  }
}

} // namespace qw
