#pragma once
// The game application: which engine modules exist and in which order they start, the game's own
// start-up once they are up (packages, registrations, parameters, the developer configuration,
// languages, catalogs, save data, music, the two stages and the first switch), and the save and
// shutdown at exit.
#include <cstdint>

class Gamepad;
class Image32;

#include "App/Game/qw_RenderPipeline.h"
#include "Core/core_Application.h"
#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/core_Stopwatch.h"
#include "Core/core_Updatable.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "render-dx11/rhi_TextureImage.h"

class BugreportScope;
class Render2D;
class a_MusicPlayer;
class DataNode;

namespace qw {

class GuiTheme;

inline constexpr uint32_t BuildNumber = 531;
inline constexpr int32_t StageMainMenu = 2;
inline constexpr int32_t StageMission = 3;
inline constexpr uint32_t DefaultLevelMax = 251;
inline constexpr const char* DevConfigFile = "Quillwind-dev.tc";

uint32_t get_build_number();

struct Language {
  uint32_t id = 0;
  char code[12] = {};
};

// What the developer configuration sets; everything false, zero or the stock level without one.
struct DevSettings {
  bool bypass_menu = false, no_music = false, show_game_stats = false, hide_ui_hud = false;
  bool hide_ui_pickup = false, hide_watermark = false, force_hud = false, ignore_display_settings = false;
  int32_t game_mode = -1; // -1: not given
  int32_t force_world = 0;
  int32_t smoke_test = 0;
  FixedString<DefaultLevelMax> default_level{"level/level--gb-00.tc"};
};

// Reads the "/qw" node's keys into out. A key of the wrong kind is reported and ignored; a missing key
// leaves the member. Returns the number of keys taken.
uint32_t read_dev_settings(const DataNode& qw_node, DevSettings& out);

enum class DevConfig : uint8_t { Absent, Read };
// The developer configuration file on file-system slot 1: absent when it is missing, does not parse
// (with an error naming the file) or has no "/qw" node.
DevConfig load_dev_config(const char* file_name, DevSettings& out);

// "running on \"host\" as \"user\"": the computer name (at most 16 bytes, leading separators skipped)
// and the user name.
void machine_names(char* host, size_t host_size, char* user, size_t user_size);

class App : public Application {
public:
  App();
  ~App() override;

  void on_pre_initialize() override;
  void on_initialize() override;
  void on_uninitialize() override;
  void resize(int32_t width, int32_t height) override;
  // Paints the splash; the window procedure then draws no bar of its own.
  bool paint() override;
  // The embedded splash, decoded on first use, fitted to the main window (Core window 1).
  void paint_splash();
  // The current stage's render, then the frame goes to the screen.
  void draw() override;

  const DevSettings& dev() const { return _dev; }
  bool release_mode() const { return _release_mode; }
  const Array<Language>& languages() const { return _languages; }
  uint32_t cur_language() const { return _cur_language; }
  RenderPipeline& render_pipeline() { return _render_pipeline; }
  a_MusicPlayer& music_player() { return *_music_player; }
  bool has_music_player() const { return _music_player != nullptr; }
  const char* level_to_start() const { return _level_to_start.c_str(); }
  void set_level_to_start(const char* path) { _level_to_start.set(path ? path : ""); }
  const char* gamepad_glyphs() const { return _gamepad_glyphs; }
  // The glyph table for raw-input gamepad 0 (null: none): the X360 set for none or kind 2, else DualShock.
  static const char* gamepad_glyph_table(const Gamepad* pad);

  // Where the shutdown sends the log files; empty (the default): nothing is sent.
  void set_upload_target(const char* host) { _upload_target = host ? host : ""; }
  // The bug-report server; empty (the default): reports are kept, never sent.
  void set_report_server(const char* host) { _report_server = host ? host : ""; }

  static App* instance();

  // The per-frame services, called every frame whatever the stage: the delayed music level, the fade,
  // the chat client's callbacks.
  void update_services(float dt);
  // A fade of the music level to level over duration seconds (<= -1e-6: at once; about 0: the
  // previous duration); cancels a delayed request.
  void set_music_level(float level, float duration);
  void set_music_level_delayed(float level, float duration, float delay);
  void duck_music();
  void unduck_music();
  float music_level() const { return _music.level; }
  bool music_level_pending() const { return (_music.flags & 1u) != 0; }

  // The pointer held (the first mouse relative, the cursor hidden) while a ship flies, free and shown
  // in every menu and page; a change only when asked for another state than the last.
  void hold_pointer(bool hold);
  bool pointer_held() const { return _pointer_held; }
  // The UI sounds GameUI plays through the application.
  GameUI::Listener& ui_sound() { return _ui_sound; }
  // The last completed GameUI frame through the game's theme, every alpha times opacity.
  void render_ui(float opacity);
  // The how-to-play picture over the whole window with its blinking "Continue".
  void draw_howto(Render2D& r);
  void draw_howto_words(Render2D& r, float fw, float fh);
  void draw_build_text();
  uint32_t hud_font();
  // The button glyphs of the last device used: the keyboard's or the gamepad's; the mouse keeps them.
  void update_button_glyphs();
  // The seven languages in their order, the first selected.
  void init_languages();
  void prev_language();
  void next_language();
  void select_language(uint32_t index, const char* region);
  // The player's settings on the running game: controls and skins, volumes, window, language, render
  // qualities.
  void apply_settings();
  void apply_music_style();
  // Writes the frame as "quillwind-<build>--<local time>.png" in the working folder, every alpha 255.
  static void save_screenshot(uint32_t width, uint32_t height, const void* pixels);
  // The frame as an opaque PNG under that name; false with an error line when it cannot be written.
  static bool write_screenshot(const char* name, uint32_t width, uint32_t height, const void* pixels);
  // The file name save_screenshot gives a frame taken at that time (microseconds since 1970, UTC).
  static void screenshot_name(int64_t wall_us, char* out, size_t size);

private:
  class UiSound final : public GameUI::Listener {
  public:
    void selection_changed(uint32_t tag) override;
    void activated(uint32_t tag) override;
  };
  // Drives the services every frame whatever the stage (the mission's pause menu owns it when it comes).
  class ServicesTick final : public Updatable {
  public:
    explicit ServicesTick(App* app) : _app(app) { set_enabled(true); }
    void update(float elapsed_ms) override { _app->update_services(elapsed_ms * 0.001f); }

  private:
    App* _app;
  };
  struct MusicLevel {
    uint8_t flags = 0; // bit 0: a delayed request waits
    float pending_level = 0.0f, pending_duration = 0.0f, pending_delay = 0.0f;
    int32_t curve = 1; // 0 linear, 1 smoothstep, any other holds the level
    float duration = 0.1f, level = 1.0f, from = 1.0f, to = 1.0f, elapsed = 0.1f;
  };
  void set_music_volume_from(float level);
  void start_music_fade(float to, float duration);

  struct Step {
    const char* name;
    void (App::*run)();
  };
  void step_common_materials();
  void step_priorities();
  void step_title_and_names();
  void step_base_packages();
  // Loads a package the game cannot start without; one that is there but does not load refuses the run.
  bool load_essential_package(const char* name);
  void step_render_pipeline();
  void step_common_package();
  void step_entity_tags();
  void step_part_classes();
  void step_configuration();
  void step_param_db();
  void step_debug_draw();
  void step_dev_config();
  void step_glyphs();
  void step_locales();
  void step_languages();
  void step_text_styles();
  void step_texture_provider();
  void step_collision_groups();
  void step_notifications();
  void step_imgui();
  void step_gui_input();
  void step_catalogs();
  void step_apply_settings();
  void step_music();
  void step_stages();
  void step_bypass();
  void step_global_rank();
  void step_presence();
  void step_howto_image();
  void step_first_switch();

  UiSound _ui_sound;
  MusicLevel _music;
  float _music_level_scale = 0.8f;
  uint32_t _hud_fonts[3] = {0, 0, 0};
  bool _hud_fonts_found = false;
  uint32_t _build_font = 0;
  GuiTheme* _theme = nullptr;
  ServicesTick* _services_tick = nullptr;
  Stopwatch _ui_clock, _howto_clock;
  bool _ui_clock_started = false, _howto_clock_started = false;
  rhi::TextureImage _howto_image;
  bool _howto_resolved = false;
  Array<Language> _languages;
  uint32_t _cur_language = 0;
  DevSettings _dev;
  FixedString<256> _level_to_start;
  RenderPipeline _render_pipeline;
  Stage* _main_menu = nullptr;
  Stage* _mission = nullptr;
  bool _release_mode = true;
  a_MusicPlayer* _music_player = nullptr;
  BugreportScope* _bugreport = nullptr;
  const char* _gamepad_glyphs = "text/GUI-buttons-X360.inf";
  FixedString<256> _upload_target;
  FixedString<256> _report_server;
  Stopwatch _since_start;
  Stage* _first_presented = nullptr;
  // The catalogs came from the game's content: without them the save would be rewritten with a
  // default character and world.
  bool _game_data_up = false;
  // The effects package loaded: without it no particle system is given textures to draw with.
  bool _effects_ready = false;
  Image32* _splash = nullptr;
  bool _pointer_held = false;
};

} // namespace qw
