// The level start: the player entity and its parts, the shadow targets, the player's tuning and
// abilities, the level record handed to the course builder, the zone colours, the placement at the
// course start, the air particles, the mission armed, the music and the activity report.
#include <cmath>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_Level.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/vexil_Game.h"
#include "App/Game/discord_Presence.h"
#include "App/Game/qw_App.h"
#include "App/Game/qw_App_Mission.h"
#include "App/Game/qw_EntityPart_Decal.h"
#include "App/Game/qw_GuiColors.h"
#include "App/Game/qw_RenderPipeline.h"
#include "Core/core_Core.h"
#include "Core/core_Hash.h"
#include "Core/core_Updatable.h"
#include "Core/io_FileSystem.h"
#include "resources/rc_ResourceCache.h"
#include "Engine/Logic3D/l3d_MarkerSet.h"
#include <cstring>
#include "Core/dbg_Log.h"
#include "Effect/ps_Manager.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "visual3d/cam_FreeLook.h"
#include "audio/a_MusicPlayer.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureImage.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "Effect/ps_System.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPresetDesc.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_VisualWorld3D.h"
#include <cstdio>

namespace qw {

namespace {

constexpr uint32_t FormatShadowDepth = 81;
using PC = EntityPart::PlayerCtrl;

uint32_t color_byte(float v)
{
  v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
  return uint32_t(v * 255.0f);
}

uint32_t pack_color_bytes(const Color& c)
{
  return color_byte(c.r()) | color_byte(c.g()) << 8 | color_byte(c.b()) << 16 | color_byte(c.a()) << 24;
}

// The archive first (the game's data), then the disk (a path of the developer's).
bool read_level_record(qw_Level& rec, const char* path)
{
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotArchive);
  if (fs && path[0] && fs->exists(path)) {
    io::InStream* in = fs->open_read(path);
    const bool ok = in && rec.load_stream(*in);
    if (in) fs->close(in);
    if (ok) return true;
  }
  return rec.load_file(path);
}

// The course builder asserts on a prefab whose marker sets are not loaded (the world's package is
// missing): such a level is not started, with a note, and the ship flies over nothing.
bool level_resources_loaded(const qw_Level& rec)
{
  Array<Resource*> sets(&mem::tmp_mem());
  ResourceCache::instance().enum_class(l3d::MarkerSet::class_name(), &sets);
  for (uint32_t i = 0; i < rec.env_prefab.count(); ++i) {
    const char* names = rec.env_prefab[i].marker_set.c_str();
    char one[64];
    uint32_t n = 0;
    for (const char* c = names;; ++c) {
      if (*c && *c != ',' && *c != ';' && *c != ' ') {
        if (n + 1 < sizeof one) one[n++] = *c;
        continue;
      }
      one[n] = 0;
      if (n) {
        bool found = false;
        const uint32_t h = HString(one).hash();
        for (uint32_t k = 0; k < sets.count() && !found; ++k) found = sets[k]->name().hash() == h;
        if (!found) {
          Log::note("App_Mission", "marker set \"%s\" is not loaded: no course for this level\n", one);
          return false;
        }
      }
      n = 0;
      if (!*c) break;
    }
  }
  return true;
}

} // namespace

uint32_t App_Mission::shadow_target_side(uint32_t window_height)
{
  const uint32_t want = window_height / 3;
  uint32_t s = 1;
  while (s < want) s <<= 1;
  return s;
}

ZoneColors App_Mission::zone_colors(uint32_t packed)
{
  float c[4];
  unpack_color(packed, c);
  const Color base(c[0], c[1], c[2], c[3]);
  ZoneColors z;
  z.dark = ui_color_adjust(base, 0.0f, 0.7f, 0.2f);
  z.lite = base;
  z.dirt = ui_color_adjust(base, 0.0f, 0.5f, 0.8f);
  z.glow = Color(ui_clamp(c[0] * 0.06f), ui_clamp(c[1] * 0.06f), ui_clamp(c[2] * 0.06f), ui_clamp(c[3] * 0.06f));
  z.fog_near = pack_color_bytes(ui_color_adjust(base, -30.0f, 0.5f, 0.13f));
  z.fog_far = pack_color_bytes(ui_color_adjust(base, 30.0f, 0.5f, 0.13f));
  return z;
}

void App_Mission::dress_towers(const ZoneColors& z)
{
  // Every tower preset derives from this one, so writing it recolours the whole course.
  viz3::MaterialPreset* p = viz3::Material::find_preset(FixedName("tower"), FixedName("greeble.base"));
  if (!p) return;
  const struct {
    const char* prop;
    const Color& color;
  } colors[] = {{"Horz_ColorDark", z.dark}, {"Horz_ColorLite", z.lite}, {"Vert_ColorDark", z.dark},
                {"Vert_ColorLite", z.lite}, {"Dirt_ColorDark", z.dirt}, {"Dirt_ColorLite", z.dirt},
                {"GlowColor", z.glow}};
  for (const auto& c : colors) {
    const float v[4] = {c.color.r(), c.color.g(), c.color.b(), c.color.a()};
    p->set_prop(FixedName(c.prop), v);
  }
  // The walls keep their shading block, the one the preset's own parameters gave it: a fixed index
  // (25) named whichever block happened to load 25th, here an empty one that shaded them black.
}

void App_Mission::apply_zone_colors(uint32_t packed)
{
  const ZoneColors z = zone_colors(packed);
  dress_towers(z);
  auto& lights = ParamDB.visual.lighting;
  if (lights.count() > 6) {
    lights[6].param.fog.near_plane.color = z.fog_near;
    lights[6].param.fog.far_plane.color = z.fog_far;
  }
  _zone_dress = z;
  _lighting_index = 6;
}

namespace {

constexpr const char* SkyMeshName = "sky-dome";
constexpr const char* FlowMeshName = "flow-fx";

void mission_preset_color(v3_MaterialPreset& d, const char* uid, const float* c, uint32_t n)
{
  v3_PresetProperty* p = d.property.push();
  if (!p) return;
  p->uid.assign(uid);
  char text[96];
  if (n == 2) snprintf(text, sizeof text, "%g, %g", double(c[0]), double(c[1]));
  else snprintf(text, sizeof text, "%g, %g, %g, %g", double(c[0]), double(c[1]), double(c[2]), double(c[3]));
  p->value.set(text);
}

void mission_preset_texture(v3_MaterialPreset& d, const char* sampler, const char* image, bool clamp_vert)
{
  v3_PresetTexture* t = d.texture.push();
  if (!t) return;
  t->sampler_uid.assign(sampler);
  t->resource_uid.set(image);
  if (clamp_vert) t->addr_mode_vert.set_value(1); // the poles stop the image rather than repeat it
}

// A StaticMesh node showing the common package's mesh of that name; null when it is not loaded.
viz3::StaticMesh* mission_mesh(const char* name)
{
  if (!viz3::StaticMeshResource::find(name)) {
    Log::note("App_Mission", "no mesh \"%s\" loaded: the mission flies without it\n", name);
    return nullptr;
  }
  viz3::StaticMesh* m = mem::std_mem().make<viz3::StaticMesh>();
  if (m && !m->set_mesh(name)) mem::std_mem().destroy(m), m = nullptr;
  return m;
}

// The level's image when it is loaded, else the default one (a preset without its texture cannot draw);
// null when neither is.
const char* mission_image(const char* image, const char* fallback)
{
  if (image && *image && viz3::Material::acquire_texture(image)) return image;
  Log::warning("App_Mission", "image \"%s\" is not loaded: \"%s\" shows instead\n", image ? image : "", fallback);
  return viz3::Material::acquire_texture(fallback) ? fallback : nullptr;
}

void mission_scale_rgb(float c[4], float b)
{
  for (int k = 0; k < 3; ++k) c[k] *= b;
}

} // namespace

SkyColors App_Mission::sky_colors(const game_level::Sky& sky, const qw_Lighting& lighting)
{
  const float b = lighting.shading.sky_brightness;
  float far[4], bg[4];
  unpack_color(lighting.fog.far_plane.color, far);
  unpack_color(sky.background.color, bg);
  SkyColors c;
  for (int k = 0; k < 4; ++k) c.base_dark[k] = far[k];
  const Color lite = ui_color_mix(Color(far[0], far[1], far[2], far[3]), Color(bg[0], bg[1], bg[2], bg[3]),
                                  sky.background.color_intensity);
  c.base_lite[0] = lite.r(), c.base_lite[1] = lite.g(), c.base_lite[2] = lite.b(), c.base_lite[3] = lite.a();
  unpack_color(sky.object1.color, c.object1);
  unpack_color(sky.object2.color, c.object2);
  mission_scale_rgb(c.object1, sky.object1.color_intensity);
  mission_scale_rgb(c.object2, sky.object2.color_intensity);
  mission_scale_rgb(c.base_dark, b);
  mission_scale_rgb(c.base_lite, b);
  mission_scale_rgb(c.object1, b);
  mission_scale_rgb(c.object2, b);
  return c;
}

void App_Mission::make_sky_and_flow()
{
  if (!_scene) _scene = VisualWorld3D::instance()->create_scene("mission");
  if (!_sky_mesh) _sky_mesh = mission_mesh(SkyMeshName);
  if (!_flow_fx_mesh) _flow_fx_mesh = mission_mesh(FlowMeshName);
  // Until a level dresses them: a plain sky from black to white, faint grey streaks.
  const SkyColors plain = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
  dress_sky("sky-default", plain);
  const float dark[4] = {0, 0, 0, 0}, lite[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  dress_flow("fx-2", dark, lite, 4.0f, 2.5f);
}

void App_Mission::release_sky_and_flow()
{
  if (_scene) {
    _scene->clear();
    VisualWorld3D::instance()->destroy_scene(_scene);
    _scene = nullptr;
  }
  for (viz3::StaticMesh** m : {&_sky_mesh, &_flow_fx_mesh})
    if (*m) {
      (*m)->release();
      mem::std_mem().destroy(*m);
      *m = nullptr;
    }
}

void App_Mission::dress_sky(const char* image, const SkyColors& c)
{
  if (!_sky_mesh || !(image = mission_image(image, "sky-default"))) return;
  v3_MaterialPreset d;
  d.uid.assign("sky");
  d.material_uid.assign("Sky");
  d.base_uid.assign("SkyDefault");
  mission_preset_color(d, "Color_BaseDark", c.base_dark, 4);
  mission_preset_color(d, "Color_BaseLite", c.base_lite, 4);
  mission_preset_color(d, "Color_Object1", c.object1, 4);
  mission_preset_color(d, "Color_Object2", c.object2, 4);
  mission_preset_texture(d, "Sky", image, true);
  // Behind everything: it writes no depth.
  d.options.depth_write_enabled = 0;
  _sky_mesh->set_presets(&d, 1);
}

void App_Mission::dress_flow(const char* image, const float dark[4], const float lite[4], float scale_x, float scale_y)
{
  if (!_flow_fx_mesh || !(image = mission_image(image, "fx-2"))) return;
  v3_MaterialPreset d;
  d.uid.assign("flow-fx");
  d.material_uid.assign("flow");
  mission_preset_color(d, "Color_Dark", dark, 4);
  mission_preset_color(d, "Color_Lite", lite, 4);
  const float scale[2] = {scale_x, scale_y};
  mission_preset_color(d, "TexcoordScale", scale, 2);
  mission_preset_texture(d, "Image", image, false);
  // Seen from inside the tube and out, over the scene.
  d.options.depth_write_enabled = 0;
  d.options.culling_disabled = 1;
  _flow_fx_mesh->set_presets(&d, 1);
}

void App_Mission::make_shadow_targets()
{
  if (_player_shadow_rt != rhi::InvalidHandle || !_app) return;
  int w = 0, h = 0;
  Core::instance().window_size(1, &w, &h);
  const uint32_t s = shadow_target_side(uint32_t(h > 0 ? h : 0));
  rhi::TextureDesc d;
  d.width = d.height = s;
  d.flags = rhi::tfRenderTarget;
  d.format = rhi::tfA8R8G8B8;
  d.name = "shadow.color";
  _player_shadow_rt = rhi::create_texture(d);
  TASSERT_MSG(_player_shadow_rt != rhi::InvalidHandle, "_player_shadow_rt != rhi::InvalidHandle");
  d.format = FormatShadowDepth;
  d.name = "shadow.depth";
  _player_shadow_ds = rhi::create_texture(d);
  TASSERT_MSG(_player_shadow_ds != rhi::InvalidHandle, "_player_shadow_ds != rhi::InvalidHandle");
}

void App_Mission::drop_ship_shadow_casting()
{
  // The ship's shadow is its own decal: casting into the scene's shadow map as well would darken the
  // ground twice.
  const uint32_t shadow = calc_hash("shadow");
  const uint32_t n = game::Entity::part_count(_player);
  for (uint32_t i = 0; i < n; ++i) {
    game::Handle part = NoHandle;
    game::Entity::part_at(&part, _player, i);
    if (part != NoHandle && game::handle_type(part) == game::otSkeletalMesh)
      game::EntityPart::SkeletalMesh::remove_pass(part, shadow);
  }
}

void App_Mission::setup_engine_sounds()
{
  EngineSound* sounds[3] = {&_engine_main, &_engine_down, &_engine_turn};
  const char* names[3] = {"engine-main", "engine-down", "engine-turn"};
  for (uint32_t i = 0; i < 3; ++i) {
    EngineSound& s = *sounds[i];
    s = EngineSound{};
    s.part = find_sound_part(_player, names[i]);
    s.pitch.duration = s.pitch.elapsed = s.volume.duration = s.volume.elapsed = 0.01f;
    s.pitch.value = s.pitch.from = s.pitch.to = 1.0f;
    const float v = i == 0 ? 1.0f : 0.0f;
    s.volume.value = s.volume.from = s.volume.to = v;
  }
}

void App_Mission::setup_abilities()
{
  if (!_has_ctrl) return;
  const FixedName battery("battery"), agility("agility"), dodge("dodge"), brake("brake");
  PC::set_max_fuel(_player_ctrl, (ability_param(battery) + 1.0f) * 500.0f);
  if (ability_level(agility) > 0) PC::set_agility(_player_ctrl, ability_param(agility));
  // The first dodge level moves sideways, the second also up and down.
  const int32_t dodge_level = ability_level(dodge);
  PC::set_dodge_allowed(_player_ctrl, dodge_level >= 1 ? 1 : 0, dodge_level > 1 ? 1 : 0);
  PC::set_brake_allowed(_player_ctrl, ability_level(brake) > 0 ? 1 : 0);
}

void App_Mission::drop_air_fx()
{
  if (!_air_fx) return;
  viz3::ParticleSystem* old = static_cast<viz3::ParticleSystem*>(_air_fx);
  if (_scene) _scene->remove(old);
  // Finished at once: its motes go with the level, and a finished system is one the particle manager
  // takes back into its pool. Left dying but switched off, it would hold its particles for good.
  old->set_dying();
  old->kill_particles();
  old->update_ms(0.0f);
  _air_fx = nullptr;
}

void App_Mission::spawn_air_fx()
{
  drop_air_fx();
  ps::Manager* manager = ps::Manager::instance();
  // Without the effect kinds registered there is no air to show.
  if (!manager || !manager->find_class(AirClassHash)) return;
  const uint32_t subclass = get_game_mode() == ModeDarkFlight ? AirDarkHash : _air_fx_class.hash();
  Matrix4 m = Matrix4::rotation_x(1.5707964f);
  const Vector3 p = player_position();
  m.set_translation(Vector3{p.x, p.y, p.z + 100.0f});
  viz3::ParticleSystem* air = manager->spawn(AirClassHash, subclass, m);
  if (!air) return;
  air->set_active(true, 86400000u);
  air->set_intensity(1.0f);
  air->clear_dying();
  for (int i = 0; i < 15; ++i) air->update_ms(100.0f);
  _air_fx = air;
  if (_scene) _scene->add(air);
}

void App_Mission::use_world_package(const char* name)
{
  if (!name) name = "";
  if (!strcmp(name, _world_package.c_str())) return;
  ResourceCache& cache = ResourceCache::instance();
  // The course's tiles and every entity hold the old package's resources: they go first, and the old
  // package only after them (presets and skinned instances do not follow an unload).
  vexil::Game::instance().clear();
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  if (name[0] && !cache.is_package_loaded(name)) {
    if (cache.load_package(name)) Log::note("App_Mission", "world package \"%s\" loaded\n", name);
    else Log::error("App_Mission", "world package \"%s\" did not load\n", name);
  }
  if (_world_package.c_str()[0] && cache.is_package_loaded(_world_package.c_str())) cache.unload_package(_world_package.c_str());
  _world_package.set(name);
}

void App_Mission::attach_fly_camera()
{
  _fly_camera._camera = &_camera;
  _fly_camera.release_targets();
  if (Node3D* node = _player != NoHandle ? game::Entity::get_node(_player) : nullptr) _fly_camera.set_target(node);
  _fly_camera.set_state(ParamDB.base_camera);
  // Reset: the next step snaps behind the ship instead of swinging in from the old place.
  _fly_camera.set_active(true);
  _fly_camera._active = 1;
  _fly_camera.set_enabled(true);
  mission_step("camera target");
}

void App_Mission::start_level(const char* level, bool load, bool reset)
{
  if (!level) level = "";
  Log::note("App_Mission", "starting \"%s\"\n", level);
  vexil::Game& game = vexil::Game::instance();

  // 2-3: the previous player and every entity go; the per-level state clears.
  if (_player != NoHandle || _has_ctrl) {
    _fly_camera.release_targets();
    _fly_camera._active = 0;
    _fly_camera.set_enabled(false);
  }
  // A world change destroys every entity on its way: it comes before the new player is spawned, or
  // the mission would hold the handles of a ship that is gone.
  if (load) use_world_package(cur_world_index() >= 0 ? cur_world().package.c_str() : "");
  for (ProximityFx& p : _proximity_fx) p.clear_flags(), p.entity = p.sound = p.particles = NoHandle;
  game::Entity::destroy_all();
  _player = _player_ctrl = _player_shadow = _jet_l = _jet_r = NoHandle;
  _engine_main.part = _engine_down.part = NoHandle;
  _score.clear_probes();
  _portal = NoHandle, _portal_z = 1000000.0f, _portal_count = 0;
  _segment_counter = 0;

  // 4: the player entity of the current character and its parts.
  _player = spawn_known(cur_char_entity_type(), Matrix4());
  if (_player != NoHandle) {
    game::Entity::find_part(&_player_ctrl, _player, FixedName("ctrl"));
    game::Entity::find_part(&_player_shadow, _player, FixedName("shadow"));
    game::Entity::find_part(&_jet_l, _player, FixedName("jet-l"));
    game::Entity::find_part(&_jet_r, _player, FixedName("jet-r"));
    drop_ship_shadow_casting();
  }
  _has_ctrl = _player_ctrl != NoHandle;

  // 5-7: the shadow decal shows the silhouette target the frame draws the ship into.
  make_shadow_targets();
  // Only a decal takes the target (a ship whose "shadow" is of another class keeps it), as each frame's
  // placing of the shadow asks.
  if (_player_shadow != NoHandle && game::handle_type(_player_shadow) == EntityPart::Decal::ObjectType &&
      _player_shadow_rt != rhi::InvalidHandle) {
    rhi::TextureImage silhouette;
    silhouette.assign(_player_shadow_rt, 0.0f, 0.0f, 1.0f, 1.0f, false);
    EntityPart::Decal::set_image(_player_shadow, silhouette);
    EntityPart::Decal::set_direction(_player_shadow, 0.0f, -1.0f, 0.0f);
  }
  setup_engine_sounds();

  // 8-9: the player control's tuning.
  const param::World& wl = ParamDB.gameplay.world;
  const auto& classes = ParamDB.gameplay.speed_class;
  const int32_t sc = cur_speed_class();
  float speed = -1.0f;
  if (sc >= 0 && uint32_t(sc) < classes.count()) speed = classes[uint32_t(sc)].speed;
  if (_has_ctrl) PC::set_limits(_player_ctrl, wl.min_x, wl.max_x, wl.min_y, wl.max_y);
  setup_abilities();
  // The new ship takes the player's control options and skins.
  if (_app) _app->apply_settings();
  mission_step("display settings");
  const bool zone = get_game_mode() == ModeZone;
  if (zone) {
    game.release_tiles();
    const auto& segs = ParamDB.gameplay.zone.segment;
    TASSERT_MSG(_zone_index < segs.count(), "i<_size");
    if (_zone_index < segs.count()) {
      if (classes.count() > 1) speed = segs[_zone_index].speed_k * classes[1].speed;
      apply_zone_colors(segs[_zone_index].color);
    }
  }
  if (_has_ctrl && speed >= 0.0f) PC::set_speed(_player_ctrl, speed);
  _fly_camera.set_priority(990);

  // 11: the level record, on the world's package (switched above).
  if (load) {
    qw_Level* rec = mem::std_mem().make<qw_Level>();
    if (!read_level_record(*rec, level)) Log::warning("App_Mission", "level \"%s\" not read, its defaults fly\n", level);
    if (rec->section.count() && level_resources_loaded(*rec)) game.start(*rec, LevelSeed);
    else game.clear();
    _level_name.set(level);
    _air_fx_class = rec->air_fx;
    _flow_fx_scale = Vector3{rec->flow.size.x, rec->flow.size.y, rec->flow.size.z};
    _flow_fx_offset = rec->flow.offset;
    _lighting_index = get_game_mode() == ModeDarkFlight ? 7u : uint32_t(rec->lighting_i < 0 ? 0 : rec->lighting_i);
    if (zone) _lighting_index = 6;
    _sky = rec->sky;
    _flow_texcoord = rec->flow.texcoord;
    _flow_fx_speed = rec->flow.texcoord.scroll_speed;
    // 13: the streaks of the level.
    float dark[4], lite[4];
    unpack_color(rec->flow.color_dark, dark);
    unpack_color(rec->flow.color_lite, lite);
    dress_flow(rec->flow.image.c_str(), dark, lite, rec->flow.texcoord.scale_x, rec->flow.texcoord.scale_y);
    if (_app) {
      _app->render_pipeline().set_lighting(_lighting_index);
      _app->render_pipeline().set_irradiance_texture(rec->sky.irradiance.c_str());
      _app->apply_music_style();
    }
    _key_word.set(rec->gameplay.key_word.c_str());
    _course_length = rec->gameplay.distance_limit;
    mem::std_mem().destroy(rec);
  } else if (game.section_count()) {
    game.restart_section();
  }
  // 12: the sky in the level's colours under its lighting (a zone's lighting changes with each segment).
  if ((load || zone) && _lighting_index < ParamDB.visual.lighting.count())
    dress_sky(_sky.background.image.c_str(), sky_colors(_sky, ParamDB.visual.lighting[_lighting_index].param));

  // 14: the flow-fx fades in.
  _flow_fx_intensity = FloatTween{};
  _flow_fx_intensity.set_target(1.0f, 2.5f);
  _render_time = 0.0f;

  // 15: the build state afresh; the behaviours take the level's word and start the level alive, with
  // their counters from zero.
  game.reset_course();
  KeyWord::set(_key_word.c_str());
  mission_step("keyword");
  reset_behaviour_state();
  mission_step("reset behaviour state");

  // 16-22: the course start and the placement.
  if (_has_ctrl) {
    float x0 = wl.min_x, x1 = wl.max_x, y0 = wl.min_y, y1 = wl.max_y;
    if (game.section_count()) game.get_world_limit_x(&x0, &x1), game.get_world_limit_y(&y0, &y1);
    PC::set_limits(_player_ctrl, x0, x1, y0, y1);
    _limits[0] = x0, _limits[1] = x1, _limits[2] = y0, _limits[3] = y1;
    mission_step("world limits");
    _camera.set_position(Vector3{0.0f, 0.0f, 0.0f});
    _fly_camera.update(1.0f);
    if (game.section_count()) {
      const auto& lights = ParamDB.visual.lighting;
      const float far = _lighting_index < lights.count() ? lights[_lighting_index].param.fog.far_plane.distance : look_ahead();
      game.build_next_section(_camera, Matrix4(), far);
      mission_step("first section");
    }
    Vector3 start{0.0f, 0.0f, 0.0f};
    if (game.section_count()) game.get_start_locator(&start, 0);
    game::Entity::set_xform(_player, Matrix4::translation_matrix(start));
    _camera.set_position(start);
    _fly_camera.update(10.0f);
    // The ground under the start (the course's first tile is laid by now).
    if (game.section_count()) game.find_ground(start.x, start.y, start.z, 1.5f);
    mission_step("player at start");
  }
  spawn_air_fx();
  if (_has_ctrl) {
    // A full tank, the flight state; the part takes the ship's place at its first step.
    PC::start(_player_ctrl);
    PC::set_paused(_player_ctrl, 0);
    mission_step("control started");
  }
  attach_fly_camera();
  if (_free_look) {
    if (_free_look_on) _free_look->set_active(false);
    _free_look->_active = 0;
  }
  _free_look_on = false;
  mission_step("free look off");
  if (get_game_mode() == ModeDarkFlight) spawn_attached("PlayerLight", _player);
  if (_player != NoHandle) {
    set_tracked_player(player_xform());
    mission_step("tracked player");
  }
  // Settled behind the ship before the first frame is drawn.
  for (int i = 0; i < CameraSettleSteps; ++i) _fly_camera.update(10.0f);
  mission_step("camera settled");

  // 23-25: warnings, the run, the flags.
  _fuel_blinker.reset();
  _course_end_blinker.reset();
  _limit_warning_countdown = 0.0f;
  if (_app) _app->render_pipeline().set_light_scale(1.0f);
  if (reset) {
    _time = 0.0f;
    _score.reset();
    _total_distance = 0.0f;
  }
  _player_destroyed = _fall_requested = _limit_warning_on = false;
  _no_pickup = true;
  _flags = uint8_t((_flags & 0xC0u) | MissionRunning);
  _message_shown &= uint8_t(~1u);
  _steer_horz = FloatTween{}, _steer_vert = FloatTween{};
  _steer_horz.kind = _steer_vert.kind = FloatTween::Smooth;
  _steer_horz.duration = _steer_vert.duration = _steer_horz.elapsed = _steer_vert.elapsed = 0.08f;
  _hit_tween.value = _hit_tween.from = _hit_tween.to = 1.0f;
  _hit_tween.duration = _hit_tween.elapsed = 0.2f;
  _key_tween.value = _key_tween2.value = 0.0f;
  _key_tween.elapsed = _key_tween.duration, _key_tween2.elapsed = _key_tween2.duration;

  // 26-29: music, presence and the log, frame times.
  if (_app && !_app->dev().no_music) {
    _app->music_player().play(FixedName("main"));
    _app->set_music_level(1.0f, 0.3f);
  }
  // The world's trophy ("w01-complete") is its level's completion: given at the course end, not here.
  char activity[64];
  if (zone) snprintf(activity, sizeof activity, "Segment %02u", unsigned(_zone_number));
  else snprintf(activity, sizeof activity, "%s", cur_world_index() >= 0 ? cur_world().display_name.c_str() : "");
  char state[64];
  snprintf(state, sizeof state, "playing %s mode", game_mode_name(get_game_mode()));
  discord::update_presence(state, activity);
  log_line("level started : \"%s\" | %s", activity, game_mode_name(get_game_mode()));
  if (!_has_ctrl) Log::warning("App_Mission", "the ship \"%s\" has no flight part: nothing flies\n", cur_char_entity_type());
  if (_app) _app->start_frame_recording();
}

} // namespace qw
