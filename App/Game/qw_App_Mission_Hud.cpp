/*
 * Draws the in-flight overlay: a score block pinned to the screen edge, and a ring of arcs, icons
 * and labels that follows the ship and banks with the steering. The caller resolves fonts and
 * images once, then advances the timed effects with the frame time and draws from a view filled in
 * for that frame. Effect requests such as a message or a key shake only set timers and text, which
 * the next update moves on and the next draw reads. Nearly all sizes are fractions of the window
 * height, and ring items are placed by multiplying small 3 x 3 transforms onto one shared ring
 * transform. Drawing also writes results back into the view: the ship's screen position and the
 * state of the limit warning.
 */
#include "App/Game/qw_App_Mission_Hud.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Data/qw_ParamDB.h"
#include "App/Game/qw_GuiColors.h"
#include "App/Game/qw_GuiTheme.h"
#include "App/Game/qw_ui_Notification.h"
#include "Core/core_Core.h"
#include "Core/core_Format.h"
#include "Core/core_Math.h"
#include "Core/core_Matrix.h"
#include "Engine/Render2D/rhi_Font2.h"
#include "Engine/Render2D/rhi_Render2D.h"

namespace qw {

namespace {

constexpr int32_t HudArcade = 0, HudChallenge = 1, HudZen = 2, HudZone = 3, HudDarkFlight = 4;
constexpr float Tau = 6.2831853f;

// The position in this list is the HudImage value used to index _images, so the order must match
// that enum. A swapped pair would load without complaint and show the wrong picture.
const char* const HudImageNames[HudImageCount] = {
    "hud.capsule-horz",     "ui.icon-fuel",         "hud.dot",              "hud.portal",           "hud.tri",
    "hud.warning",          "hud.infobox",          "hud.subinfobox",       "ui.icon-portal",       "hud.frame0__left_top",
    "hud.frame0__top_horz", "hud.frame0__left_vert", "hud.plate0__left_top", "hud.plate0__top_horz",
    "hud.plate0__left_vert", "hud.plate0__fill",    "hud.line0__cap",       "hud.line0__horz",      "hud.cell0",
};

// 3 x 3 transforms, row by row, on the stack.
struct HudXf {
  // The translation sits in m[2] and m[5]; the text code reads the screen position from there.
  float m[9];
};

// Points are column vectors, so the right-hand factor acts first: xf_mul(xf_t(10, 0), xf_s(2, 2))
// takes x = 3 to 6 and then to 16. Swapping the factors would give 26.
HudXf xf_mul(const HudXf& a, const HudXf& b)
{
  HudXf o;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) o.m[r * 3 + c] = a.m[r * 3] * b.m[c] + a.m[r * 3 + 1] * b.m[3 + c] + a.m[r * 3 + 2] * b.m[6 + c];
  return o;
}
HudXf xf_t(float x, float y) { return {{1, 0, x, 0, 1, y, 0, 0, 1}}; }
// Screen y grows downwards, so a positive angle turns clockwise as seen. A point on the left of
// the ring therefore rises with a positive angle, and one on the right rises with a negative
// angle.
HudXf xf_r(float rad)
{
  const float c = std::cos(rad), s = std::sin(rad);
  return {{c, -s, 0, s, c, 0, 0, 0, 1}};
}
HudXf xf_s(float sx, float sy) { return {{sx, 0, 0, 0, sy, 0, 0, 0, 1}}; }

Matrix3 hud_matrix3(const HudXf& x)
{
  Matrix3 m;
  for (int i = 0; i < 9; ++i) m.m[i] = x.m[i];
  return m;
}

uint32_t hud_pack(const Color& c) { return pack_color_2d(c.r(), c.g(), c.b(), c.a()); }
Color hud_with_alpha(const Color& c, float a) { return Color(c.r(), c.g(), c.b(), a); }
float hud_clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Smoothstep: flat at both ends, 0.5 at x = 0.5. The input is not clamped here.
float hud_smooth(float x) { return x * x * (3.0f - 2.0f * x); }

// Blinks the colour's saturation with period seconds, on the time base t_ms.
Color hud_blink(const Color& c, uint32_t t_ms, float period)
{
  // The saturation factor swings between 0.6 and 1.0. A period of zero or nearly zero falls back
  // to one second, which avoids the division by zero.
  const float s = 0.2f * std::sin(Tau * 0.001f * float(t_ms) / (period > 1e-6f ? period : 1.0f)) + 0.8f;
  return ui_color_adjust(c, 0.0f, s, 1.0f);
}

// The out buffer must hold TextMax + 1 characters. Longer text is cut, the result is always
// terminated, and null gives an empty string.
void hud_copy_cut(char* out, const char* in)
{
  std::snprintf(out, MissionHud::TextMax + 1, "%s", in ? in : "");
}

} // namespace

// Rolls the length and height of one swing from the current ranges, so the ranges must be set
// before the call. Sign and count are left alone.
void HudWobble::start_swing()
{
  duration = random.range(duration_min, duration_max);
  amplitude = random.range(amplitude_min, amplitude_max);
  elapsed = 0;
}

// Each swing is half a sine wave, from 0 out to the amplitude and back, and the side flips between
// swings. A count of 0 means at rest; an endless wobble never lowers the count but still needs it
// non-zero to run. Time beyond the end of a swing is dropped, so one call finishes at most one
// swing, and value is 0 on that call.
void HudWobble::advance(float dt)
{
  if (!count) return;
  elapsed += dt;
  if (elapsed >= duration) {
    sign = !sign;
    if (!endless) --count;
    if (count) start_swing();
    value = 0;
    return;
  }
  const float s = duration > 1e-6f ? elapsed / duration : 1.0f;
  value = (sign ? 1.0f : -1.0f) * amplitude * std::sin(3.14159265f * s);
}

void MissionHud::init()
{
  Render2D::find_font(&_hud_font, "ui.hud");
  Render2D::find_font(&_notify_font, "ui.notification");
  Render2D::find_font(&_bold_font, "celestial.bold");
  // An image without frames is tolerated later: the drawing code tests frame_count() and skips it.
  for (uint32_t i = 0; i < HudImageCount; ++i) resolve_built_image(_images[i], HudImageNames[i]);
  char name[16];
  for (int i = 0; i < 26; ++i) {
    // Slot 0 gets "celestial.a" and slot 25 "celestial.z", which is why drawing can index by c -
    // 'a'.
    std::snprintf(name, sizeof name, "celestial.%c", char('a' + i));
    resolve_built_image(_letters[i], name);
  }
}

void MissionHud::release()
{
  for (rhi::TextureImage& i : _images) i.clear();
  for (rhi::TextureImage& i : _letters) i.clear();
  _hud_font = _notify_font = _bold_font = 0;
}

// Expects dt in seconds and must run once per frame for the effects to keep real time.
void MissionHud::update(float dt, float steer_h)
{
  // Full steering of 1 aims at 0.2967059 radians, about 17 degrees. The bank value stays in
  // radians and is converted to degrees only for text.
  _hud_bank.set_target(steer_h * 0.2967059f, 0.0f);
  _hud_bank.advance(dt);
  if (_message_shown) {
    _message_clock += dt;
    _message_env.advance(dt);
    // The message clock advances only while a message is shown, so it keeps its last value after
    // the message ends.
    if (_message_env.is_done()) _message_shown = false;
  }
  // The state is taken before the advance and compared after it, so the second tween starts just
  // once, on the frame in which the first one finishes.
  const bool collecting = !_key_tween.is_done();
  _key_tween.advance(dt);
  if (collecting && _key_tween.is_done()) _key_tween2 = FloatTween{FloatTween::Linear, 0.3f, 1, 1, 0, 0};
  _key_tween2.advance(dt);
  _key_wobble.advance(dt);
}

void MissionHud::set_key_word(const char* word) { hud_copy_cut(_key_word, word); }

// Pads with blanks on both sides to 16 or 17 characters: a 5-letter word gets (17 - 5) / 2 = 6 on
// each side, 17 in all. Text of 16 or more is copied unpadded, which also keeps 17 - n from
// wrapping below zero. The input must not be null or overlap the output.
void MissionHud::centre_line(const char* in, char* out)
{
  const size_t n = std::strlen(in);
  if (n >= 16) {
    hud_copy_cut(out, in);
    return;
  }
  const int pad = int(17 - n) / 2;
  std::snprintf(out, TextMax + 1, "%*s%s%*s", pad, "", in, pad, "");
}

// A null title keeps the title of the previous message, while a null subtitle becomes a blank
// line. A new call replaces the message on show and restarts its fade and pop. The text appears
// only in arcade mode, as draw() tests for it.
void MissionHud::show_message(const char* title, const char* subtitle, float r, float g, float b, float a)
{
  _message_shown = true;
  _message_env = FadeEnvelope{0.1f, 1.5f, 0.3f, 0, 0, 0};
  char line[TextMax + 1];
  if (title) {
    hud_copy_cut(line, title);
    centre_line(line, _message_title);
  }
  hud_copy_cut(line, subtitle);
  centre_line(line, _message_subtitle);
  _message_color[0] = r, _message_color[1] = g, _message_color[2] = b, _message_color[3] = a;
  // The pop scale is a function of this clock, so zeroing it replays the pop.
  _message_clock = 0;
}

void MissionHud::clear_message()
{
  _message_shown = false;
  _message_env = FadeEnvelope{0.1f, 1.0f, 0.1f, 0, 0, 0};
}

// The letter may be in either case, since draw() compares both forms. Setting the wobble count to
// 0 stops a shake in progress, so the letters do not shake and fly in together.
void MissionHud::start_key_collect_fx(char letter)
{
  _key_tween = FloatTween{FloatTween::Linear, 0.41f, 0, 0, 1, 0};
  _key_letter = letter;
  _key_wobble.count = 0;
  _key_wobble.duration_min = 0.1f, _key_wobble.duration_max = 0.2f;
  _key_wobble.amplitude_min = 1.0f, _key_wobble.amplitude_max = 1.1f;
  _key_wobble.value = 0;
  _key_wobble.sign = true, _key_wobble.endless = false;
}

// Seven swings of 0.03 to 0.08 seconds give a shake of roughly 0.2 to 0.6 seconds.
void MissionHud::start_key_shake()
{
  HudWobble& w = _key_wobble;
  w.count = 7;
  w.duration_min = 0.03f, w.duration_max = 0.08f;
  w.amplitude_min = 0.9f, w.amplitude_max = 1.1f;
  w.sign = true, w.endless = false;
  w.value = 0;
  // Has to follow the range assignments, because the first swing is drawn from them.
  w.start_swing();
  // With duration and elapsed both zero, draw() no longer treats any letter as newly collected.
  _key_tween = FloatTween{FloatTween::Linear, 0, 0, 0, 0, 0};
}

// Size factor by seconds since the message began: a quick rise to 1.15 at 0.05, a hold until 0.17,
// then an eased return to 1 at 0.45. At t = 0.31 the return is half done, giving 1.075. The pieces
// meet without a jump.
float MissionHud::pop_scale(float t)
{
  if (t < 0.05f) return 1.0f + 0.15f * (t / 0.05f) * (t / 0.05f);
  if (t < 0.17f) return 1.15f;
  if (t < 0.45f) return 1.15f - (1.15f - 1.0f) * hud_smooth((t - 0.17f) / (0.45f - 0.17f));
  return 1.0f;
}

// The rotation is applied after the offset, so the image swings round the origin of g and x acts
// as a radius, not as a shift on screen. The point x, y is the image's top left corner before the
// turn, and w, h are the drawn size whatever the pixel size of the source.
void MissionHud::draw_image(Render2D& r, HudImage i, const float g[9], float x, float y, float w, float h,
                            float angle_deg, uint32_t color)
{
  const rhi::TextureImage& img = _images[i];
  if (!img.frame_count()) return;
  float pw = 1, ph = 1;
  img.frame_pixel_size(img.frame(0), &pw, &ph);
  HudXf G;
  std::memcpy(G.m, g, sizeof G.m);
  const HudXf m = xf_mul(xf_mul(xf_mul(G, xf_r(Mathf::deg2rad(angle_deg))), xf_t(x, y)), xf_s(w / pw, h / ph));
  r.draw_image_xf(&img.frame(0), hud_matrix3(m), 10, color, Alpha);
}

// Here x, y is the image's centre: the half-size shift is done in source pixels, before scaling.
// There is no angle of its own; the image turns only with g.
void MissionHud::draw_centred(Render2D& r, const rhi::TextureImage& img, const float g[9], float x, float y, float w,
                              float h, uint32_t color)
{
  if (!img.frame_count()) return;
  float pw = 1, ph = 1;
  img.frame_pixel_size(img.frame(0), &pw, &ph);
  HudXf G;
  std::memcpy(G.m, g, sizeof G.m);
  const HudXf m = xf_mul(xf_mul(xf_mul(G, xf_t(x, y)), xf_s(w / pw, h / ph)), xf_t(-0.5f * pw, -0.5f * ph));
  r.draw_image_xf(&img.frame(0), hud_matrix3(m), 10, color, Alpha);
}

// The view is both input and output. An early return leaves its output fields as the caller set
// them, and the limit fields are written only when has_player is set.
void MissionHud::draw(Render2D& r, HudView& v)
{
  // 1. Gates.
  if (!v.has_player_ctrl || v.mode == HudZen) return;
  int iw = 640, ih = 480;
  Core::instance().window_size(1, &iw, &ih);
  const float W = float(iw), H = float(ih);
  if (v.hide_ui_hud && v.hide_ui_pickup && !v.force_hud) return;

  // 2. Score block sizes.
  const float s = std::trunc(0.06f * H), m = std::trunc(0.03f * H), b = std::trunc(1.1f * s);
  // Whole-pixel padding: at H = 1080, s is 64 and b is 70, so p1 is 9 and p2 is 10, leaving 46 and
  // 50 pixels for the text.
  const float p1 = std::trunc(0.15f * s), p2 = std::trunc(0.15f * b);
  float A = 0, B = 0;
  // Without a font both metrics stay 0, and the added 6 keeps the scales below from dividing by
  // zero.
  if (const Font2* f = Font2::from_handle(_hud_font)) A = float(f->metric2()), B = float(f->metric1());
  const float k1 = (s - 2 * p1) / (A + 6), k2 = (b - 2 * p2) / (A + 6);
  const float y1 = std::trunc(p1 - k1 * (B - A)), y2 = std::trunc(p2 - k2 * (B - A));
  const Color score_color(v.score_color[0], v.score_color[1], v.score_color[2], v.score_color[3]);

  // 3. Score block.
  if (v.mode == HudArcade && v.hud_visible) {
    const NumberText points = format_number(v.points, "'");
    // The box width is divided by the text scale, so that after scaling its right edge lies at W -
    // m.
    r.draw_text_at(_notify_font, 0, m + y1, 9, k1, k1, 0, (W - m) / k1, s, 0xFFFFFFFFu, HAlignRight, VAlignTop, "%s",
                   points.c_str());
    // The factor the points are really multiplied by ("x3", "x1.5"): the multiplier times the speed class's.
    char mult[72];
    // A factor that is zero or negative counts as not given, and the integer multiplier is shown
    // instead.
    const float factor = v.score_factor > 0.0f ? v.score_factor : float(v.score_multiplier);
    if (std::fabs(factor - std::round(factor)) < 0.005f) {
      std::snprintf(mult, sizeof mult, "%s", format_number(int64_t(std::lround(factor)), "'").c_str());
    } else {
      std::snprintf(mult, sizeof mult, "%.2f", double(factor));
      // Drops trailing zeros, so "1.50" reads "1.5". Values within 0.005 of a whole number took
      // the other branch and print without decimals.
      for (size_t n = std::strlen(mult); n > 0 && mult[n - 1] == '0'; --n) mult[n - 1] = 0;
    }
    r.draw_text_at(_notify_font, 0, m + s + y2, 9, k2, k2, 0, (W - m) / k2, b, hud_pack(score_color), HAlignRight,
                   VAlignTop, "x%s", mult);
    const float x0 = 0.8f * W, x1 = W - m, top = (m + s + y2) + 1.2f * b, bottom = top + 0.2f * b;
    // The bar shows the way to the next multiplier step: 2.75 fills three quarters. At the maximum
    // there is no next step, so it stays full.
    const float f = float(v.score_multiplier) < ParamDB.gameplay.score_calc.multiplier.max_value
                        ? v.multiplier - std::floor(v.multiplier)
                        : 1.0f;
    r.draw_rect(x0, top, x1, bottom, 12, pack_color_2d(0, 0, 0, 0.3f), true, Alpha);
    r.draw_rect(x0, top, x1, bottom, 11, hud_pack(score_color), false, 2);
    r.draw_rect(x0, top, x0 + f * (x1 - x0), bottom, 10, hud_pack(score_color), true, Alpha);
  }

  // 4. Notifications.
  if (v.hide_ui_hud) {
    // The notifications are still passed on, but placed far off the screen. Returning here means a
    // forced HUD shows the score block without the ring.
    draw_notifications(r, -1000.0f, 1.0f);
    return;
  }
  draw_notifications(r, 5 * m + s, 1.0f);

  // 5. Ring frame.
  const float o = v.opacity;
  v.ship_screen_x = v.ship_x, v.ship_screen_y = v.ship_y;
  const float h = v.steer_h, vv = v.steer_v;
  // The ring leads the ship in the steering direction, and vertical steering reduces the sideways
  // lead. In a 1920 x 1080 window with h = 1, the lead is about 211 pixels at vv = 0 and 49 at vv
  // = 1, where the ring also sits about 119 pixels higher.
  const float cx = v.ship_x + h * (0.11f * W - 0.15f * H * std::fabs(vv)), cy = v.ship_y - 0.11f * H * vv;
  // Bank first, then move: the ring turns about its own centre. Everything from here to the zone
  // banner is placed in this frame.
  const HudXf Gx = xf_mul(xf_t(cx, cy), xf_r(_hud_bank.value));
  const float* G = Gx.m;

  // 6. Fuel arc; the fill in floats, and an empty tank (or none) lights nothing.
  const float q = v.max_fuel > 0 ? float(v.fuel) / float(v.max_fuel) : 0.0f;
  Color lit = ui_color_from_bytes(64, 165, 255), unlit = ui_color_from_bytes(69, 69, 69);
  if (v.fuel_blink) {
    const float a = 0.5f + 0.5f * std::sin(Tau * v.fuel_blink_time / (v.fuel_blink_duration > 1e-6f ? v.fuel_blink_duration : 1));
    lit = Color(0.8f, 0.2f, 0.2f, a), unlit = Color(0.4f, 0.2f, 0.2f, a);
  }
  // Opacity is multiplied in after the blink has chosen its alpha, so a fading HUD fades the
  // blinking arc too.
  lit = hud_with_alpha(lit, lit.a() * o), unlit = hud_with_alpha(unlit, unlit.a() * o);
  // Fifty capsules climb the right side from 3.3 to 57.2 degrees. Capsule i is lit while q is
  // above i / 50, so a half-full tank lights the lowest 25.
  for (int i = 0; i < 50; ++i)
    draw_image(r, HudCapsule, G, 0.355f * H, 0, 0.02f * H, 0.006f * H, -float(i + 3) * 1.1f,
               hud_pack(v.max_fuel > 0 && q > float(i) / 50.0f ? lit : unlit));
  draw_centred(r, _images[HudIconFuel], G, 0.37f * H, 0, 0.04f * H, 0.04f * H, hud_pack(lit));

  // 7. Course progress.
  float p = 0;
  if (v.mode != HudChallenge && v.course_length > 0) {
    p = v.built_length / v.course_length;
    // A rounding error of up to 0.001 beyond either end is let through; anything larger is
    // clamped.
    if (p < -0.001f || p > 1.001f) p = hud_clamp01(p);
  }
  // 8. Portal pulse.
  const float n = v.key_word_complete ? 0.57f + 0.2f * std::sin(float(v.t_ms) * 0.008607102f) : 0.45f;
  // 9. Course colours.
  Color Bc(1, 1, 1, o), C = Bc;
  if (v.mode == HudArcade) {
    // The arc stays in the base colour up to 80 percent of the course and then reddens; at p = 0.9
    // the mix is half way.
    C = ui_color_mix(Bc, Color(1.0f, 70 / 255.0f, 70 / 255.0f, 1.0f), hud_clamp01((p - 0.8f) / 0.2f));
    if (v.course_end_blink)
      C = hud_with_alpha(C, 0.25f + 0.75f * (0.5f + 0.5f * std::sin(Tau * v.course_end_time /
                                                                 (v.course_end_duration > 1e-6f ? v.course_end_duration : 1))));
  } else if (v.mode == HudZone) {
    // Both colours change, so the letters and portal match the arc in this mode.
    Bc = C = ui_color_from_bytes(232, 113, 49);
  }
  // 10. Course arc.
  for (int i = 0; i < 50; ++i) {
    // Dots climb the left side, and those already passed shrink to half size from the top down,
    // towards the portal at the lower end. At p = 0.5, dots 26 to 49 are small. The offset
    // includes half the dot's width, so both sizes stay centred on radius 0.35 H.
    const float k = p > 1.0f - float(i) / 50.0f ? 1.0f : 2.0f;
    draw_image(r, HudDot, G, -0.35f * H - 0.002f * H * k, 0, 0.004f * H * k, 0.004f * H * k, float(i + 1) * 1.1f, hud_pack(C));
  }
  // 11. Portal icon.
  if (p < 1.0f)
    draw_centred(r, _images[HudPortal], G, -0.35f * H, 0.025f * H, 0.04f * H, 0.04f * H,
                 hud_pack(Color(n * Bc.r(), n * Bc.g(), n * Bc.b(), o)));

  // 12. Key-word letters.
  if ((v.mode == HudArcade || v.mode == HudZone) && _key_word[0]) {
    const float u = 0.04f * H;
    float pw = 1, ph = 1;
    // The size of the "a" image sets the scale for the whole alphabet, so letters keep their
    // proportions to each other.
    if (_letters[0].frame_count()) _letters[0].frame_pixel_size(_letters[0].frame(0), &pw, &ph);
    const bool collecting = _key_tween.duration > _key_tween.elapsed;
    for (uint32_t j = 0; _key_word[j]; ++j) {
      // Only a to z have images (upper case counts as lower); any other character keeps its place.
      char c = _key_word[j];
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
      if (c < 'a' || c > 'z') continue;
      const rhi::TextureImage& img = _letters[c - 'a'];
      if (!img.frame_count()) continue;
      // Collected bits go by position in the word, not by letter. The test on j comes first
      // because shifting a 32-bit value by 32 or more is undefined.
      const bool collected = j < 32 && (v.key_collected >> j & 1u);
      // This match is by letter, so a letter that occurs twice flies in at each place that is
      // already marked collected.
      const bool this_new = collecting && (c == _key_letter || c == char(_key_letter - 'A' + 'a'));
      // A letter still flying in keeps its grey base until the coloured copy has landed.
      Color col = collected && !this_new ? Bc : Color(0.45f, 0.45f, 0.45f, o);
      float d = 0;
      if (_key_wobble.count) {
        const float w = _key_wobble.value;
        // The shake moves letters in and out along the ring's radius.
        d = 0.16f * u * w;
        col = Color(col.r() + 0.5f + 0.1f * w, col.g() - 0.1f, col.b() - 0.1f, col.a() + 1.0f);
      }
      const float turn = Mathf::deg2rad(float(j + 1) * 7.0f);
      auto letter = [&](float x, float y, float size, const Color& colour) {
        const HudXf mm = xf_mul(xf_mul(xf_mul(Gx, xf_r(turn)), xf_t(x, y)), xf_s(size / pw, size / ph));
        r.draw_image_xf(&img.frame(0), hud_matrix3(mm), 10, hud_pack(colour), Alpha);
      };
      letter(-(0.395f * H + d), 0, u, col);
      if (collected) {
        float size = 1.1f * u;
        Color top = Bc;
        if (this_new) {
          // The copy shrinks and fades in with a steep ease-out: size 16.1 u and invisible at t =
          // 0, about 1.57 u at t = 0.5, and 1.1 u at t = 1, which is the resting size used above.
          const float t = _key_tween.value, e = 1.0f - std::pow(1.0f - t, 5.0f);
          size = ((1.0f - e) * 15.0f + 1.1f) * u;
          top = hud_with_alpha(top, e);
        }
        letter(-0.397f * H, -0.002f * H, size, top);
      }
    }
  }

  // 13. Distance label.
  if (v.mode == HudArcade || v.mode == HudZone || v.mode == HudDarkFlight) {
    // Same spacing as the dots, 1.1 degrees each, so the label rides at the border between passed
    // and remaining ones: 56.1 degrees at the start, 28.6 half way, 1.1 at the end.
    const float a = (1.0f - p) * 55.0f + 1.1f;
    const HudXf at = xf_mul(xf_mul(Gx, xf_r(Mathf::deg2rad(a))), xf_t(0.0068f * H - 0.35f * H, -0.0125f * H));
    Render2D::TextOptions t;
    t.font = _hud_font;
    // Text takes a point and an angle instead of a matrix, so the position is read from the
    // transform and the turn is given again in degrees.
    t.x = at.m[2], t.y = at.m[5];
    t.box_width = 0.15f * H, t.box_height = 0.025f * H;
    t.angle = _hud_bank.value * 57.29579f + a;
    t.layer = 9;
    t.color = hud_pack(C);
    t.halign = HAlignLeft, t.valign = VAlignMiddle;
    const NumberText dist = format_number(int64_t(v.built_length), " ");
    r.draw_text_fmt(t, "%s", dist.c_str());
  }

  // 14. Limit warnings.
  if (v.has_player) {
    // Cleared first, so a warning from the previous frame does not linger once the player is back
    // inside.
    v.limit_warning_on = false;
    v.limit_warning_level = 0;
    const float z = 0.06f * H;
    float level_side = 0, level_top = 0;
    const float interval = ParamDB.ui.hud.limit_warning_interval;
    // Goes from white to red as the limit nears and blinks only at the very end. Opacity comes
    // last, so it holds for the blinking colour too.
    auto warn_colour = [&](float s_k) {
      Color wc = ui_color_alpha(ui_color_mix(Color(1, 1, 1, 1), Color(1, 0, 0, 1), s_k), s_k);
      if (s_k > 0.99f) wc = hud_blink(wc, v.t_ms, interval);
      return hud_with_alpha(wc, wc.a() * o);
    };
    float wpw = 1, wph = 1;
    if (_images[HudWarning].frame_count()) _images[HudWarning].frame_pixel_size(_images[HudWarning].frame(0), &wpw, &wph);
    const float ww = z * wpw / wph;
    // Only the nearer side warns, starting 30 units from it. At 15 units o1 and s1 are both 0.5,
    // and the marker sits 11 degrees up from the horizontal.
    const float dl = v.player_x - v.limit_min_x, dr = v.limit_max_x - v.player_x, dmin = dl < dr ? dl : dr;
    if (dmin < 30.0f) {
      const float o1 = 1.0f - dmin / 30.0f, s1 = hud_smooth(o1);
      level_side = o1;
      const uint32_t wc = hud_pack(warn_colour(s1));
      const bool left = dr > dl;
      // Images are anchored at their left edge, so on the left side Bs moves them back by their
      // own width. That mirrors the right-hand layout, with the triangle inside and the warning
      // sign outside.
      const float As = left ? -1.0f : 1.0f, Bs = left ? -1.0f : 0.0f;
      const float turn = -As * (12.0f * s1 + 5.0f);
      if (left && _images[HudTri].frame_count()) {
        // The triangle faces the other way: turned half round about its own centre.
        float pw = 1, ph = 1;
        _images[HudTri].frame_pixel_size(_images[HudTri].frame(0), &pw, &ph);
        const HudXf mm = xf_mul(xf_mul(xf_mul(xf_mul(xf_mul(Gx, xf_r(Mathf::deg2rad(turn))), xf_t(z * Bs + 0.4f * H * As, 0)),
                                           xf_s(z / pw, z / ph)),
                                    xf_t(0.5f * pw, 0.5f * ph)),
                             xf_mul(xf_r(3.14159265f), xf_t(-0.5f * pw, -0.5f * ph)));
        r.draw_image_xf(&_images[HudTri].frame(0), hud_matrix3(mm), 10, wc, Alpha);
      } else {
        draw_image(r, HudTri, G, z * Bs + 0.4f * H * As, 0, z, z, turn, wc);
      }
      draw_image(r, HudWarning, G, (z + 0.4f * H) * As + Bs * ww, 0, ww, z, turn, wc);
      v.limit_warning_on = true;
    }
    // Only the upper height limit is checked. The markers use a turn of -90 degrees, which makes
    // the radius point straight up from the ring's centre.
    const float dt = v.limit_max_y - v.player_y;
    if (dt < 30.0f) {
      const float o2 = 1.0f - dt / 30.0f, s2 = hud_smooth(o2);
      level_top = o2;
      const uint32_t wc = hud_pack(warn_colour(s2));
      draw_image(r, HudTri, G, 0.4f * H, -0.5f * z, z, z, -90.0f, wc);
      draw_image(r, HudWarning, G, 0.4f * H + z, -0.5f * z, ww, z, -90.0f, wc);
      v.limit_warning_on = true;
    }
    // The view gets the stronger of the two levels, taken from the linear distances and not from
    // the smoothed values used for colour.
    v.limit_warning_level = level_side > level_top ? level_side : level_top;
  }

  // 15. Pop scale.
  const float k = pop_scale(_message_clock);
  const float u = 0.04f * H, bw = 6.7f * u * k, bh = 1.6f * u * k;
  // Places a text box by its corner in the ring frame, with the ring's bank as its angle.
  auto text_at = [&](float x, float y, float w, float hh, uint32_t colour, uint32_t font) {
    const HudXf at = xf_mul(Gx, xf_t(x, y));
    Render2D::TextOptions t;
    t.font = font;
    t.x = at.m[2], t.y = at.m[5];
    t.box_width = w, t.box_height = hh;
    t.angle = _hud_bank.value * 57.29579f;
    t.layer = 9;
    t.color = colour;
    t.halign = HAlignCentre, t.valign = VAlignMiddle;
    return t;
  };

  // 16. Centre message.
  if (v.mode == HudArcade && _message_shown && !_message_env.is_done()) {
    const Color mc(_message_color[0], _message_color[1], _message_color[2], o * _message_env.weight);
    const uint32_t mcp = hud_pack(mc);
    draw_image(r, HudInfobox, G, -0.65f * bw, -0.35f * H, 1.3f * bw, 1.3f * bh, 0, mcp);
    // Chinese and Japanese titles need their own glyphs: the message is in the language's HUD font.
    const uint32_t font = v.message_font ? v.message_font : _hud_font;
    // The title and subtitle are the game's own texts; as formats their "$" variables expand.
    r.draw_text_fmt(text_at(-0.5f * bw, -0.35f * H + 0.125f * bh, bw, bh, mcp, font), "%s", _message_title);
    draw_image(r, HudSubinfobox, G, -0.65f * 0.72f * bw, -0.35f * H + 1.165f * bh, 1.3f * 0.72f * bw, 1.3f * 0.3f * bh, 0,
               mcp);
    r.draw_text_fmt(text_at(-0.25f * bw, -0.35f * H + 1.09f * bh, 0.5f * bw, 0.5f * bh, mcp, font), "%s", _message_subtitle);
  }

  // 17. Chain display.
  if (v.mode == HudChallenge) {
    const float fade = ParamDB.gameplay.score_calc.chain.fade_duration;
    // The share of chain time left. A missing fade duration gives 0, which shows the chain as run
    // out.
    const float c = hud_clamp01(fade > 1e-6f ? v.chain_time / fade : 0.0f);
    // White down to 0.6, fully red from 0.1; the blink below starts at the same 0.6.
    const float e = hud_clamp01((c - 0.1f) / 0.5f);
    Color kc = ui_color_mix(Color(1, 0, 0, 1), Color(1, 1, 1, 1), e);
    kc = hud_with_alpha(kc, 0.7f * o);
    if (c < 0.6f) kc = hud_blink(kc, v.t_ms, ParamDB.ui.hud.combo_warning_interval);
    const uint32_t kcp = hud_pack(kc);
    draw_image(r, HudInfobox, G, -0.65f * bw, -0.35f * H, 1.3f * bw, 1.3f * bh, 0, kcp);
    char count[12];
    // Cut to 11 characters to fit the buffer, which also keeps pad between 6 and 12, within the 16
    // bytes of blanks.
    std::snprintf(count, sizeof count, "%.11s", format_number(v.chain, "'").c_str());
    const int pad = (24 - int(std::strlen(count))) / 2;
    char blanks[16];
    std::snprintf(blanks, sizeof blanks, "%*s", pad, "");
    r.draw_text_fmt(text_at(-0.5f * bw, -0.35f * H + 0.125f * bh, bw, bh, kcp, _hud_font), "%s%s%s", blanks, count,
                    blanks);
    const rhi::TextureImage& dot = _images[HudDot];
    if (dot.frame_count()) {
      float pw = 1, ph = 1;
      dot.frame_pixel_size(dot.frame(0), &pw, &ph);
      const float scale = 0.09f * bh / ph * 1.3f;
      const int dots = int(std::trunc(40.0f * c));
      // One dot fewer than the count: c = 0.5 gives 20 and draws 19, and below 2 nothing is drawn.
      // Slots are fixed from the left, so the row shortens from its right end.
      for (int i = 0; i + 2 <= dots; ++i) {
        const float xk = ((float(i) + 0.5f) / 40.0f - 0.5f) * 0.72f * bw;
        const HudXf mm = xf_mul(xf_mul(Gx, xf_t(1.3f * xk, -0.35f * H + 1.255f * bh)), xf_s(scale, scale));
        r.draw_image_xf(&dot.frame(0), hud_matrix3(mm), 10, kcp, Alpha);
      }
    }
  }

  // 18. Zone banner.
  if (v.mode == HudZone) {
    const auto& segments = ParamDB.gameplay.zone.segment;
    // An index past the end of the segment table shows a speed factor of 1.
    const float speed = v.zone_index < segments.count() ? segments[v.zone_index].speed_k : 1.0f;
    Render2D::TextOptions t;
    t.font = _hud_font;
    // The banner spans the full window width and gets neither the ring transform nor its bank
    // angle, so it does not move with the ship.
    t.box_width = W, t.box_height = std::trunc(H / 9.0f);
    t.layer = 9;
    t.color = hud_pack(ui_color_from_bytes(232, 113, 49));
    // The player's words for the zone and its speed (the segment's factor, which also scales the points).
    r.draw_text_fmt(t, "$HUD__ZONE %u  :  $HUD__SPEED x%.2f", unsigned(v.zone_number), double(speed));
  }
}

} // namespace qw
