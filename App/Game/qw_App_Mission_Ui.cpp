// The mission's 2-D layer and its pages: the HUD's view of the flight, the page dispatch of the pause
// menu (pause, settings, results), the choices made on the pages, and the callbacks the frame's 2-D
// pass calls.
#include <cstring>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/vexil_EntityPart_HUD.h"
#include "App/Entities/vexil_Game.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_BackBufferLayer.h"
#include "App/Game/qw_GuiColors.h"
#include "App/Game/qw_App_Mission.h"
#include "App/Game/qw_App_Mission_Render.h"
#include "Core/core_Core.h"
#include "Core/mem_Allocator.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Engine/Render2D/gui_GameUI.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "Engine/Render2D/dbg_DrawEx.h"

#include <cstdio>

namespace qw {

namespace {

// The mission whose frame is being drawn: the 2-D pass's callbacks carry no context of their own.
App_Mission* ui_drawing_mission = nullptr;

// The guard covers the time after release_ui, which clears the pointer when it is the released
// mission's; a hook kept from an older view then draws nothing.
void ui_hook_hud(Render2D& r)
{
  if (ui_drawing_mission) ui_drawing_mission->draw_hud(r);
}
void ui_hook_menus(Render2D& r, float opacity)
{
  if (ui_drawing_mission) ui_drawing_mission->draw_menus(r, opacity);
}
void ui_hook_tutorial(Render2D& r)
{
  if (ui_drawing_mission) ui_drawing_mission->draw_tutorial(r);
}
// Needs no mission: the labels come from a static walk over the HUD parts, so the camera is the
// one thing it depends on.
void ui_hook_hud_labels(cam::Camera* camera, Render2D& r)
{
  if (camera) vexil::EntityPart::HUD::draw_all(*camera, r);
}
void ui_hook_build_label(Render2D&)
{
  if (ui_drawing_mission && ui_drawing_mission->_app) ui_drawing_mission->_app->draw_build_text();
}
// Only z counts here: x and y are part of the callback's signature and are ignored.
float ui_course_height_at(float, float, float z) { return vexil::Game::instance().get_track_height(z); }

// The game-stats panel's tile text lives until the next frame's view is filled.
char ui_current_tile[27] = "";

// Copies the counters of the running game into the panel's struct. built_length is not set here;
// fill_view adds it afterwards, because it comes from the mission.
void ui_course_stats(CourseStats& c)
{
  const vexil::Game& game = vexil::Game::instance();
  c.tile_count = game.tile_count();
  c.tile_instance_count = game.placed_count();
  c.section_count = game.section_count();
  const int32_t cur = game.current_section();
  c.section_values[0] = game.laid_length();
  // The current section's index may be negative or past the end; the signed test comes first so
  // that a negative index is not cast to a huge unsigned one. Either case reports length 0.
  c.section_values[1] = cur >= 0 && uint32_t(cur) < game.section_count()
                            ? const_cast<vexil::Game&>(game).section(uint32_t(cur)).length
                            : 0.0f;
  if (game.placed_count()) {
    // The newest placed tile is the last in the list, and the count was tested first because count
    // - 1 would wrap at zero. Serial 7 with prefab "bend" gives "{007} bend".
    const vexil::Game::PlacedTile& last = game.placed(game.placed_count() - 1);
    char text[96];
    std::snprintf(text, sizeof text, "{%03u} %s", last.tile_serial, last.tile ? last.tile->prefab.c_str() : "");
    // strncpy writes no terminator when the text fills its 26 characters, hence the explicit zero
    // in the 27th; longer names are cut.
    std::strncpy(ui_current_tile, text, sizeof ui_current_tile - 1);
    ui_current_tile[sizeof ui_current_tile - 1] = 0;
  }
  c.current_tile = ui_current_tile;
}

} // namespace

// Without an application there is no pipeline to refer to, so the renderer is left null, and draw
// makes it later if one is there.
void App_Mission::init_ui()
{
  _hud.init();
  _page = Page::None;
  if (_app && !_render) _render = mem::tmp_mem().make<MissionRender>(_app->render_pipeline());
  init_dashboard();
}

// Undoes init_ui and lets go of the pointer, so that a mission leaving in mid-flight does not keep
// it held.
void App_Mission::release_ui()
{
  if (_app) _app->hold_pointer(false);
  _hud.release();
  release_dashboard();
  // Tested against this, so that a mission going away does not clear the entry of another that has
  // registered since.
  if (ui_drawing_mission == this) ui_drawing_mission = nullptr;
  // Goes back to the allocator it was made from. The null below matters: draw takes it as the sign
  // to make a new renderer.
  if (_render) mem::tmp_mem().destroy(_render);
  _render = nullptr;
}

// Gathers one frame's state for the renderer. Much of it is borrowed: camera, ship nodes, fonts
// and texts point into the mission or into static buffers, so the view is good for the frame it
// was filled for and is filled again by the next draw.
void App_Mission::fill_view(MissionView& v)
{
  const int32_t mode = get_game_mode();
  v.camera = &_camera;
  v.has_player = _has_ctrl;
  v.player_position = player_position();
  // Without a player control the handle is not asked, and the three ratios keep the view's default
  // of 0.
  if (_has_ctrl) {
    v.horz_angle_ratio = EntityPart::PlayerCtrl::get_horz_angle_ratio(_player_ctrl);
    v.vert_angle_ratio = EntityPart::PlayerCtrl::get_vert_angle_ratio(_player_ctrl);
    v.speed_ratio = EntityPart::PlayerCtrl::get_speed_ratio(_player_ctrl);
  }
  v.render_time = _render_time, v.time = _time;
  v.lighting_index = _lighting_index;
  v.hud_visible = _hud_visible, v.tutorial_shown = _tutorial_shown, v.mission_running = has_flag(MissionRunning);
  v.mission_hitfall = has_flag(MissionHitfall), v.mission_outfall = has_flag(MissionOutfall);
  v.mission_paused = _mission_paused, v.fall_time = _fall_time;
  v.show_render_stats = _show_render_stats, v.show_game_stats = _show_game_stats;
  v.show_tonemap_curve = _show_tonemap_curve;
  if (_app) v.hide_watermark = _app->dev().hide_watermark, v.hide_ui_hud = _app->dev().hide_ui_hud;
  v.zone_mode = mode == ModeZone, v.zone_number = _zone_number;
  {
    // The watermark in the player's language: the world's and the mode's texts, expanded when drawn.
    static char world_text[72];
    // Static because the view keeps only the pointer after this function returns. Names over 71
    // characters are cut, and no chosen world gives an empty text.
    std::snprintf(world_text, sizeof world_text, "%s",
                  cur_world_index() >= 0 ? ui_data_text(cur_world().display_name.c_str()) : "");
    static const char* const mode_texts[] = {"$MENU__ARCADE", "$MENU__CHALLENGE", "$MENU__ZEN", "$MENU__ZONE",
                                             "$MENU__DARKFLIGHT"};
    v.world_name = world_text;
    // Modes 0 to 4 index the table, so its order must follow the mode numbers; others fall back to
    // the plain mode name.
    v.game_mode_name = mode >= 0 && mode < 5 ? mode_texts[mode] : game_mode_name(mode);
  }
  v.build_number = get_build_number();
  v.sky_mesh = _sky_mesh;
  v.player_shadow_rt = _player_shadow_rt, v.player_shadow_ds = _player_shadow_ds;
  // Must run before the next line, which copies the node count by value.
  collect_ship_nodes();
  v.ship_nodes = _ship_nodes, v.ship_node_count = _ship_node_count;
  ui_course_stats(v.course);
  v.course.built_length = built_length();
  v.height_at = &ui_course_height_at;
  v.bold_font = _hud.bold_font();
  v.dashboard = _dashboard;
  v.app = _app;
  // Comes with the view rather than once at init, so the hooks reach the mission whose view was
  // filled last.
  set_ui_hooks(v);
}

// Rebuilds the list from nothing each time, so a mesh removed since the last frame is not kept.
// Parts of other types, invalid handles and parts that return no mesh are passed over without
// leaving gaps, and meshes beyond MaxShipNodes are dropped.
void App_Mission::collect_ship_nodes()
{
  _ship_node_count = 0;
  const uint32_t n = _player != NoHandle ? game::Entity::part_count(_player) : 0;
  for (uint32_t i = 0; i < n && _ship_node_count < MaxShipNodes; ++i) {
    game::Handle part = NoHandle;
    game::Entity::part_at(&part, _player, i);
    if (part == NoHandle || game::handle_type(part) != game::otSkeletalMesh) continue;
    if (viz3::SkeletalMesh* mesh = game::query_part<viz3::SkeletalMesh>(part, game::Request::GetSkeletalMesh))
      _ship_nodes[_ship_node_count++] = mesh;
  }
}

// Takes one of two ways to the screen. With an initialized pipeline the renderer does the whole
// frame and calls back through the view's hooks; otherwise the 2-D layer and the developer overlay
// are recorded here into a list of their own.
void App_Mission::draw()
{
  if (!_app) return;
  if (!_render) {
    _render = mem::tmp_mem().make<MissionRender>(_app->render_pipeline());
    _render->init();
    _render->_ends_frame = false; // the application's draw ends the frame
  }
  MissionView v;
  fill_view(v);
  if (_app->render_pipeline().initialized()) {
    // The pipeline's frame through the mission's camera (course, ship, sky), then the 2-D layer.
    _render->render(v);
    return;
  }
  // Without the pipeline (a stage driven alone) the 2-D layer goes over a cleared back buffer.
  BackBufferLayer layer("mission-2d");
  // With no list there is nothing to record into; returning here is enough, since the layer's
  // destructor copes with that state too.
  if (layer.list() == rhi::InvalidHandle) return;
  Render2D& r = Render2D::instance();
  r.begin();
  _render->record_layer_2d(r, v);
  // The 2-D batch is ended before the overlay, because both go into the same list and the later
  // one lands on top.
  r.end(layer.list(), 0, 0, 0, 0);
  // The developer overlay on top: the dashboard, its panels and whatever else was drawn with the debug layer.
  _render->draw_developer_overlay(v);
  if (rhi::DbgDraw::inited()) rhi::DbgDraw::render(layer.list(), _camera.get_view(), _camera.reversed_projection());
}

// Milliseconds to seconds: 16 ms becomes a dt of 0.016.
void App_Mission::PauseMenu::update(float elapsed_ms) { _mission->update_pause_menu(0.001f * elapsed_ms); }

// Derives the page from the flags alone and changes nothing, so it can be asked at any time;
// draw_menus relies on that to detect a page gone stale. Running is tested before ended, and a
// shown tutorial suppresses the pause pages. Zen mode has no results page.
App_Mission::Page App_Mission::page_to_show() const
{
  if (has_flag(MissionRunning)) {
    if (!_mission_paused || _tutorial_shown) return Page::None;
    return _settings_open ? Page::Settings : Page::Pause;
  }
  if (has_flag(MissionEnded) && get_game_mode() != ModeZen) return Page::Results;
  return Page::None;
}

MissionMenu::Results App_Mission::results_view() const
{
  MissionMenu::Results r;
  r.mode = get_game_mode();
  r.points = _score._points;
  r.chain = int32_t(_score._chain);
  r.zone_number = _zone_number;
  r.total_distance = _total_distance;
  r.completed = has_flag(MissionCompleted);
  // The four stored results lie in the order experience, level before the mission, then
  // experience, level after it.
  r.xp_before = _results[0], r.level_before = _results[1], r.xp_after = _results[2], r.level_after = _results[3];
  r.xp_to_next = cur_profile().experience_tnl;
  // With no experience left to define a next level the bar's fraction is set to 0 instead of being
  // asked for.
  r.level_fraction = r.xp_to_next > 0 ? cur_level_progress() : 0.0f;
  r.upgrade_points = cur_upgrade_points();
  return r;
}

// Runs the menu for one tick: picks the page from the flags, describes it to GameUI and carries
// out what was chosen on it. Drawing comes later through draw_menus, which compares its page with
// the one stored here.
void App_Mission::update_pause_menu(float dt)
{
  sync_dashboard_hold();
  // The fall clock runs on after the mission has ended, as the menus fade in by it: at 0.6 s of
  // the 1.2 s smoothstep they are at half opacity.
  if (!has_flag(MissionRunning) && has_flag(MissionEnded) && falling()) _fall_time += dt;
  _page = page_to_show();
  // The pointer is held in flight and let go as soon as a page is up, so that the page can be used
  // with it.
  if (_app) _app->hold_pointer(_page == Page::None && has_flag(MissionRunning));
  // A listener set on the mission wins over the application's sounds; with neither, the pages get
  // null.
  GameUI::Listener* sounds = _ui_listener ? _ui_listener : _app ? &_app->ui_sound() : nullptr;
  MissionMenu::Choice choice = MissionMenu::Choice::None;
  switch (_page) {
  case Page::Pause: choice = MissionMenu::pause_page(dt, sounds); break;
  case Page::Settings: choice = MissionMenu::settings_page(dt, sounds, _app); break;
  case Page::Results: choice = MissionMenu::results_page(dt, sounds, results_view()); break;
  case Page::None: break;
  }
  if (choice != MissionMenu::Choice::None) carry_out(choice);
}

// When the developer settings bypass the main menu there is no menu to go back to, so the
// application quits instead.
void App_Mission::leave_to_menu()
{
  GameUI::reset();
  if (!_app) return;
  if (_app->dev().bypass_menu) _app->quit();
  else _app->switch_to(StageMainMenu);
}

// Applies one choice to the mission. Choices that can come from the paused state lift the pause
// first, so that the restart or the stop does not begin on a paused mission.
void App_Mission::carry_out(MissionMenu::Choice choice)
{
  using MissionMenu::Choice;
  switch (choice) {
  case Choice::Resume:
    if (_mission_paused) resume();
    GameUI::reset();
    break;
  case Choice::Restart:
    if (_mission_paused) resume();
    restart_level(false);
    break;
  case Choice::Settings:
    // The selection is pushed before the reset, so that what gets saved is the pause page's item;
    // Back returns to it.
    GameUI::push_selection();
    GameUI::reset();
    _settings_open = true;
    break;
  case Choice::Back: _settings_open = false; break; // the page restored the selection and played "back"
  case Choice::Abort:
    if (_mission_paused) resume();
    // The level is stopped and the mission ended as aborted before the stage is switched, while
    // the mission is still the current stage.
    stop_level();
    end_mission(EndAborted);
    GameUI::reset();
    if (_app) _app->switch_to(StageMainMenu);
    break;
  case Choice::GiveUp: leave_to_menu(); break;
  case Choice::Retry:
    GameUI::reset();
    restart_level(false);
    break;
  case Choice::Quit:
    GameUI::reset();
    if (_app) _app->switch_to(StageMainMenu);
    break;
  case Choice::Next: {
    GameUI::reset();
    // The order matters: the old level stops first, then the world advances, then the tiles of the
    // old course go, and the path is read last so that it is the new world's.
    stop_level();
    next_world();
    vexil::Game::instance().release_tiles();
    FixedString<256> next;
    next.set(cur_level_path(_zone_index));
    start_level(next.c_str(), true, true);
    break;
  }
  case Choice::None: break;
  }
  // The choice may have changed the flags, so the page is asked again. After a resume this gives
  // Page::None, and draw_menus leaves the old page undrawn.
  _page = page_to_show();
}

// Gathers what the HUD needs from the mission, the player control, the score and the profile.
// draw_hud calls it for each HUD drawing, so nothing here needs to last longer than that call.
void App_Mission::fill_hud_view(HudView& v)
{
  // Default settings stand in when there is no application, so the fields below can be read
  // without a test for each.
  const DevSettings none;
  const DevSettings& dev = _app ? _app->dev() : none;
  v.mode = get_game_mode();
  v.has_player_ctrl = _has_ctrl;
  v.has_player = _has_ctrl || (_player != NoHandle && game::Entity::is_valid(_player));
  v.hud_visible = _hud_visible;
  v.hide_ui_hud = dev.hide_ui_hud, v.hide_ui_pickup = dev.hide_ui_pickup, v.force_hud = dev.force_hud;

  int w = 640, h = 480;
  Core::instance().window_size(1, &w, &h);
  const Vector3 p = player_position();
  // Starts at the middle of the window, 320, 240 for the fallback size of 640 x 480, before the
  // ship's position is projected into it.
  Vector2 screen{0.5f * float(w), 0.5f * float(h)};
  _camera.project(p, w, h, &screen);
  v.ship_x = screen.x, v.ship_y = screen.y;
  v.player_x = p.x, v.player_y = p.y;
  v.limit_min_x = _limits[0], v.limit_max_x = _limits[1], v.limit_max_y = _limits[3];

  v.steer_h = _steer_horz.value, v.steer_v = _steer_vert.value;
  if (_has_ctrl) {
    v.fuel = int32_t(EntityPart::PlayerCtrl::get_fuel(_player_ctrl));
    v.max_fuel = int32_t(EntityPart::PlayerCtrl::get_max_fuel(_player_ctrl));
  }
  v.fuel_blink = _fuel_blinker.active;
  v.fuel_blink_time = _fuel_blinker.lit_time, v.fuel_blink_duration = _fuel_blinker.lit_duration;
  v.built_length = built_length(), v.course_length = _course_length;
  v.course_end_blink = _course_end_blinker.active;
  v.course_end_time = _course_end_blinker.lit_time, v.course_end_duration = _course_end_blinker.lit_duration;

  // The level start stores the key word in the mission; the HUD keeps its own copy for its letters.
  if (std::strcmp(_hud.key_word(), _key_word.c_str()) != 0) _hud.set_key_word(_key_word.c_str());
  v.key_word_complete = KeyWord::is_complete();
  v.key_collected = 0;
  // One bit per key, so at most 32 keys fit the mask: keys 0 and 2 collected give binary 101, or
  // 5.
  for (uint32_t j = 0; j < 32 && j < KeyWord::key_count(); ++j)
    if (KeyWord::is_collected(j)) v.key_collected |= 1u << j;

  v.points = _score._points;
  v.multiplier = _score._multiplier;
  v.score_multiplier = _score.multiplier();
  {
    // The points are also scaled by the speed class: the HUD shows the product, what a pick-up really pays.
    const auto& classes = ParamDB.gameplay.speed_class;
    const int32_t ci = cur_speed_class();
    // A speed class outside the table counts as 1. A score multiplier of 2 in a class worth 1.5
    // shows as 3.
    const float k = ci >= 0 && uint32_t(ci) < classes.count() ? classes[uint32_t(ci)].score_multiplier : 1.0f;
    v.score_factor = float(v.score_multiplier) * k;
  }
  v.chain = int32_t(_score._chain);
  v.chain_time = _score._chain_time;
  v.zone_index = _zone_index, v.zone_number = _zone_number;
  if (cur_world_index() >= 0) cur_world_score_color(v.score_color);
  v.t_ms = Core::instance().total_elapsed_ms();
  v.opacity = CurProfile_Settings().video.hud_opacity;
  v.message_font = _app ? _app->hud_font() : 0;
}

// The view goes both ways: fill_hud_view writes the inputs, and the HUD's draw leaves the warning
// state and the ship's screen position in it. The copies below must therefore follow the draw.
void App_Mission::draw_hud(Render2D& r)
{
  HudView v;
  fill_hud_view(v);
  _hud.draw(r, v);
  // The warning sound follows what the HUD showed; the post-effect masks the ship where it was drawn.
  _limit_warning_on = v.limit_warning_on;
  _limit_warning_level = v.limit_warning_level;
  if (_render) _render->_ship_screen_pos = Vector2{v.ship_screen_x, v.ship_screen_y};
}

void App_Mission::draw_menus(Render2D& r, float opacity)
{
  (void)r;
  // GameUI keeps its last frame; only a page described this frame may be drawn.
  if (_page == Page::None || page_to_show() != _page) return;
  if (_app) _app->render_ui(opacity);
}

void App_Mission::draw_tutorial(Render2D& r)
{
  if (_app) _app->draw_howto(r);
}

// The hooks are plain function pointers without a context argument, so the mission registers
// itself here; this has to happen before the renderer calls one of them.
void App_Mission::set_ui_hooks(MissionView& v)
{
  ui_drawing_mission = this;
  v.draw_hud = &ui_hook_hud;
  v.draw_menus = &ui_hook_menus;
  v.draw_tutorial = &ui_hook_tutorial;
  v.draw_hud_labels = &ui_hook_hud_labels;
  v.draw_build_label = &ui_hook_build_label;
}

} // namespace qw
