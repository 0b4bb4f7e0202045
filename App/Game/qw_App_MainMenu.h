#pragma once
// The main-menu stage (stage 2): the menu's music and its changing full-screen background, faded in
// and out by an envelope, under the overlay image and the title band. The menu screens draw over it.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_Random.h"
#include "Core/core_Stage.h"
#include "Engine/Game/g_Handle.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "render-dx11/rhi_TextureImage.h"
#include "visual3d/cam_Camera.h"

class Render2D;

namespace qw {

class App;

class App_MainMenu : public Stage {
public:
  static constexpr int32_t BackgroundCount = 40;

  struct Envelope {
    float fade_in = 0.0f, hold = 7.0f, fade_out = 1.2f, pause = 0.0f;
    float time = 0.0f, alpha = 0.0f;
    // Advances by dt seconds and sets alpha; false once the envelope has run its whole length.
    bool advance(float dt);
    float total() const { return fade_in + hold + fade_out + pause; }
  };

  // One screen of the stack: described through GameUI every update while it is on top.
  using ScreenFn = void (*)(App_MainMenu& menu, int32_t arg);
  struct Screen {
    ScreenFn fn = nullptr;
    int32_t arg = 0;
  };
  enum : uint8_t { FlagHowTo = 1, FlagCheatMenu = 2 };

  // One "build#N" entry of the change log; its lines point into the loaded text.
  static constexpr uint32_t ChangeLogLines = 16;
  struct ChangeLogEntry {
    uint32_t build = 0;
    uint32_t line_count = 0;
    const char* line[ChangeLogLines] = {};
  };
  // Splits text (size bytes and one more for the closing NUL; changed in place: line ends become NULs)
  // into entries. Lines past the 16th of an entry are dropped; returns how many were, so the caller
  // reports them once.
  static uint32_t parse_change_log(char* text, uint32_t size, Array<ChangeLogEntry>& out);

  explicit App_MainMenu(App* app);
  ~App_MainMenu() override;

  void initialize() override;
  void enter() override;
  void leave() override;
  void update(int32_t elapsed_ms) override;
  void draw() override;
  // The 2-D part of the menu's frame into an open Render2D pass: the backdrop, then the title band,
  // the GameUI frame at the opacity and the player panel.
  void record_background(Render2D& r, float width, float height, float ui_opacity);
  // The backdrop alone: background, the next one fading in, the dimming while the character view is
  // shown, the overlay.
  void record_backdrop(Render2D& r, float width, float height);
  // What lies over the character view: the title band, the GameUI frame, the player panel.
  void record_front(Render2D& r, float width, float height, float ui_opacity);
  // The player panel at the top right: upgrade points, level and experience; on the title and world
  // screens also the total experience, the character and the rank list of the board shown.
  void record_player_panel(Render2D& r, float width, float height);

  void on_key_event_1(uint32_t vk) override;
  void on_gamepad_event_1(uint32_t pad, uint32_t button) override;

  App* app() const { return _app; }
  void push_screen(ScreenFn fn, int32_t arg = 0);
  void pop_screen();
  void replace_screen(ScreenFn fn, int32_t arg = 0);
  void clear_screens() { _screens.clear(); }
  uint32_t screen_count() const { return _screens.count(); }
  Screen top_screen() const { return _screens.count() ? _screens[_screens.count() - 1] : Screen{}; }
  // A sub-screen: the selection that led to it is kept, GameUI starts afresh after this frame.
  void enter_screen(ScreenFn fn, int32_t arg = 0);
  // Back: the selection comes back, the back sound, the screen goes.
  void leave_screen();
  void request_reset() { _reset_after_frame = true; }
  void play_sound(uint32_t tag);
  // Where the menu's sound requests go: the application's UI sounds unless set.
  void set_sound_listener(GameUI::Listener* l) { _listener = l; }

  bool howto_shown() const { return (_flags & FlagHowTo) != 0; }
  void show_howto();
  void end_howto();
  bool cheat_menu_enabled() const { return (_flags & FlagCheatMenu) != 0; }
  // The game's switches byte holds both; the pipeline follows the lighting bit.
  bool debug_ui_enabled() const;
  bool dynamic_lighting_off() const;
  void toggle_dynamic_lighting();
  // True while the last update was held by Select + Start on pad 0.
  bool frozen() const { return _frozen; }

  // The change log, read from "text/changelog.txt" on first need.
  const Array<ChangeLogEntry>& change_log();
  // Takes text (size bytes in a block of size + 1 from the temporary heap) as the change log.
  void use_change_log_text(char* text, uint32_t size);
  uint32_t change_log_index() const { return _log_index; }
  void set_change_log_index(uint32_t i) { _log_index = i; }
  // The character view is dropped so the next draw rebuilds it for the current character.
  void character_changed();
  // The selected skins go onto the character view's meshes.
  void skins_changed() { apply_character_skins(); }

  // The character view: an entity of the current character's type at the origin, turning, without its
  // sounds and with its flight held; made when missing (InvalidHandle when the type is unknown).
  game::Handle ensure_character_view();
  void destroy_character_view();
  game::Handle character_view() const { return _char_view; }
  // Only the dress-up page (argument 0) on top shows it.
  bool shows_character_view() const;
  // The 3-D pass: the view's meshes in the pass "default" through the character camera, over what the
  // back buffer holds, with the menu's lights.
  void draw_character_view();
  cam::Camera& character_camera() { return _char_camera; }
  float character_view_angle() const { return _char_view_angle; }
  // Starts the flight in the mode and world chosen.
  void start_mission();

  int32_t background_index() const { return _bg_index; }
  const Envelope& envelope() const { return _envelope; }
  bool next_background_loaded() const { return _next_loaded; }
  uint32_t entries() const { return _entries; }

private:
  // "bg.%02i" of index + 1, when its atlas is built (no error for a background the content lacks).
  static bool resolve_image(rhi::TextureImage& image, const char* name);
  void pick_next_background();

  App* _app = nullptr;
  rhi::TextureImage _overlay, _background, _next_background, _point_icon;
  // The icon is looked up once per entry: a missing image is not searched for again every frame.
  bool _point_icon_looked_up = false;
  int32_t _bg_index = -1;
  int32_t _recent[4] = {-1, -1, -1, -1};
  Envelope _envelope;
  bool _next_loaded = false;
  char _next_name[16] = {};
  Random _random;
  uint32_t _entries = 0;
  static bool pad_holds_select_and_start();
  void load_change_log();
  void apply_character_skins();
  void set_character_view_globals();

  cam::Camera _menu_camera, _char_camera;
  game::Handle _char_view = game::InvalidHandle;
  float _char_view_angle = 0.0f;

  Array<Screen> _screens;
  GameUI::Listener* _listener = nullptr;
  uint8_t _flags = 0;

  bool _reset_after_frame = false, _frozen = false;
  Array<ChangeLogEntry> _log;
  char* _log_text = nullptr;
  uint32_t _log_size = 0;
  bool _log_loaded = false;
  uint32_t _log_index = 0;
};

} // namespace qw
