// What the application offers its stages while the game runs: the music level, UI sounds, the build
// text and HUD font, button glyphs, languages, the player's settings, the music style, screenshots.
#include <time.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_World.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Game/discord_Presence.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_GuiTheme.h"
#include "Core/core_Core.h"
#include "Core/core_DateTime.h"
#include "Core/core_Hash.h"
#include "Core/core_Localization.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "Engine/Utility/Image/rhi_Image32.h"
#include "Platform/window/win_Window.h"
#include "audio/a_MusicPlayer.h"
#include "audio/a_Sound.h"
#include "audio/audio_AudioSystem.h"

namespace qw {

namespace {

// Runs the services that stages call on during play. The music level is a small state machine in
// _music: the setters store a start, a target and a duration, update_services advances them each
// frame, and set_music_volume_from turns the level into the audio system's volume. Language
// changes go through _languages and _cur_language to Localization, and hud_font reads the locale
// back to choose its font. apply_settings pushes the profile's settings out to ships, audio,
// window, language and render pipeline, while prev_language and next_language write their choice
// back into the profile.
constexpr const char* ServicesChannel = "App";

void play_ui_sound(const char* name)
{
  a_Sound::PlayRequest r;
  r.name = name;
  r.name_hash = calc_hash(name);
  a_Sound::play(r);
}

} // namespace

void App::UiSound::selection_changed(uint32_t tag)
{
  (void)tag;
  play_ui_sound("ui--sel-change");
}

// The tag is compared as a hash of the action's name; a tag that matches none of the four keeps
// the plain activation sound.
void App::UiSound::activated(uint32_t tag)
{
  const char* name = "ui--activate";
  if (tag == calc_hash("back")) name = "ui--activate-back";
  else if (tag == calc_hash("select")) name = "ui--activate-select";
  else if (tag == calc_hash("success")) name = "ui--success";
  else if (tag == calc_hash("fail")) name = "ui--fail";
  play_ui_sound(name);
}

// Three factors multiply: a ducked level of 0.2, the scale 0.8 and a player's volume of 0.5 give
// 0.08. The level itself stays free of the player's setting, so fades need not know about it.
void App::set_music_volume_from(float level)
{
  AudioSystem::set_music_volume(level * _music_level_scale * CurProfile_Settings().audio.music_volume);
}

// dt is in seconds; ServicesTick converts from milliseconds.
void App::update_services(float dt)
{
  MusicLevel& m = _music;
  // The countdown ends on the first frame that takes the delay below zero. The fade then starts
  // from the level of that moment, not of the request, and the block below already advances it by
  // this frame's dt.
  if (m.flags & 1u) {
    m.pending_delay -= dt;
    if (m.pending_delay < 0.0f) {
      m.from = m.level;
      m.to = m.pending_level;
      m.elapsed = 0.0f;
      // A duration of about zero or less keeps the previous one here, so a delayed request has no
      // immediate form as set_music_level has.
      if (m.pending_duration > 1e-6f) m.duration = m.pending_duration;
      m.flags &= uint8_t(~1u);
    }
  }
  // elapsed equal to or above duration means no fade is running, and the volume is then left
  // alone. The initial values, both 0.1, start in that state.
  if (m.elapsed < m.duration) {
    m.elapsed += dt;
    if (m.elapsed < m.duration) {
      // Smoothstep eases both ends: fading from 1.0 to 0.2 at t = 0.25 the weight is 2.5 * 0.0625
      // = 0.15625, so the level is 0.875.
      float t = m.elapsed / m.duration;
      if (m.curve == 0) m.level = m.from + (m.to - m.from) * t;
      else if (m.curve == 1) m.level = m.from + (3.0f - 2.0f * t) * t * t * (m.to - m.from);
    } else {
      // The last step takes the target itself, so the overshoot of elapsed never reaches the
      // level.
      m.level = m.to;
    }
    set_music_volume_from(m.level);
  }
  discord::run_callbacks();
}

void App::set_music_level(float level, float duration)
{
  MusicLevel& m = _music;
  if (duration > -1e-6f) {
    m.from = m.level;
    m.to = level;
    m.elapsed = 0.0f;
    if (duration > 1e-6f) m.duration = duration;
  } else {
    // Setting elapsed to duration marks the fade as finished; otherwise update_services would
    // carry on with an older one.
    m.level = m.from = m.to = level;
    m.elapsed = m.duration;
  }
  set_music_volume_from(level);
  m.flags &= uint8_t(~1u);
}

// There is one slot for a delayed request, so a second call replaces the first. A fade already
// running goes on until the delay is over.
void App::set_music_level_delayed(float level, float duration, float delay)
{
  _music.pending_level = level;
  _music.pending_duration = duration;
  _music.pending_delay = delay;
  _music.flags |= 1u;
}

// A fade from the current level, the volume set at once from its target, a delayed request cancelled.
void App::start_music_fade(float to, float duration)
{
  _music.from = _music.level;
  _music.to = to;
  _music.elapsed = 0.0f;
  _music.duration = duration;
  set_music_volume_from(to);
  _music.flags &= uint8_t(~1u);
}

// The 0.1 s replaces the stored duration, so a later set_music_level with a duration of about 0
// fades over 0.1 s too.
void App::duck_music() { start_music_fade(0.2f, 0.1f); }

// Returns to the full level 1.0, whatever the level was before the ducking.
void App::unduck_music() { start_music_fade(1.0f, 0.3f); }

uint32_t App::hud_font()
{
  // The flag is set before the lookups, so they run once however they end. The choice among the
  // three is made on each call, which lets a language switch show at once.
  if (!_hud_fonts_found) {
    _hud_fonts_found = true;
    Render2D::find_font(&_hud_fonts[0], "ui.hud");
    Render2D::find_font(&_hud_fonts[1], "zhs.hud");
    Render2D::find_font(&_hud_fonts[2], "ja.hud");
  }
  const uint32_t language = calc_hash(Localization::current_locale().code);
  if (language == calc_hash("ZHS")) return _hud_fonts[1];
  if (language == calc_hash("JA")) return _hud_fonts[2];
  return _hud_fonts[0];
}

void App::render_ui(float opacity)
{
  if (!_theme) _theme = new GuiTheme;
  if (!_ui_clock_started) _ui_clock_started = true, _ui_clock.start();
  // The theme needs this frame's time, pointer state and opacity before GameUI::draw uses it. The
  // time counts from the first call of render_ui.
  _theme->set_frame_state(this, _ui_clock.running_ms() * 0.001f, last_input_kind() == InputPointer, opacity);
  GameUI::draw(_theme);
}

void App::draw_howto(Render2D& r)
{
  if (!_howto_resolved) _howto_resolved = true, resolve_built_image(_howto_image, "ui.tutor");
  if (!_howto_clock_started) _howto_clock_started = true, _howto_clock.start();
  int w = 640, h = 480;
  Core::instance().window_size(1, &w, &h);
  const float fw = float(w), fh = float(h);
  const rhi::TextureImage::Frame& f = _howto_image.frame(0); // the empty frame, with its warning, when unresolved
  r.draw_image_fitted(&f, 0, 0, fw, fh, 100, 1, 1, 1, 1, Opaque, FitFill);
  const float t = _howto_clock.running_ms() * 0.001f;
  // The sine moves g between 0 and 0.6, so the grey m swings between 255 and 102, about once every
  // 0.83 s.
  float g = std::sin(7.5701f * t) * 0.3f + 0.3f;
  g = g < 0.0f ? 0.0f : g > 1.0f ? 1.0f : g;
  const uint32_t m = uint32_t((1.0f - g) * 255.0f);
  Render2D::TextOptions o;
  o.font = hud_font();
  o.x = 0;
  // Positions are given for a window 1080 high and scaled: at a height of 720 the line starts at
  // 672.
  o.y = 1008.0f * fh / 1080.0f;
  o.box_width = fw;
  o.box_height = 56.0f * fh / 1080.0f;
  o.layer = 98;
  o.color = 0xFF000000u | m << 16 | m << 8 | m;
  r.draw_text_fmt(o, "%s", "$MENU__CONTINUE");
  draw_howto_words(r, fw, fh);
}

// The words of the controls card, in the fractions of the card the content library draws ("tutor" in
// tools/pack/pack_Images.cpp): the title in its band, the column names, then per row the key in its cap,
// the pad button in its pill and the action beside them.
void App::draw_howto_words(Render2D& r, float fw, float fh)
{
  struct Row {
    const char* key;
    const char* pad;
    const char* action;
  };
  static const Row rows[] = {
      {"$HOWTO__KEY_STEER", "$HOWTO__PAD_STEER", "$HOWTO__STEER"},
      {"$HOWTO__KEY_DODGE", "$HOWTO__PAD_DODGE", "$HOWTO__DODGE"},
      {"$HOWTO__KEY_BRAKE", "$HOWTO__PAD_BRAKE", "$HOWTO__BRAKE"},
      {"Esc", "Start", "$HOWTO__PAUSE"},
      {"Y", "$HOWTO__PAD_INVERT", "$OPT__INVERT_Y"},
      {"F1", "-", "$HOWTO__CARD"},
  };
  Render2D::TextOptions o;
  o.font = hud_font();
  o.layer = 97;
  o.valign = VAlignMiddle;
  // Takes the corners of a box as fractions of the window. In a 1920 wide window the title's 0.05
  // to 0.95 becomes x = 96 and a width of 1728. Font, layer and vertical alignment stay in o from
  // one call to the next.
  auto put = [&](const char* text, float u0, float v0, float u1, float v1, uint32_t halign, uint32_t colour) {
    o.x = u0 * fw, o.y = v0 * fh, o.box_width = (u1 - u0) * fw, o.box_height = (v1 - v0) * fh;
    o.halign = halign;
    o.color = colour;
    r.draw_text_fmt(o, "%s", text);
  };
  const uint32_t ink = 0xFFE0E8F0u, soft = 0xFFB8C4D4u;
  put("$HOWTO__TITLE", 0.05f, 0.025f, 0.95f, 0.105f, HAlignCentre, ink);
  put("$HOWTO__KEYBOARD", 0.05f, 0.16f, 0.33f, 0.22f, HAlignCentre, soft);
  put("$HOWTO__GAMEPAD", 0.36f, 0.16f, 0.60f, 0.22f, HAlignCentre, soft);
  for (uint32_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    // Rows are 0.085 high at a pitch of 0.105, and the text box is inset by 0.016 above and below.
    // The sixth row ends at 0.86; a seventh would end at 0.965 and run into the "Continue" line,
    // which begins at 1008 / 1080, about 0.933.
    const float top = 0.25f + 0.105f * float(i), bottom = top + 0.085f, in = 0.016f;
    put(rows[i].key, 0.07f, top + in, 0.31f, bottom - in, HAlignCentre, ink);
    put(rows[i].pad, 0.385f, top + in, 0.575f, bottom - in, HAlignCentre, ink);
    put(rows[i].action, 0.65f, top + in, 0.96f, bottom - in, HAlignLeft, ink);
  }
}

void App::draw_build_text()
{
  // Zero stands for a font not found yet, so the lookup is repeated on each call until it gives a
  // handle.
  if (!_build_font) Render2D::find_font(&_build_font, "ui.hud");
  int w = 640, h = 480;
  Core::instance().window_size(1, &w, &h);
  Render2D::TextOptions o;
  o.font = _build_font;
  // Both margins come from the height, which keeps them equal in any window shape: 8.64 pixels at
  // 1080.
  o.x = o.y = 0.008f * float(h);
  o.box_width = float(w);
  o.box_height = 0.04f * float(h);
  o.layer = 10;
  o.color = 0x21EFE6C3u;
  o.halign = HAlignLeft;
  o.valign = VAlignTop;
  Render2D::instance().draw_text_fmt(o, "%s build#%u", "Beta", get_build_number());
}

// An index past the end changes nothing, which also covers an empty list. The profile is not
// touched here; prev_language and next_language store the code themselves.
void App::select_language(uint32_t index, const char* region)
{
  if (index >= _languages.count()) return;
  _cur_language = index;
  Localization::set_locale(_languages[index].code, region);
}

// The region argument of the locale carries the input device, "kb" or "gp". The check for an empty
// list must come first because _cur_language is 0 even when there is no entry to index.
void App::update_button_glyphs()
{
  if (_languages.count() == 0) return;
  switch (last_input_kind()) {
  case InputKeyboard: Localization::set_locale(_languages[_cur_language].code, "kb"); break;
  case InputGamepad: Localization::set_locale(_languages[_cur_language].code, "gp"); break;
  default: break; // the mouse keeps the glyphs of the device before it
  }
}

void App::prev_language()
{
  const uint32_t n = _languages.count();
  if (!n) return;
  // Wraps round: from index 0 of seven languages it goes to 6.
  select_language(_cur_language == 0 ? n - 1 : _cur_language - 1, nullptr);
  CurProfile_Settings().language = FixedName(_languages[_cur_language].code);
}

void App::next_language()
{
  const uint32_t n = _languages.count();
  if (!n) return;
  select_language(_cur_language + 1 >= n ? 0 : _cur_language + 1, nullptr);
  CurProfile_Settings().language = FixedName(_languages[_cur_language].code);
}

void App::apply_settings()
{
  qw_Settings& s = CurProfile_Settings();
  // The players' ships: the control options on their flight part, the chosen skins on their meshes.
  Array<game::Handle> players(&mem::tmp_mem());
  const uint32_t human = game::Entity::parse_tags("HumanControlled");
  // Without a tag the list stays empty and no ship is changed, but the settings further down still
  // apply.
  if (human) game::Entity::find_by_tags(human, players);
  for (game::Handle player : players) {
    game::Handle ctrl = game::InvalidHandle;
    game::Entity::find_part_by_class(&ctrl, player, FixedName(EntityPart::PlayerCtrl::TypeName));
    if (ctrl != game::InvalidHandle) {
      EntityPart::PlayerCtrl::set_invert_y(ctrl, s.input.invert_y_axis);
      EntityPart::PlayerCtrl::set_dodge_controls(ctrl, 1);
      EntityPart::PlayerCtrl::set_swap_sticks(ctrl, s.input.swap_sticks);
      EntityPart::PlayerCtrl::set_mouse_ctrl_type(ctrl, s.input.mouse_ctrl_type);
    }
    // A negative index means there is no current character, so cur_char() must not be reached. The
    // control options above do not depend on it.
    if (cur_char_index() < 0) continue;
    for (const character::Part& part : cur_char().visual_skin.part) {
      game::Handle mesh = game::InvalidHandle;
      if (!part.variant.count()) continue;
      game::Entity::find_part(&mesh, player, part.entity_part);
      // The empty string stands for "leave the mesh as it is", both for a part without a mesh and
      // for a variant that names no skin.
      const char* skin = mesh != game::InvalidHandle ? skin_variant_mesh_skin(part.uid) : "";
      if (*skin) game::EntityPart::SkeletalMesh::set_skin(mesh, skin);
    }
  }

  AudioSystem::set_sfx_volume(s.audio.sfx_volume);
  // The factor equals the initial _music_level_scale, so this is the volume of music level 1.0;
  // the two values belong together.
  AudioSystem::set_music_volume(s.audio.music_volume * 0.8f);

  if (!_dev.ignore_display_settings) {
    win::DisplayMode mode;
    mode.desktop_fullscreen = s.video.fullscreen != 0;
    // Width and height fall back separately, so a stored width of 0 gives 1280 and still keeps a
    // valid stored height.
    mode.width = uint32_t(s.video.window_width > 0 ? s.video.window_width : 1280);
    mode.height = uint32_t(s.video.window_height > 0 ? s.video.window_height : 720);
    mode.topmost = s.video.window_topmost != 0;
    CoreWindow* w = Core::instance().window(1);
    win::apply_display_mode(w ? static_cast<SDL_Window*>(w->native_window()) : nullptr, mode);
  }

  // Codes are compared without regard to case. When none matches, the current language stays.
  for (uint32_t i = 0; i < _languages.count(); ++i) {
    if (strcasecmp(_languages[i].code, s.language.c_str()) == 0) {
      select_language(i, nullptr);
      break;
    }
  }

  _render_pipeline.set_shadows_quality(uint32_t(s.video.shadows_quality));
  _render_pipeline.set_ssao_quality(uint32_t(s.video.ssao_quality));
  _render_pipeline.set_sblur_quality(uint32_t(s.video.sblur_quality));
}

void App::apply_music_style()
{
  uint32_t style = uint32_t(CurProfile_Settings().audio.music_style);
  // The cast turns a negative stored style into a very large number, so this one test sends both
  // kinds of bad value to style 0.
  if (style >= music_style_count()) style = 0;
  // Needs an existing music player, which has_music_player() tells. Clearing comes first, so a
  // world with no entry for the style leaves the player without a new configuration.
  _music_player->clear();
  const qw_World& w = cur_world();
  if (style < w.music.count()) _music_player->set_config(w.music[style].player_config);
}

void App::screenshot_name(int64_t wall_us, char* out, size_t size)
{
  time_t seconds = time_t(wall_us / 1000000);
  // For 1700000000123456 the seconds are 1700000000 and the milliseconds 123.
  const int ms = int((wall_us / 1000) % 1000);
  tm local{};
  localtime_r(&seconds, &local);
  // With build 531 and a UTC time zone, that moment gives
  // quillwind-531--2023-11-14-2213'20'123.png. Apostrophes separate the time because Windows
  // allows no colon in a file name. Whatever the buffer's size, at most 123 characters and the
  // terminator are written.
  std::snprintf(out, size < 124 ? size : 124, "quillwind-%u--%04u-%02u-%02u-%02i%02i'%02i'%03i.png", get_build_number(),
                unsigned(local.tm_year + 1900), unsigned(local.tm_mon + 1), unsigned(local.tm_mday), local.tm_hour,
                local.tm_min, local.tm_sec, ms);
}

void App::save_screenshot(uint32_t width, uint32_t height, const void* pixels)
{
  char name[128];
  screenshot_name(DateTime::now().value(), name, sizeof name);
  write_screenshot(name, width, height, pixels);
}

bool App::write_screenshot(const char* name, uint32_t width, uint32_t height, const void* pixels)
{
  Image32 image;
  if (!image.alloc(width, height, pixels)) return false;
  uint8_t* p = image.pixels();
  // Each pixel has four bytes with alpha last; alpha left by rendering would make the PNG
  // see-through. Widening to size_t before multiplying keeps the pixel count from overflowing 32
  // bits on 64-bit builds.
  for (size_t i = 0, n = size_t(width) * height; i < n; ++i) p[i * 4 + 3] = 255;
  if (image.save_png(name)) {
    Log::note(ServicesChannel, "screenshot saved as \"%s\"\n", name);
    return true;
  }
  Log::error(ServicesChannel, "screenshot \"%s\" could not be written\n", name);
  return false;
}

} // namespace qw
