#pragma once
// The mission's HUD: the score block, the ring around the ship with the fuel and course arcs, the
// key-word letters and the distance, the limit warnings, the centre message, the chain display and the
// zone banner, by game mode. It owns its fonts and images and the state of its own animations (the
// centre message, the letters' collect and shake, the ring's bank); what it shows of the rest of the
// flight comes in a HudView filled by the mission every frame. Drawing allocates nothing.
#include <cstdint>

#include "App/Entities/qw_Tween.h"
#include "Core/core_Random.h"
#include "render-dx11/rhi_TextureImage.h"

class Render2D;

namespace qw {

enum HudImage : uint32_t {
  HudCapsule, HudIconFuel, HudDot, HudPortal, HudTri, HudWarning, HudInfobox, HudSubinfobox,
  // Loaded and released with the others; not drawn.
  HudIconPortal, HudFrameLeftTop, HudFrameTopHorz, HudFrameLeftVert, HudPlateLeftTop, HudPlateTopHorz,
  HudPlateLeftVert, HudPlateFill, HudLineCap, HudLineHorz, HudCell,
  HudImageCount
};

// A short shake: a number of swings, each of a random duration and amplitude, the sign alternating.
struct HudWobble {
  uint32_t count = 0;
  float duration_min = 0, duration_max = 0, amplitude_min = 0, amplitude_max = 0;
  float duration = 0, amplitude = 0, elapsed = 0, value = 0;
  bool sign = true, endless = false;
  Random random;
  void start_swing();
  void advance(float dt);
};

// What the HUD reads of the flight, filled by the mission before each draw.
struct HudView {
  int32_t mode = 0;                  // the game mode (Arcade 0, Challenge 1, Zen 2, Zone 3, Dark Flight 4)
  bool has_player_ctrl = false;      // false: nothing is drawn
  bool has_player = false;           // the limit warnings need the player
  bool hud_visible = true;           // the score block
  bool hide_ui_hud = false, hide_ui_pickup = false, force_hud = false;
  float ship_x = 0, ship_y = 0;      // the player's position projected to window pixels
  float steer_h = 0, steer_v = 0;
  int32_t fuel = 0, max_fuel = 0;
  bool fuel_blink = false;
  float fuel_blink_time = 0, fuel_blink_duration = 1;
  float built_length = 0, course_length = 0;
  bool course_end_blink = false;
  float course_end_time = 0, course_end_duration = 1;
  bool key_word_complete = true;
  uint32_t key_collected = 0;        // bit j: position j of the key word is collected
  int64_t points = 0;
  float multiplier = 1;              // the multiplier's progress value
  int32_t score_multiplier = 1;      // the multiplier
  float score_factor = 0;            // what points are multiplied by: the multiplier times the speed class's
                                     // factor (0: the multiplier alone)
  int32_t chain = 0;
  float chain_time = 0;
  uint32_t zone_index = 0, zone_number = 1;
  float limit_min_x = -1e9f, limit_max_x = 1e9f, limit_max_y = 1e9f;
  float player_x = 0, player_y = 0;  // the player's world position
  float score_color[4] = {1, 1, 1, 1};
  uint32_t t_ms = 0;                 // the blinking elements' time base
  float opacity = 1;                 // the user's HUD opacity
  uint32_t message_font = 0;         // the selected language's HUD font; 0: the HUD's own "ui.hud"
  // Written by the draw.
  bool limit_warning_on = false;
  float limit_warning_level = 0;
  float ship_screen_x = 0, ship_screen_y = 0;
};

class MissionHud {
public:
  static constexpr uint32_t TextMax = 27;

  // The three fonts and the 19 + 26 images by name (silently absent where the content lacks them).
  void init();
  void release();
  void draw(Render2D& r, HudView& v);
  // The mission's per-frame work on the HUD's own animations.
  void update(float dt, float steer_h);

  void show_message(const char* title, const char* subtitle, float r, float g, float b, float a);
  void start_key_collect_fx(char letter);
  void start_key_shake();
  void set_key_word(const char* word);
  void clear_message();

  const char* message_title() const { return _message_title; }
  const char* message_subtitle() const { return _message_subtitle; }
  bool message_shown() const { return _message_shown; }
  const char* key_word() const { return _key_word; }
  const HudWobble& key_wobble() const { return _key_wobble; }
  const FloatTween& key_tween() const { return _key_tween; }
  float message_clock() const { return _message_clock; }
  void set_message_clock(float t) { _message_clock = t; }
  // Images and fonts, for callers that bring their own (tools, tests).
  rhi::TextureImage& image(HudImage i) { return _images[i]; }
  rhi::TextureImage& letter_image(char c) { return _letters[(c >= 'a' && c <= 'z') ? c - 'a' : 0]; }
  void set_fonts(uint32_t hud, uint32_t notify) { _hud_font = hud, _notify_font = notify; }
  uint32_t bold_font() const { return _bold_font; }

  // The centre message's pop scale at time t since it was set.
  static float pop_scale(float t);
  // Blanks around a line shorter than 16 characters, to centre it in 17 (out holds TextMax + 1).
  static void centre_line(const char* in, char* out);

private:
  void draw_image(Render2D& r, HudImage i, const float g[9], float x, float y, float w, float h, float angle_deg,
                  uint32_t color);
  void draw_centred(Render2D& r, const rhi::TextureImage& img, const float g[9], float x, float y, float w, float h,
                    uint32_t color);

  uint32_t _hud_font = 0, _notify_font = 0, _bold_font = 0;
  rhi::TextureImage _images[HudImageCount];
  rhi::TextureImage _letters[26];
  FloatTween _hud_bank{FloatTween::Smooth, 0.1f, 0, 0, 0, 0.1f};
  char _key_word[TextMax + 1] = {};
  char _key_letter = 0;
  FloatTween _key_tween, _key_tween2;
  HudWobble _key_wobble;
  bool _message_shown = false;
  FadeEnvelope _message_env{0.1f, 1.0f, 0.1f, 0, 0, 0};
  float _message_clock = 0;
  char _message_title[TextMax + 1] = {};
  char _message_subtitle[TextMax + 1] = {};
  float _message_color[4] = {0, 0, 0, 1};
};

} // namespace qw
