/*
 * Runs the menu as a stage: update() steps the background's envelope and calls the function on top
 * of the screen stack between GameUI's begin and end of frame, and draw() records the result into
 * back-buffer layers. Screens change the stack from inside their own call, so resets of GameUI are
 * put off until the frame has ended. The how-to-play flag overrides the stack: while it is set no
 * screen runs and a key or button only ends it. The character view is an entity made on demand by
 * the draw and dropped on entry, on leaving and when the character changes. The change log is one
 * text block cut up in place, with its entries pointing into it.
 */
#include "App/Game/qw_App_MainMenu.h"

#include <cstdio>
#include <cstring>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_RankTables.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_RenderPipeline.h"
#include "App/Game/qw_BackBufferLayer.h"
#include "App/Game/qw_GuiTheme.h"
#include "App/Game/qw_MainMenuScreens.h"
#include "Core/core_Core.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/io_Stream.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/input_Gamepad.h"
#include "Driver/input_InputSystem.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "Core/core_Hash.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Render2D/gui_GuiInput.h"
#include "audio/a_MusicPlayer.h"
#include "Engine/Render2D/rhi_Render2D.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace qw {

namespace {
constexpr const char* MainMenuChannel = "MainMenu";
}

// With the default times the total is 8.2 s: alpha is 1 from the first step, since fade_in is 0,
// and falls after 7 s. At 7.6 s it is 1 - 0.6 / 1.2 = 0.5. The time may overshoot the total by
// part of a step, and after that calls change nothing and return false.
bool App_MainMenu::Envelope::advance(float dt)
{
  const float t_total = total();
  if (time > t_total - 1e-6f) return false;
  time += dt;
  if (time < fade_in) alpha = fade_in > 0.0f ? time / fade_in : 1.0f;
  else if (time < fade_in + hold) alpha = 1.0f;
  else if (time < fade_in + hold + fade_out) alpha = 1.0f - (time - fade_in - hold) / fade_out;
  else alpha = 0.0f;
  return true;
}

App_MainMenu::App_MainMenu(App* app) : _app(app), _screens(&mem::tmp_mem()), _log(&mem::tmp_mem()) {}

// The change log's text is owned here and comes from the temporary heap, so it has to go back to
// that same heap.
App_MainMenu::~App_MainMenu()
{
  destroy_character_view();
  if (_log_text) mem::tmp_mem().free(_log_text);
}

bool App_MainMenu::debug_ui_enabled() const { return (game_flags() & FlagDebugUi) != 0; }

bool App_MainMenu::dynamic_lighting_off() const { return (game_flags() & FlagDynamicLighting) == 0; }

void App_MainMenu::toggle_dynamic_lighting()
{
  // The bit is flipped first, because dynamic_lighting_off() reads it back to tell the pipeline
  // the new state.
  game_flags() ^= FlagDynamicLighting;
  if (_app) _app->render_pipeline().set_dynamic_lighting(!dynamic_lighting_off());
}

bool App_MainMenu::resolve_image(rhi::TextureImage& image, const char* name) { return resolve_built_image(image, name); }

void App_MainMenu::initialize()
{
  // An index of -1 is how enter() recognises the first visit, and -1 in the recent list matches no
  // real background.
  _bg_index = -1;
  for (int32_t& r : _recent) r = -1;
  resolve_image(_background, "bg.01");
  resolve_image(_overlay, "ui.bg");
  _menu_camera.set_position(Vector3{0.0f, 2.0f, 5.0f});
  _menu_camera.look_at(Vector3{0.0f, 1.0f, 0.0f});
  _char_camera.set_horz_fov(45.0f);
  // This placing lasts only until the first update that isn't frozen, which moves the camera up to
  // height 0.5.
  _char_camera.set_position(Vector3{-2.0f, -2.0f, -10.0f});
  _char_camera.look_at(Vector3{-2.0f, -2.0f, 0.0f});
}

void App_MainMenu::enter()
{
  ++_entries;
  _point_icon_looked_up = false;
  // A negative index means that no character is chosen, so there is no rank list to ask for.
  if (cur_char_index() >= 0) cur_global_rank().request_ranks(20);
  GameUI::reset();
  _screens.clear();
  push_screen(CurProfile_Settings().need_language_select ? &MainMenu::language : &MainMenu::title);
  // Only the how-to bit is cleared. The cheat-menu bit survives, so a menu enabled once stays
  // enabled on later entries.
  _flags &= uint8_t(~FlagHowTo);
  if (_app && !_app->dev().no_music && _app->has_music_player()) {
    _app->music_player().play(FixedName("menu"));
    _app->set_music_level(1.0f, 0.3f);
  }
  // The first time the second background, later one by chance.
  if (_bg_index < 0) {
    _bg_index = 1;
  } else {
    _random.seed(Core::instance().frame_counter() * 0xDEADBABEu);
    _bg_index = _random.rand(BackgroundCount);
  }
  char name[16];
  // Indices count from 0 and image names from 1: the first visit's index 1 gives "bg.02".
  std::snprintf(name, sizeof name, "bg.%02i", _bg_index + 1);
  resolve_image(_background, name);
  // Starting the envelope anew and dropping the loaded mark abandons a cross-fade that was cut off
  // when the menu was last left.
  _envelope = Envelope{};
  _next_loaded = false;
  destroy_character_view();
  Log::note(MainMenuChannel, "entered\n");
}

void App_MainMenu::leave()
{
  _screens.clear();
  destroy_character_view();
  Log::note(MainMenuChannel, "left\n");
}

// Draws up to 100 times for an index that isn't among the last four picks, then takes whatever
// came last, so the loop ends even when the draws keep repeating. _bg_index names the new picture
// at once, while _background goes on holding the old one until update() swaps them.
void App_MainMenu::pick_next_background()
{
  int32_t index = _bg_index;
  for (int tries = 0; tries < 100; ++tries) {
    index = _random.rand(BackgroundCount);
    bool recent = false;
    for (int32_t r : _recent) recent = recent || r == index;
    if (!recent) break;
  }
  _bg_index = index;
  // The oldest pick drops out at the front: after 5 and then 9 the list is -1, -1, 5, 9.
  for (int i = 0; i < 3; ++i) _recent[i] = _recent[i + 1];
  _recent[3] = index;
  std::snprintf(_next_name, sizeof _next_name, "bg.%02i", index + 1);
  resolve_image(_next_background, _next_name);
  _next_loaded = true;
}

// The envelope drives the cross-fade in two steps. Once alpha falls below 1 the next background is
// picked and loaded, and record_backdrop() lays it over the old one. Once the time has passed the
// total, the next one becomes the background and the envelope starts again. A frozen frame returns
// before all of this, so the fade, the page and the turning figure stand still together.
void App_MainMenu::update(int32_t elapsed_ms)
{
  const float dt = float(elapsed_ms) * 0.001f;
  _frozen = pad_holds_select_and_start();
  if (_frozen) return;
  if (_app) _app->update_button_glyphs();
  _envelope.advance(dt);
  if (_next_loaded && _envelope.time > _envelope.total()) {
    resolve_image(_background, _next_name);
    _next_background.clear();
    // The new envelope holds alpha 0 until its first advance. The else below keeps that 0 from
    // starting another pick in this same frame, and record_backdrop() reads alpha only while a
    // next image is loaded.
    _envelope = Envelope{};
    _next_loaded = false;
  } else if (!_next_loaded && BackgroundCount > 1 && _envelope.alpha < 1.0f) {
    pick_next_background();
  }
  if (!(_flags & FlagHowTo) && _screens.count()) {
    // The entry is copied, not referenced, because the screen's function may push or pop screens
    // and so change the array under it.
    const Screen top = _screens[_screens.count() - 1];
    GameUI::begin_frame();
    top.fn(*this, top.arg);
    GameUI::end_frame(dt, _listener ? _listener : _app ? &_app->ui_sound() : nullptr);
    // enter_screen() asks for the reset while the page is still being described, so it has to wait
    // until end_frame() is through.
    if (_reset_after_frame) {
      _reset_after_frame = false;
      GameUI::reset();
    }
  }
  _char_camera.set_position(Vector3{-2.0f, 0.5f, -10.0f});
  _char_camera.look_at(Vector3{-2.0f, 0.5f, 0.0f});
  if (_char_view != game::InvalidHandle && game::Entity::is_valid(_char_view)) {
    // A slow turn, a full one in about sixteen seconds.
    constexpr float TurnRate = 0.4f, FullTurn = 6.2831853f;
    _char_view_angle += TurnRate * dt;
    if (_char_view_angle >= FullTurn) _char_view_angle -= FullTurn;
    game::Entity::set_xform(_char_view, Matrix4::rotation_y(_char_view_angle));
  }
}

// Takes one of three ways: the how-to display alone, the whole 2-D pass in one layer, or backdrop,
// character and front in three layers. A layer without a packet list ends the drawing for this
// frame.
void App_MainMenu::draw()
{
  int w = 640, h = 480;
  Core::instance().window_size(1, &w, &h);
  Render2D& r = Render2D::instance();
  // The how-to-play display is the whole 2-D pass while it is shown.
  if ((_flags & FlagHowTo) && _app) {
    BackBufferLayer layer("main-menu");
    if (layer.list() == rhi::InvalidHandle) return;
    r.begin();
    _app->draw_howto(r);
    r.end(layer.list(), 0, 0, 0, 0);
    return;
  }
  if (!shows_character_view()) {
    BackBufferLayer layer("main-menu");
    if (layer.list() == rhi::InvalidHandle) return;
    r.begin();
    record_background(r, float(w), float(h), 1.0f);
    r.end(layer.list(), 0, 0, 0, 0);
    return;
  }
  // The character stands between the dimmed backdrop and the page: drawn before the whole 2-D pass, the
  // opaque background would cover it.
  {
    // The enclosing block ends this layer's life before draw_character_view() opens its own on
    // top.
    BackBufferLayer back("main-menu-backdrop");
    if (back.list() == rhi::InvalidHandle) return;
    r.begin();
    record_backdrop(r, float(w), float(h));
    r.end(back.list(), 0, 0, 0, 0);
  }
  draw_character_view();
  BackBufferLayer front("main-menu", false);
  if (front.list() == rhi::InvalidHandle) return;
  r.begin();
  record_front(r, float(w), float(h), 1.0f);
  r.end(front.list(), 0, 0, 0, 0);
}

void App_MainMenu::record_background(Render2D& r, float width, float height, float ui_opacity)
{
  record_backdrop(r, width, height);
  record_front(r, width, height, ui_opacity);
}

// The numbers 200 down to 197 order the images from back to front; the title band uses 1 and so
// lies in front of them.
void App_MainMenu::record_backdrop(Render2D& r, float width, float height)
{
  if (_background.frame_count())
    r.draw_image_fitted(&_background.frame(0), 0, 0, width, height, 200, 1, 1, 1, 1, Opaque, FitFill);
  // The old picture stays opaque beneath, so only the new one needs blending: at envelope alpha
  // 0.5 it is drawn at 0.5 and each contributes half.
  if (_next_loaded && _next_background.frame_count())
    r.draw_image_fitted(&_next_background.frame(0), 0, 0, width, height, 199, 1, 1, 1, 1.0f - _envelope.alpha, Alpha,
                        FitFill);
  if (shows_character_view()) r.draw_rect(0, 0, width, height, 198, pack_color_2d(0, 0, 0, 0.5f), true, Alpha);
  if (_overlay.frame_count()) r.draw_image_fitted(&_overlay.frame(0), 0, 0, width, height, 197, 1, 1, 1, 1, Alpha, FitFill);
}

void App_MainMenu::record_front(Render2D& r, float width, float height, float ui_opacity)
{
  // The band covers 13% to 26.5% of the height: in a 1000 pixel window it starts at 130 and is 135
  // tall.
  r.draw_rect(0, 0.13f * height, width, 0.135f * height, 1,
              pack_color_2d(117 / 255.0f, 162 / 255.0f, 209 / 255.0f, 0.25f), true, Alpha);
  if (_app) _app->render_ui(ui_opacity);
  record_player_panel(r, width, height);
}

} // namespace qw

namespace qw {

namespace {
constexpr uint32_t VkShift = 0x10, VkControl = 0x11, VkAlt = 0x12, VkF1 = 0x70, VkF3 = 0x72, VkD = 0x44;

bool held(uint32_t vk, uint8_t modifier)
{
  // The modifier mask and the key table are both asked, and either one is enough.
  const GuiState& s = GuiInput::instance().state();
  return (s.modifiers & modifier) || s.key[vk];
}
} // namespace

bool App_MainMenu::pad_holds_select_and_start()
{
  // Read from the pad itself: the GUI's copy of a release waits for the next GUI frame, which a frozen
  // menu never runs, so it would stay frozen.
  InputSystem& in = InputSystem::instance();
  const Gamepad* pad = in.initialized() ? in.raw_gamepad(0) : nullptr;
  return pad && pad->is_down(Gamepad::vb_PS_Select) && pad->is_down(Gamepad::vb_PS_Start);
}

void App_MainMenu::push_screen(ScreenFn fn, int32_t arg)
{
  const Screen s{fn, arg};
  _screens.add(1, &s);
}

void App_MainMenu::pop_screen()
{
  if (_screens.count()) _screens.remove(_screens.count() - 1);
}

// On an empty stack the pop does nothing, so this then amounts to a plain push.
void App_MainMenu::replace_screen(ScreenFn fn, int32_t arg)
{
  pop_screen();
  push_screen(fn, arg);
}

// Pairs with leave_screen(), which takes back the selection pushed here. A screen opened with
// push_screen() alone has stored none, so leaving it this way would unbalance the selections.
void App_MainMenu::enter_screen(ScreenFn fn, int32_t arg)
{
  GameUI::push_selection();
  push_screen(fn, arg);
  _reset_after_frame = true;
}

void App_MainMenu::leave_screen()
{
  GameUI::pop_selection();
  play_sound(MainMenu::SoundBack);
  // Leaving the change log: its builds count as seen.
  if (top_screen().fn == &MainMenu::change_log && save_data().last_build_seen < int32_t(BuildNumber)) {
    save_data().last_build_seen = int32_t(BuildNumber);
    SaveData_Save();
  }
  pop_screen();
}

void App_MainMenu::play_sound(uint32_t tag)
{
  GameUI::Listener* l = _listener ? _listener : _app ? &_app->ui_sound() : nullptr;
  if (l) l->activated(tag);
}

// With the stack empty there is no page to return to, which is why end_howto() pushes the title
// screen itself.
void App_MainMenu::show_howto()
{
  _flags |= FlagHowTo;
  _screens.clear();
}

void App_MainMenu::end_howto()
{
  clear_needs_tutorial();
  _flags &= uint8_t(~FlagHowTo);
  GameUI::reset();
  _screens.clear();
  push_screen(&MainMenu::title);
  GameUI::pop_selection();
}

// While the how-to display is up, any key closes it and does nothing else. Otherwise a chord is
// needed: the developer lock blocks F1 and D but not F3.
void App_MainMenu::on_key_event_1(uint32_t vk)
{
  if (_flags & FlagHowTo) {
    end_howto();
    return;
  }
  // Ctrl + Alt as asked; Ctrl + Shift as well, since a Linux desktop keeps Ctrl + Alt + F1 and F3 for
  // itself (console switches) and the program never sees them.
  if (!held(VkControl, GuiState::ModCtrl)) return;
  if (!held(VkAlt, GuiState::ModAlt) && !held(VkShift, GuiState::ModShift)) return;
  const bool locked = _app && _app->dev_locked();
  if (vk == VkF3) {
    game_flags() |= FlagDebugUi;
    Log::printf("dbg UI enabled\n");
  } else if (vk == VkF1 && !locked) {
    _flags |= FlagCheatMenu;
    Log::printf("cheat-menu enabled\n");
  } else if (vk == VkD && !locked && _app) {
    // The level is set before the switch, so it is in place when the mission stage takes over.
    _app->set_level_to_start(_app->dev().default_level.c_str());
    _app->switch_to(StageMission);
  }
}

void App_MainMenu::on_gamepad_event_1(uint32_t, uint32_t)
{
  if (_flags & FlagHowTo) end_howto();
}

void App_MainMenu::character_changed()
{
  // The character view is rebuilt from the current character when it is next drawn.
  destroy_character_view();
  if (cur_char_index() >= 0) refresh_character_rank(uint32_t(cur_char_index()));
}

bool App_MainMenu::shows_character_view() const
{
  const Screen top = top_screen();
  return top.fn == &MainMenu::dress_up && top.arg == 0 && !(_flags & FlagHowTo);
}

// Returns the living view or builds a new one. An empty or unknown entity type leaves the handle
// invalid, and the next draw simply tries again. A new figure gets its sounds removed, its control
// part paused, its dress-up motion if one is named, and the chosen skins.
game::Handle App_MainMenu::ensure_character_view()
{
  if (_char_view != game::InvalidHandle && game::Entity::is_valid(_char_view)) return _char_view;
  _char_view = game::InvalidHandle;
  const char* type = cur_char_entity_type();
  if (!type || !type[0] || !game::Entity::has_prototype(type)) return _char_view;
  game::Entity::spawn(&_char_view, FixedName(type), Matrix4());
  if (_char_view == game::InvalidHandle) return _char_view;
  // A figure on a page: no engine hum, no flight.
  game::Entity::remove_parts_of_class(_char_view, FixedName("Sound3D"));
  game::Handle part = game::InvalidHandle;
  if (game::Entity::find_part(&part, _char_view, FixedName("ctrl")) != game::InvalidHandle)
    EntityPart::PlayerCtrl::set_paused(part, 1);
  const FixedName& motion = cur_char().dressup_motion;
  part = game::InvalidHandle;
  if (motion.c_str()[0] && game::Entity::find_part(&part, _char_view, FixedName("motion.primary")) != game::InvalidHandle)
    game::EntityPart::KeyframedMotion::set_motion(part, motion, 0.0f);
  _char_view_angle = 0.0f;
  apply_character_skins();
  return _char_view;
}

void App_MainMenu::destroy_character_view()
{
  // The entity may already be gone by another path, so it is destroyed only if still valid; the
  // handle is cleared either way.
  if (_char_view != game::InvalidHandle && game::Entity::is_valid(_char_view)) game::Entity::destroy(_char_view);
  _char_view = game::InvalidHandle;
}

void App_MainMenu::apply_character_skins()
{
  // Without any characters there is no current one to read, so the count is tested before
  // cur_char() is called.
  if (_char_view == game::InvalidHandle || !game::Entity::is_valid(_char_view) || !char_count()) return;
  const auto& parts = cur_char().visual_skin.part;
  for (uint32_t i = 0; i < parts.count(); ++i) {
    game::Handle mesh = game::InvalidHandle;
    game::Entity::find_part(&mesh, _char_view, parts[i].entity_part);
    // A skin part that the entity lacks, or that isn't a skeletal mesh, is passed over and the
    // remaining parts still get theirs.
    if (mesh == game::InvalidHandle || game::handle_type(mesh) != game::otSkeletalMesh) continue;
    const char* skin = skin_variant_mesh_skin(parts[i].uid);
    if (skin && skin[0]) game::EntityPart::SkeletalMesh::set_skin(mesh, skin);
  }
}

void App_MainMenu::set_character_view_globals()
{
  // The world's view values first (the projection and the per-view hooks), then the menu's own lights.
  VisualWorld3D::instance()->setup_view(&_char_camera, true);
  viz3::Material::set_global_prop(FixedName("View"), _char_camera.get_view().m);
  const Vector3& dir = _char_camera.dir();
  const float eye_dir[4] = {dir.x, dir.y, dir.z, 0.0f};
  viz3::Material::set_global_prop(FixedName("Eye_Dir"), eye_dir);
  const Vector3 key = Vector3{0.6f, -1.0f, 0.2f}.normalized(), fill = Vector3{0.2f, 0.0f, 1.0f}.normalized();
  // Each light takes four floats, a direction and then its strength: 0.7 for the key and 0.25 for
  // the fill. The key's 0.7 is repeated in key_colour below, so change the two together.
  const float light[8] = {key.x, key.y, key.z, 0.7f, fill.x, fill.y, fill.z, 0.25f};
  const float ambient[4] = {0.15f, 0.15f, 0.15f, 0.15f};
  viz3::Material::set_global_prop(FixedName("Light"), light);
  viz3::Material::set_global_prop(FixedName("Ambient"), ambient);
  // The forward pass lights by one direction: the key light and the ambient.
  const float key_dir[4] = {key.x, key.y, key.z, 0.0f}, key_colour[4] = {0.7f, 0.7f, 0.7f, 1.0f};
  viz3::Material::set_global_prop(FixedName("DominantLightDir"), key_dir);
  viz3::Material::set_global_prop(FixedName("DominantLightColor"), key_colour);
  viz3::Material::set_global_prop(FixedName("AmbientColor"), ambient);
}

void App_MainMenu::draw_character_view()
{
  const game::Handle view = ensure_character_view();
  if (view == game::InvalidHandle) return;
  // Over the backdrop, with a depth of its own.
  BackBufferLayer layer("main-menu-character", false, true);
  if (layer.list() == rhi::InvalidHandle) return;
  set_character_view_globals();
  const uint32_t pass = calc_hash("default");
  for (uint32_t i = 0; i < game::Entity::part_count(view); ++i) {
    game::Handle part = game::InvalidHandle;
    game::Entity::part_at(&part, view, i);
    if (part == game::InvalidHandle || game::handle_type(part) != game::otSkeletalMesh) continue;
    game::EntityPart::SkeletalMesh::prepare_render(part);
    const game::PassPackets p = game::EntityPart::SkeletalMesh::get_pass_packets(part, pass);
    if (p.count) rhi::submit_packets(layer.list(), p.first, p.count);
  }
}

void App_MainMenu::start_mission()
{
  if (_app) _app->switch_to(StageMission);
}

// Works in place and copies no text, so the buffer must outlive the entries and must have room for
// a byte at text[size]. For "x", "build#12", "One" on three lines it yields one entry, build 12
// with the line "One"; "x" is skipped because no entry was open yet.
uint32_t App_MainMenu::parse_change_log(char* text, uint32_t size, Array<ChangeLogEntry>& out)
{
  out.clear();
  text[size] = '\0';
  uint32_t dropped = 0;
  ChangeLogEntry* cur = nullptr;
  uint32_t i = 0;
  while (i < size) {
    // One line: up to CR LF or LF, ended in place by a NUL; a lone CR (or a NUL byte) becomes a space.
    char* line = text + i;
    uint32_t end = i;
    while (end < size && text[end] != '\n' && !(text[end] == '\r' && end + 1 < size && text[end + 1] == '\n')) {
      if (text[end] == '\r' || text[end] == '\0') text[end] = ' ';
      ++end;
    }
    const uint32_t len = end - i;
    // The next start is worked out before the NUL is written, since it depends on whether
    // text[end] is a CR (skip two bytes) or an LF (skip one).
    i = end >= size ? size : text[end] == '\r' ? end + 2 : end + 1;
    text[end] = '\0';
    const char* mark = std::strstr(line, "build#");
    if (mark) {
      uint32_t build = 0;
      // The marker may stand anywhere in the line, and digits are read up to the first other
      // character: "build#207" runs through 2, 20 and 207. Without digits the build is 0.
      for (const char* d = mark + 6; *d >= '0' && *d <= '9'; ++d) build = build * 10u + uint32_t(*d - '0');
      ChangeLogEntry e;
      e.build = build;
      out.add(1, &e);
      // Taken afresh after each add, because a growing array may move its elements and leave an
      // older pointer dangling.
      cur = &out[out.count() - 1];
      continue;
    }
    if (!cur) continue;
    // The text's own last line end leaves nothing behind it.
    if (end >= size && len == 0) continue;
    if (cur->line_count >= ChangeLogLines) {
      ++dropped;
      continue;
    }
    // Blank lines inside an entry are kept as empty strings and count towards its 16.
    cur->line[cur->line_count++] = line;
  }
  return dropped;
}

void App_MainMenu::load_change_log()
{
  // Set before anything is opened, so a missing file is looked for once and not at each call of
  // change_log().
  _log_loaded = true;
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotArchive);
  const char* name = "text/changelog.txt";
  io::InStream* in = fs && fs->exists(name) ? fs->open_read(name) : nullptr;
  if (!in) return;
  const uint32_t size = in->size();
  char* text = static_cast<char*>(mem::tmp_mem().alloc(size + 1));
  // Only the bytes really read are passed on, so a short read yields a shorter log and not stale
  // memory.
  const uint32_t got = text ? in->read(size, text) : 0;
  fs->close(in);
  if (text) use_change_log_text(text, got);
}

void App_MainMenu::use_change_log_text(char* text, uint32_t size)
{
  // Ownership of text passes to the menu. It must be a new block, never the one held already,
  // which is freed here. The old entries point into freed memory until parse_change_log() clears
  // them below.
  if (_log_text) mem::tmp_mem().free(_log_text);
  _log_text = text;
  _log_size = size;
  _log_loaded = true;
  _log_index = 0;
  const uint32_t dropped = parse_change_log(_log_text, _log_size, _log);
  if (dropped)
    Log::warning(MainMenuChannel, "change log: %u lines past the %u of an entry left out\n", dropped, ChangeLogLines);
}

const Array<App_MainMenu::ChangeLogEntry>& App_MainMenu::change_log()
{
  if (!_log_loaded) load_change_log();
  return _log;
}

} // namespace qw
