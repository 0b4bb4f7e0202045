#pragma once
// The mission stage (stage 3): one flight from the level start to the results. It owns the player
// entity and its parts, the cameras, the course built ahead, the fuel rules of each game mode, the
// warnings, the engine sounds, the pause and tutorial holds, the final fall, the score and the hand-over
// to the results. It hears the world's events (hits, pickups, portals) as their listener.
//
// The members are public on purpose: the HUD, the menus and the scene drawing read them every frame.
#include <cstdint>

#include "App/Data/qw_Level.h"
#include "App/Entities/qw_Tween.h"
#include "App/Game/qw_App_Mission_Hud.h"
#include "App/Game/qw_MissionMenus.h"
#include "App/Game/qw_MissionParts.h"
#include "App/Game/qw_MissionScore.h"
#include "App/Entities/qw_FlyCamera.h"
#include "Core/core_Color.h"
#include "Core/core_FixedString.h"
#include "Core/core_Stage.h"
#include "Core/core_Updatable.h"
#include "Driver/RHI-Common/rhi_Handle.h"
#include "Engine/Render2D/dbg_Dashboard.h"
#include "Engine/Game/g_Event.h"
#include "App/Data/qw_Lighting.h"
#include "visual3d/cam_Camera.h"

namespace viz3 {
class Scene;
class StaticMesh;
}
namespace cam {
class FreeLook;
}
class Node3D;

namespace qw {

class App;
class MissionRender;
struct MissionView;

// What a zone segment's colour dresses: the tower material's colours and lighting 6's fog bytes.
// The sky dome's four colours of a level (its mask's red runs from dark to lite, green and blue add
// the two sky objects), red to alpha.
struct SkyColors {
  float base_dark[4], base_lite[4], object1[4], object2[4];
};

struct ZoneColors {
  Color dark{0, 0, 0, 1}, lite{0, 0, 0, 1}, dirt{0, 0, 0, 1}, glow{0, 0, 0, 1};
  uint32_t fog_near = 0, fog_far = 0;
};

// A test seam: every step of the level start, the frame and the mission end names itself to the
// recorder while one is set, so a test sees the order the program takes (null in the game).
using MissionStepRecorder = void (*)(const char* step);
extern MissionStepRecorder g_mission_step_recorder;
inline void mission_step(const char* step)
{
  if (g_mission_step_recorder) g_mission_step_recorder(step);
}

class App_Mission : public Stage, public game::EventListener, public dbg::Dashboard::Client {
public:
  // The air particles: the kind "Air" and, in Dark Flight, its preset "dark".
  static constexpr uint32_t AirClassHash = 0xD92B2569u;
  static constexpr uint32_t AirDarkHash = 0xF2A8E808u;
  // Every start of a level builds the same course.
  static constexpr uint32_t LevelSeed = 0xAAAABBBBu;
  // Camera steps at a level start that settle the flight camera behind the ship.
  static constexpr int CameraSettleSteps = 100;
  // How far ahead of the ship the course is laid each frame.
  static constexpr float LookAhead = 300.0f;

  // The player-shadow targets' side: the smallest power of two not below a third of the height.
  static uint32_t shadow_target_side(uint32_t window_height);
  static ZoneColors zone_colors(uint32_t packed_color);
  // Writes the colours into the towers' base preset "greeble.base" (nothing without the tower material).
  static void dress_towers(const ZoneColors& colors);
  // The pickup effect of a fuel amount.
  static const char* pickup_effect(float amount);
  // The Arcade course end's trophy for the hits of the run; none for 1 to 12.
  static const char* hit_count_trophy(uint32_t hits);

  // Mission state flags (`_flags`).
  static constexpr uint8_t MissionEnded = 1u << 1;
  static constexpr uint8_t MissionRunning = 1u << 2;
  static constexpr uint8_t MissionHitfall = 1u << 3;
  static constexpr uint8_t MissionOutfall = 1u << 4;
  static constexpr uint8_t MissionCompleted = 1u << 5;
  // End codes of end_mission.
  enum EndCode : int32_t { EndCompleted = 1, EndFell = 2, EndAborted = 3 };
  // The gamepad's logical buttons the mission reads.
  static constexpr uint32_t PadStart = 11, PadTriangle = 2;

  explicit App_Mission(App* app = nullptr);
  ~App_Mission() override;
  App_Mission(const App_Mission&) = delete;
  App_Mission& operator=(const App_Mission&) = delete;

  // Stage slots.
  void initialize() override { init(); }
  void uninitialize() override { uninit(); }
  void enter() override;
  void leave() override;
  void update(int32_t elapsed_ms) override;
  void draw() override;
  void on_key_event_1(uint32_t key) override { on_key_down(key); }
  void on_key_event_2(uint32_t key) override { on_key_up(key); }
  void on_gamepad_event_1(uint32_t pad, uint32_t button) override { on_pad_button_down(pad, button); }

  void init();
  void uninit();
  void on_key_down(uint32_t key);
  void on_key_up(uint32_t key);
  void on_pad_button_down(uint32_t pad, uint32_t button);

  // The world's events (contacts, pickups, portals): the contact listener's one operation.
  void on_event(const game::Event& event) override { on_game_event(event); }
  void on_game_event(const game::Event& event);

  // Life cycle of a level.
  void start_level(const char* level, bool load, bool reset);
  void stop_level() { stop_level(true); }
  void stop_level(bool clear_camera_flag2);
  void restart_level(bool keep);
  void end_mission(int32_t code);
  void on_course_end();
  void start_fall();
  void pause();
  void resume();
  void dismiss_tutorial();

  // Damage, keys and portals.
  void take_hit(game::Handle obstacle, const Vector3& normal, const char* effect);
  void collect_key(char letter);
  void open_portal();
  void abort_all_proximity_fx();
  void fade_out_flow_fx(float duration);

  // Scoring's services.
  void play_voice(const char* name, float level);
  void score_event(const char* title, int32_t value);
  void start_proximity_fx(uint32_t probe, const Vector3& position);
  void set_proximity_level(uint32_t probe, float level);
  void end_proximity_fx(uint32_t probe);
  void abort_proximity_fx(uint32_t probe);

  // The HUD's message and key-word animations.
  void show_message(const char* title, const char* subtitle, float r, float g, float b, float a);
  void start_key_collect_fx(char letter);
  void start_key_shake();

  // "{world} mm:ss'tt  text" on the mission's channel; at most 127 characters of text.
  void log_line(const char* format, ...);

  bool has_flag(uint8_t f) const { return (_flags & f) != 0; }
  bool falling() const { return has_flag(MissionHitfall) || has_flag(MissionOutfall); }
  // The player's world position and placement (the origin while no ship flies).
  Vector3 player_position() const;
  Matrix4 player_xform() const;
  float built_length() const;
  float look_ahead() const { return LookAhead; }

  // --- members, in order ---
  App* _app = nullptr;
  cam::Camera _camera;
  cam::FreeLook* _free_look = nullptr;
  FlyCamera _fly_camera;
  dbg::Dashboard* _dashboard = nullptr;
  game::Handle _player = NoHandle;
  game::Handle _player_ctrl = NoHandle;
  game::Handle _player_shadow = NoHandle;
  struct EngineSound {
    game::Handle part = NoHandle;
    FloatTween volume, pitch;
    float stop_countdown = 0.0f;
    bool stopping = false;
    float dive_time = 0.0f;
    bool playing = false;
  };
  EngineSound _engine_main, _engine_down, _engine_turn;
  ProximityFx _proximity_fx[4];
  uint32_t _obstacle_group = 0, _world_group = 0;
  bool _hud_visible = true;
  bool _god_mode = false;
  bool _show_profiler_stats = false, _show_render_stats = false, _show_engine_stats = false,
       _show_game_stats = false, _show_tonemap_curve = false;
  uint8_t _flags = 0;
  bool _tutorial_shown = false;
  // The card paused the flight itself (not opened over the pause page): closing it resumes.
  bool _tutorial_paused = false;
  bool _player_destroyed = false;
  bool _fall_requested = false;
  uint32_t _zone_index = 0;
  uint32_t _zone_number = 1;
  float _fall_time = 0.0f;
  FixedString<59> _level_name;
  uint32_t _lighting_index = 0;
  float _course_length = 0.0f;
  bool _limit_warning_on = false;
  float _limit_warning_level = 0.0f;
  float _limit_warning_countdown = 0.0f;
  FloatTween _steer_horz, _steer_vert;
  float _time = 0.0f;
  float _total_distance = 0.0f;
  bool _mission_paused = false;
  MissionScore _score;
  int32_t _results[4] = {0, 0, 0, 0}; // xp before, level before, xp after, level after
  bool _settings_open = false;
  Blinker _fuel_blinker, _course_end_blinker;
  viz3::Scene* _scene = nullptr;
  viz3::StaticMesh* _sky_mesh = nullptr;
  viz3::StaticMesh* _flow_fx_mesh = nullptr;
  FloatTween _flow_fx_intensity;
  float _flow_fx_speed = 1.0f;
  float _flow_fx_scroll = 0.0f;
  bool _flow_fx_pending = false;
  FloatTween _hit_tween;
  float _render_time = 0.0f;

  // Level start: the shadow targets, the air particles, the level's dress.
  rhi::Handle _player_shadow_rt = rhi::InvalidHandle;
  rhi::Handle _player_shadow_ds = rhi::InvalidHandle;
  // The ship's skeletal meshes, drawn as its silhouette into the shadow target (found each frame: a
  // part binds its mesh when its resources arrive).
  static constexpr uint32_t MaxShipNodes = 8;
  Node3D* _ship_nodes[MaxShipNodes] = {};
  uint32_t _ship_node_count = 0;
  Node3D* _air_fx = nullptr;
  FixedName _air_fx_class{"Air.Default"};
  Vector3 _flow_fx_scale{5.0f, 5.0f, 5.0f};
  float _flow_fx_offset = 1.0f;
  game_level::Sky _sky;
  game_level::Texcoord _flow_texcoord;
  game::Handle _jet_l = NoHandle, _jet_r = NoHandle;

  // Contacts: the portal and the pickups of the current level.
  uint32_t _portal_count = 0;
  game::Handle _portal = NoHandle;
  float _portal_z = 1000000.0f;
  bool _no_pickup = true;
  uint32_t _segment_counter = 0;
  ZoneColors _zone_dress;
  // The package of the world being flown (loaded by the level start, unloaded at a world change).
  FixedString<64> _world_package;

  // HUD: fonts, the centre message, the key word and its animations.
  uint32_t _hud_font = 0, _notify_font = 0, _bold_font = 0;
  FloatTween _hud_bank;
  FixedString<27> _key_word;
  char _key_letter = 0;
  FloatTween _key_tween, _key_tween2;
  Wobble _key_wobble;
  uint8_t _message_shown = 0; // bit 0
  FadeEnvelope _message_env;
  float _message_clock = 0.0f;
  FixedString<27> _message_title, _message_subtitle;
  float _message_color[4] = {0.0f, 0.0f, 0.0f, 1.0f};

  // Scene drawing (the pipeline's client); made in init when the application has a pipeline.
  MissionRender* _render = nullptr;

  // --- the HUD and the pause, settings and results pages (qw_App_Mission_Ui.cpp) ---
  // Builds the page of the moment every frame, also while the time line is frozen by the pause.
  class PauseMenu final : public Updatable {
  public:
    explicit PauseMenu(App_Mission* m) : _mission(m) { set_enabled(true), set_update_when_frozen(true); }
    void update(float elapsed_ms) override;

  private:
    App_Mission* _mission;
  };
  MissionHud _hud;
  PauseMenu _pause_menu{this};
  // The page the dispatch shows, so the 2-D layer draws only a frame that is current.
  enum class Page : uint8_t { None, Pause, Settings, Results };
  Page _page = Page::None;
  // The UI sounds of the pages (the application's when null).
  GameUI::Listener* _ui_listener = nullptr;

  void init_ui();
  void release_ui();
  void update_pause_menu(float dt);
  Page page_to_show() const;
  MissionMenu::Results results_view() const;
  void carry_out(MissionMenu::Choice choice);
  void fill_hud_view(HudView& v);
  void draw_hud(Render2D& r);
  void draw_menus(Render2D& r, float opacity);
  void draw_tutorial(Render2D& r);
  // The 2-D layer's callbacks of the frame's view point at this mission.
  void set_ui_hooks(MissionView& v);
  // What the frame's drawing reads of the mission (the callbacks included).
  void fill_view(MissionView& v);
  void collect_ship_nodes();
  // The level's air particles go back to the particle manager.
  void drop_air_fx();

  // The sky dome and the flow-fx streaks: made at init from the common package's meshes (absent
  // meshes leave them out), dressed by each level, kept round the camera and the ship.
  static SkyColors sky_colors(const game_level::Sky& sky, const qw_Lighting& lighting);
  void make_sky_and_flow();
  void release_sky_and_flow();
  void dress_sky(const char* image, const SkyColors& c);
  void dress_flow(const char* image, const float dark[4], const float lite[4], float scale_x, float scale_y);
  void place_flow_fx();
  // Abort or give up: the main menu, or the program's end under the developer's bypass.
  void leave_to_menu();

  // --- keys, pad buttons and the developer dashboard (qw_App_Mission_Keys.cpp) ---
  static constexpr uint32_t SkinCount = 5;
  // The skins 'V' cycles through: "base", "red", "green", "blue", "orange".
  static const char* skin_name(uint32_t index);
  uint32_t _skin_index = 0;
  // The dashboard holds the flight (player control paused, time line frozen) while it is up.
  bool _dashboard_hold = false;
  // Tab switches between the flight camera and the free-look camera.
  bool _free_look_on = false;

  void on_action(uint32_t instance, uint32_t key) override;
  void on_toggle(uint32_t instance, uint32_t key, uint32_t on) override;
  void toggle_invert_y();
  void init_dashboard();
  void release_dashboard();
  void set_dashboard_active(bool on);
  // Holds or frees the flight after the dashboard came up or went away (also by its own back key).
  void sync_dashboard_hold();
  bool dev_keys_locked() const;
  // True when the key is a developer key (it then does nothing else).
  bool dev_key_down(uint32_t key);
  void play_key_down(uint32_t key);
  void score_cheat(int32_t base);
  // The first letter of the key word not yet collected is picked up (a wrong one when `wrong`).
  void key_word_cheat(bool wrong);
  // The ship is destroyed the normal way: its health part takes 100 damage, then the hit-fall.
  void destroy_player();
  void reload_and_restart();

  // The ship has its flight part ("ctrl"): fuel, steering and the falls go through it.
  bool _has_ctrl = false;
  // The flight's limits the level start gave the part (x min, x max, y min, y max), for the HUD.
  float _limits[4] = {-1000.0f, 1000.0f, -1000.0f, 1000.0f};

  // The smoke test's iterations, counted across restarts.
  static int32_t smoke_iterations;
  // What the mission asked for, for the report and the tests: portal openings, voice lines.
  uint32_t _portal_openings = 0, _voice_count = 0;
  const char* _last_voice = "";
  // The value the last mission end submitted to the board of its mode (-1: none, as in Zen).
  int32_t _submitted = -1;

private:
  void update_engine_sounds(float dt);
  // With a 0.3-s fade, and forgets them.
  void stop_engine_sounds();
  // The ship's particle parts burn with its speed.
  void set_jet_intensity();
  // The shadow decal under the ship: nearer the nose and fainter the higher the ship flies.
  void place_player_shadow();
  void update_flow_fx(float dt);
  void update_hud_animations(float dt);
  void setup_engine_sounds();
  // The ship's skeletal meshes leave the scene's shadow pass.
  void drop_ship_shadow_casting();
  void setup_abilities();
  void apply_zone_colors(uint32_t color);
  void make_shadow_targets();
  void use_world_package(const char* name);
  void spawn_air_fx();
  void impact_trophies();
  void release_proximity_fx();
  void set_music_level(float level, float duration);
  // The flight camera behind the ship's node, at the parameter file's set-up.
  void attach_fly_camera();

  bool _listening = false;
};

} // namespace qw
