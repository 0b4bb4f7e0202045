// The level start on the course kit: the same course on every start, what a restart and a next level
// keep, Dark Flight's preset, the shadow targets' size, the zone colours, the abilities.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_ParamDB.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Entities/vexil_Game.h"
#include "App/Entities/qw_BehaviourState.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Game/qw_App_Mission.h"
#include "audio/a_Sound.h"
#include "App/Game/qw_GuiColors.h"
#include "Core/mem_Allocator.h"
#include "App/Game/qw_EntityPart_Decal.h"
#include "tests/support/support_AllocCount.h"
#include "tests/support/support_LeakCheck.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_Texture3.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_TempDir.h"
#include "tests/App/Game/Mission/qw_MissionShip.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Engine/Game/g_EntityImpl.h"
#include "Effect/ps_Kinds.h"
#include "Effect/ps_Manager.h"
#include "Effect/ps_ParticleMemory.h"
#include "Effect/ps_SystemParam.h"
#include "visual3d/v3_Scene.h"
#include "App/Game/qw_App_Mission_Render.h"
#include "App/Game/qw_RenderPipeline.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/support/support_GpuDevice.h"
#include "Core/da_TagSet.h"
#include "Engine/Physics20/phys_CollisionObject.h"
#include "visual3d/v3_SkeletalMesh.h"

namespace {

using qw::App_Mission;

class MissionStart : public support::PlayCaseTest {
protected:
  void SetUp() override
  {
    PlayCaseTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(before_ship());
    ASSERT_TRUE(ship.load());
    saved_param = ParamDB;
    qw::reset_switches();
    qw::set_game_mode(qw::ModeArcade);
    support::KitPrefab p;
    p.name = "canyon";
    p.depth = 30.0f;
    p.floor_slope = floor_slope;
    p.markers.push_back(support::kit_spot(0.0f, 1.0f, 15.0f, "Gem"));
    kit.add(p);
    // The shader preprocessor library keeps its include-folder strings from a run's options and the
    // wrapper forgets them at the next run: in this binary the kit's first shader build leaves three
    // of them unreachable. The kit's load is not the mission's; its own leaks still fail the case.
    const bool loaded = [&] {
      support::LeakCheckPause pause;
      return kit.load();
    }();
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(support::CourseKit::add_prototypes({"Gem"}));
    level_path = tmp / "level-canyon.tc";
    std::ofstream(level_path) << "qw_Level {\n" << kit.env_prefab_text()
                              << "start_pos { x = 0; y = 5; z = 0 }\n"
                                 "section { length = 1000000 environment { prefab = canyon ; weight = 1 } "
                                 "entity { period = 2 type { id = Gem } } }\n"
                                 "lighting_i = 3\n gameplay { distance_limit = 5000 ; key_word = \"kite\" }\n}\n";
    qw::cur_profile().needs_tutorial = 0;
    mission = std::make_unique<App_Mission>();
    mission->init();
  }
  void TearDown() override
  {
    game::Entity::destroy_all(); // the ship goes before its content
    mission.reset();
    qw::set_game_mode(qw::ModeArcade);
    ParamDB = saved_param;
    a_Sound::clear_all(); // the 2-D sounds played keep their records until cleared
    PlayCaseTest::TearDown();
  }
  struct Built {
    std::vector<uint32_t> serials;
    std::vector<float> begins;
    bool operator==(const Built& o) const { return serials == o.serials && begins == o.begins; }
  };
  Built fly_and_record(int frames)
  {
    for (int i = 0; i < frames; ++i) mission_test::mission_frame(*mission, 16);
    Built b;
    const vexil::Game& g = vexil::Game::instance();
    for (uint32_t i = 0; i < g.placed_count(); ++i) {
      b.serials.push_back(g.placed(i).tile_serial);
      b.begins.push_back(g.placed(i).world_begin.translation().z);
    }
    return b;
  }

  // Part classes and content the ship's prototype needs, before it is read.
  virtual void before_ship() {}

  float floor_slope = 0.0f;
  mission_test::MissionShip ship;
  qw_Param saved_param;
  support::TempDir tmp;
  std::string level_path;
  std::unique_ptr<App_Mission> mission;
};

TEST_F(MissionStart, TwoStartsWithLoadBuildTheSameCourse)
{
  support::CaptureLog log;
  mission->start_level(level_path.c_str(), true, true);
  EXPECT_EQ(mission->_course_length, 5000.0f);
  EXPECT_STREQ(mission->_key_word.c_str(), "kite");
  EXPECT_EQ(mission->_lighting_index, 3u);
  const Built first = fly_and_record(60);
  ASSERT_FALSE(first.serials.empty());
  mission->start_level(level_path.c_str(), true, true);
  const Built second = fly_and_record(60);
  EXPECT_TRUE(first == second);
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
  EXPECT_TRUE(log.contains("level started : "));
}

TEST_F(MissionStart, AWorldChangeKeepsTheShipTheLevelSpawnsAndItFlies)
{
  // The last world's package is left behind on the way: every entity of that world goes with it,
  // and the new level's ship must be spawned after that, not before.
  mission->_world_package.set("QW-Gone");
  support::CaptureLog log;
  mission->start_level(level_path.c_str(), true, true);
  ASSERT_TRUE(game::Entity::is_valid(mission->_player));
  ASSERT_TRUE(mission->_has_ctrl);
  EXPECT_STREQ(mission->_world_package.c_str(), "");
  const float z0 = mission->player_position().z;
  fly_and_record(60);
  EXPECT_GT(mission->player_position().z, z0 + 10.0f); // the flight part flew it
  EXPECT_EQ(log.count(LogLevel::Error), 0u) << log.text();
}

TEST_F(MissionStart, TheNextLevelKeepsScoreAndTimeARestartClearsThem)
{
  mission->start_level(level_path.c_str(), true, true);
  fly_and_record(30);
  mission->_score._points = 1234;
  const float t = mission->_time;
  ASSERT_GT(t, 0.4f);
  mission->start_level(level_path.c_str(), true, false);
  EXPECT_EQ(mission->_score._points, 1234);
  EXPECT_FLOAT_EQ(mission->_time, t);
  mission->restart_level(true);
  EXPECT_EQ(mission->_score._points, 0);
  EXPECT_EQ(mission->_time, 0.0f);
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionRunning));
}

TEST_F(MissionStart, DarkFlightTakesPresetSeven)
{
  qw::set_game_mode(qw::ModeDarkFlight);
  mission->start_level(level_path.c_str(), true, true);
  EXPECT_EQ(mission->_lighting_index, 7u);
}

TEST_F(MissionStart, ShadowTargetsArePowersOfTwoOverAThirdOfTheHeight)
{
  struct Case {
    uint32_t height, side;
  } cases[] = {{1080, 512}, {768, 256}, {720, 256}, {1536, 512}, {1538, 512}, {1539, 1024}};
  for (const Case& c : cases) EXPECT_EQ(App_Mission::shadow_target_side(c.height), c.side) << c.height;
}

TEST_F(MissionStart, AZoneSegmentColourDressesTheTowersAndLightingSix)
{
  ParamDB.visual.lighting.resize(8);
  // Orange-red; the theme's adjustment is its own unit's: here, which adjustment goes where, and how
  // the fog colours are packed (red low, alpha high, each component x 255 truncated).
  const uint32_t packed = 0xFF2060E0u; // bytes r e0, g 60, b 20
  const Color c(0xE0 / 255.0f, 0x60 / 255.0f, 0x20 / 255.0f, 1.0f);
  const qw::ZoneColors z = App_Mission::zone_colors(packed);
  auto same = [](const Color& a, const Color& b) {
    return std::fabs(a.r() - b.r()) < 1e-5f && std::fabs(a.g() - b.g()) < 1e-5f && std::fabs(a.b() - b.b()) < 1e-5f &&
           std::fabs(a.a() - b.a()) < 1e-5f;
  };
  EXPECT_TRUE(same(z.lite, c));
  EXPECT_TRUE(same(z.dark, qw::ui_color_adjust(c, 0.0f, 0.7f, 0.2f)));
  EXPECT_TRUE(same(z.dirt, qw::ui_color_adjust(c, 0.0f, 0.5f, 0.8f)));
  EXPECT_TRUE(same(z.glow, Color(c.r() * 0.06f, c.g() * 0.06f, c.b() * 0.06f, 0.06f)));
  auto bytes = [](const Color& k) {
    auto b = [](float v) { return uint32_t((v < 0 ? 0 : v > 1 ? 1 : v) * 255.0f); };
    return b(k.r()) | b(k.g()) << 8 | b(k.b()) << 16 | b(k.a()) << 24;
  };
  const uint32_t near = bytes(qw::ui_color_adjust(c, -30.0f, 0.5f, 0.13f));
  const uint32_t far = bytes(qw::ui_color_adjust(c, 30.0f, 0.5f, 0.13f));
  EXPECT_EQ(z.fog_near, near);
  EXPECT_EQ(z.fog_far, far);
  EXPECT_NE(near, far);

  qw::set_game_mode(qw::ModeZone);
  ParamDB.gameplay.zone.segment.resize(1);
  ParamDB.gameplay.zone.segment[0].color = packed;
  mission->_zone_index = 0;
  mission->start_level(level_path.c_str(), true, true);
  EXPECT_EQ(mission->_lighting_index, 6u);
  EXPECT_EQ(ParamDB.visual.lighting[6].param.fog.near_plane.color, near);
  EXPECT_EQ(ParamDB.visual.lighting[6].param.fog.far_plane.color, far);
}

} // namespace


namespace {

TEST_F(MissionStart, AFlightFrameWithoutSpawnsAllocatesNothing)
{
  ASSERT_TRUE(support::count_heap_allocations());
  std::ofstream(level_path) << "qw_Level {\n" << kit.env_prefab_text()
                            << "start_pos { x = 0; y = 5; z = 0 }\n"
                               "section { length = 1000000 environment { prefab = canyon ; weight = 1 } }\n}\n";
  mission->start_level(level_path.c_str(), true, true);
  // Near the right wall (the part takes the ship's place at its first step): the side probe runs and ticks.
  game::Entity::set_xform(mission->_player, Matrix4::translation_matrix(Vector3{16.5f, 5.0f, 0.0f}));
  fly_and_record(300);
  // Laying a tile is the course builder's own work (it allocates for the tile it places); every other
  // frame of the flight must allocate nothing.
  const vexil::Game& g = vexil::Game::instance();
  uint32_t quiet_frames = 0;
  for (int i = 0; i < 120; ++i) {
    const uint64_t a = support::allocation_count();
    const float laid = g.laid_length();
    mission_test::mission_frame(*mission, 16);
    if (g.laid_length() != laid) continue;
    ++quiet_frames;
    EXPECT_EQ(support::allocation_count(), a) << "frame " << i;
  }
  EXPECT_GT(quiet_frames, 100u);
  EXPECT_TRUE(mission->has_flag(App_Mission::MissionRunning));
}

// The ship keeps its look but leaves the scene's shadow pass (its shadow is drawn by the mission).
TEST_F(MissionStart, TheShipLeavesTheShadowPassAndKeepsItsLook)
{
  namespace EP = game::EntityPart;
  const uint32_t shadow = calc_hash("shadow"), look = calc_hash("default");
  auto skeletal_mesh = [](game::Handle entity) {
    game::Handle part = qw::NoHandle;
    game::Entity::find_part_by_class(&part, entity, FixedName("SkeletalMesh"));
    return part;
  };
  // The same ship spawned on its own casts: the test is about the level start's change.
  game::Handle alone = qw::NoHandle;
  game::Entity::spawn(&alone, FixedName(mission_test::MissionShip::Type), Matrix4());
  const game::Handle alone_mesh = skeletal_mesh(alone);
  ASSERT_NE(alone_mesh, qw::NoHandle);
  ASSERT_GT(EP::SkeletalMesh::get_pass_packets(alone_mesh, shadow).count, 0u);
  game::Entity::destroy(alone);

  mission->start_level(level_path.c_str(), true, true);
  const game::Handle mesh = skeletal_mesh(mission->_player);
  ASSERT_NE(mesh, qw::NoHandle);
  EXPECT_EQ(EP::SkeletalMesh::get_pass_packets(mesh, shadow).count, 0u);
  EXPECT_GT(EP::SkeletalMesh::get_pass_packets(mesh, look).count, 0u);
}

// The sky's colours of a level under a lighting preset: the horizon is the far fog, the zenith the fog
// mixed toward the background by its intensity, the objects their colours by their intensities, all
// of it scaled by the preset's sky brightness (alpha kept).
TEST(MissionSkyColors, TheLevelsSkyUnderTheFogAndTheSkyBrightness)
{
  qw_Lighting light;
  light.fog.far_plane.color = 0xFF336699u; // red 0x99, green 0x66, blue 0x33 (red in the low byte)
  light.shading.sky_brightness = 0.5f;
  game_level::Sky sky;
  sky.background.color = 0xFFFFFFFFu;
  sky.background.color_intensity = 0.25f;
  sky.object1.color = 0x800000FFu; // red, alpha one half
  sky.object1.color_intensity = 0.5f;
  sky.object2.color = 0xFFFF0000u; // blue
  sky.object2.color_intensity = 2.0f;
  const qw::SkyColors c = App_Mission::sky_colors(sky, light);
  const float r = 0x99 / 255.0f, g = 0x66 / 255.0f, b = 0x33 / 255.0f;
  struct Case {
    const char* name;
    const float* got;
    float want[4];
  } cases[] = {
      {"base dark", c.base_dark, {0.5f * r, 0.5f * g, 0.5f * b, 1.0f}},
      {"base lite", c.base_lite, {0.5f * (r + 0.25f * (1 - r)), 0.5f * (g + 0.25f * (1 - g)), 0.5f * (b + 0.25f * (1 - b)), 1.0f}},
      {"object 1", c.object1, {0.25f, 0.0f, 0.0f, 128 / 255.0f}},
      {"object 2", c.object2, {0.0f, 0.0f, 1.0f, 1.0f}},
  };
  for (const Case& k : cases)
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(k.got[i], k.want[i], 1e-5f) << k.name << " [" << i << "]";
}

// The frame's first step draws the ship's skeletal meshes, found by the mission, as a white mask into
// the player-shadow target; around the ship the target stays clear.
TEST_F(MissionStart, TheShipsMeshesFillThePlayerShadowTargetWithItsSilhouette)
{
  mission->start_level(level_path.c_str(), true, true);
  game::Handle mesh_part = qw::NoHandle;
  game::Entity::find_part_by_class(&mesh_part, mission->_player, FixedName("SkeletalMesh"));
  ASSERT_NE(mesh_part, qw::NoHandle);
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 48;
  td.flags = rhi::tfRenderTarget;
  mission->_player_shadow_rt = rhi::create_texture(td);
  td.format = 83; // 32-bit float depth
  mission->_player_shadow_ds = rhi::create_texture(td);

  qw::MissionView v;
  mission->fill_view(v);
  ASSERT_EQ(v.ship_node_count, 1u);
  EXPECT_EQ(v.ship_nodes[0], static_cast<Node3D*>(game::query_part<viz3::SkeletalMesh>(mesh_part, game::Request::GetSkeletalMesh)));
  qw::RenderPipeline pipeline;
  qw::MissionRender render(pipeline);
  render.draw_silhouette(v);
  rhi::end_frame();
  const gpu::test::Image mask = gpu::test::read_back(rhi::get_device_texture(v.player_shadow_rt));
  ASSERT_EQ(mask.width, 48u);
  EXPECT_EQ(mask.at(24, 24), 0xFFFFFFFFu) << gpu::test::save_png(mask, "mission-ship-silhouette");
  for (const auto& corner : {std::pair{2u, 2u}, {45u, 2u}, {2u, 45u}, {45u, 45u}}) EXPECT_EQ(mask.at(corner.first, corner.second), 0u);

  // A ship without meshes leaves nothing to draw.
  const game::Handle ship = mission->_player;
  mission->_player = qw::NoHandle;
  mission->fill_view(v);
  EXPECT_EQ(v.ship_node_count, 0u);
  mission->_player = ship;
  rhi::destroy_texture(mission->_player_shadow_rt);
  rhi::destroy_texture(mission->_player_shadow_ds);
  mission->_player_shadow_rt = mission->_player_shadow_ds = rhi::InvalidHandle;
}

// The level's air particles come from the particle manager's pool and go back to it: however many
// restarts, the air holds at most two systems (the one flying and the one just handed back, which the
// manager takes in at its next update), and leaving hands back the last one.
class MissionAir : public MissionStart {
protected:
  void before_ship() override
  {
    if (!ps::particle_mem()) ps::set_mem_size(4u << 20);
    ps::init_statics();
    static bool registered = false;
    if (!registered) {
      const std::string preset = tmp.write("Air--default.tc", support::content_file("data/config/fx/Air--default.tc"));
      ps::Manager::instance()->register_class(&ps::create_air, "Air");
      ps::Manager::instance()->register_subclass("Air", "default", preset.c_str());
      registered = true;
    }
  }
  // Systems of the "Air" class the manager counts as taken.
  static uint32_t air_in_use()
  {
    const ps::Manager::ClassRecord* r = ps::Manager::instance()->find_class(calc_hash("Air"));
    uint32_t n = 0;
    if (r)
      for (uint32_t i = 0; i < r->in_use->count(); ++i) n += (*r->in_use)[i] ? 1u : 0u;
    return n;
  }
};

TEST_F(MissionAir, RestartsHandTheAirBackToThePoolAndLeavingHandsBackTheLast)
{
  std::string text;
  {
    std::ifstream in(level_path);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t open = text.find("qw_Level {\n");
  ASSERT_NE(open, std::string::npos);
  text.insert(open + 11, "air_fx = default\n");
  const std::string air_level = tmp.write("level-air.tc", text);
  mission->start_level(air_level.c_str(), true, true);
  ASSERT_NE(mission->_air_fx, nullptr);
  const ps::Manager::ClassRecord* rec = ps::Manager::instance()->find_class(calc_hash("Air"));
  ASSERT_NE(rec, nullptr);
  for (int restart = 0; restart < 3; ++restart) {
    for (int f = 0; f < 10; ++f) {
      mission_test::mission_frame(*mission, 16);
      ps::Manager::instance()->update(0.016f);
    }
    mission->restart_level(false);
    ASSERT_NE(mission->_air_fx, nullptr);
  }
  EXPECT_LE(rec->instances->count(), 2u);
  ps::Manager::instance()->update(0.016f);
  EXPECT_EQ(air_in_use(), 1u);
  EXPECT_EQ(mission->_scene->nodes().count(), 1u) << "the flying air only";
  mission->leave();
  EXPECT_EQ(mission->_air_fx, nullptr);
  ps::Manager::instance()->update(0.016f);
  EXPECT_EQ(air_in_use(), 0u);
}

// The ship's shadow is a real decal part over a floor that rises to the right, so the two ground probes
// beside the ship differ and the higher one counts.
class MissionShadow : public MissionStart {
protected:
  void before_ship() override
  {
    // The material's shader builds run the preprocessor library, which leaves strings behind as the
    // kit's load does (see above): the variant the shadow uses is built here, once, so the decal part's
    // own allocations are still checked.
    static bool material = [] {
      support::LeakCheckPause pause;
      EXPECT_NE(support::register_material_text(support::content_file("materials/rp.decal.tc"), "rp.decal"), nullptr);
      char sig[124];
      qw::EntityPart::Decal::signature(qw_EntityPart_Decal(), sig, sizeof sig);
      qw::Renderable variant("shadow-variant");
      EXPECT_TRUE(variant.assign_material(calc_hash(qw::EntityPart::Decal::MaterialName), sig));
      variant.release();
      return true;
    }();
    (void)material;
    textures.add("Texture3", "stone_white", pack::write_Texture3(pack::texture_from_argb(1, 1, {0xFFFFFFFFu})),
                 pack::Texture3Version);
    ASSERT_TRUE(textures.load());
    game::Entity::register_part_class(qw::EntityPart::Decal::get_part_class());
    ship.shadow_part = "type = \"qw.Decal\"";
    floor_slope = 1.0f;
  }
  void TearDown() override
  {
    qw::EntityPart::Decal::get_part_class()->release_shared(); // while its physics world is up
    MissionStart::TearDown();
    if (silhouette != rhi::InvalidHandle) rhi::destroy_texture(silhouette);
  }

  support::TestPackage textures{"shadow-textures"};
  rhi::Handle silhouette = rhi::InvalidHandle;
};

TEST_F(MissionShadow, TheShadowShowsTheSilhouetteTargetAndTheClassParksItsBoxBelowTheCourse)
{
  // The level start gives the decal the whole target the frame draws the ship into, not its default.
  rhi::TextureDesc d;
  d.width = d.height = 64;
  d.flags = rhi::tfRenderTarget;
  d.format = rhi::tfA8R8G8B8;
  d.name = "shadow.color";
  silhouette = rhi::create_texture(d);
  ASSERT_NE(silhouette, rhi::InvalidHandle);
  mission->_player_shadow_rt = silhouette;
  mission->start_level(level_path.c_str(), true, true);
  const qw::DecalPart_inst* decal = qw::EntityPart::Decal::instance(mission->_player_shadow);
  ASSERT_NE(decal, nullptr);
  EXPECT_EQ(decal->_image_texture, silhouette);
  EXPECT_NE(decal->_image_texture, qw::EntityPart::Decal::texture_named("stone_white"));
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(decal->_image_rect[i], (i == 1 || i == 3) ? 1.0f : 0.0f) << i;
  mission->_player_shadow_rt = rhi::InvalidHandle; // the test's own, destroyed by the test

  // The class's unit box and its collision object, far below, meeting only the world's groups.
  const phys::CollisionObject* box = qw::EntityPart::Decal::shared_object();
  ASSERT_NE(qw::EntityPart::Decal::shared_shape(), nullptr);
  ASSERT_NE(box, nullptr);
  Matrix4 at;
  box->get_xform(at);
  EXPECT_NEAR(at.translation().y, -9990.0f, 1e-2f);
  EXPECT_EQ(uint32_t(box->group()), da::TagSet::parse("CollisionGroup", "dead"));
  EXPECT_EQ(uint32_t(box->mask()), da::TagSet::parse("CollisionGroup", "world,ground,obstacle"));
  qw::EntityPart::Decal::get_part_class()->release_shared();
  EXPECT_EQ(qw::EntityPart::Decal::shared_object(), nullptr);
  EXPECT_EQ(qw::EntityPart::Decal::shared_shape(), nullptr);
}

TEST_F(MissionShadow, TheShadowSlidesForwardAndFadesAsTheShipClimbs)
{
  mission->start_level(level_path.c_str(), true, true);
  mission_test::mission_frame(*mission, 16); // the flight part takes the ship over; the course is laid
  ASSERT_EQ(game::handle_type(mission->_player_shadow), qw::EntityPart::Decal::ObjectType);
  // The floor is 0.15 higher under the right probe than under the ship's centre.
  const struct {
    float y, shift, strength;
  } rows[] = {
      {0.5f, 0.0f, 1.0f},   // below one unit above the ground: full, under the ship
      {5.65f, 2.5f, 0.5f},  // 5.5 above the higher probe: half way
      {30.0f, 5.0f, 0.0f},  // ten and more: gone, at the nose
  };
  for (const auto& r : rows) {
    game::Entity::set_xform(mission->_player, Matrix4::translation_matrix(Vector3(0.0f, r.y, 12.0f)));
    mission->update(16);
    const qw::DecalPart_inst* d = qw::EntityPart::Decal::instance(mission->_player_shadow);
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(d->_node._local_xform.translation().z, r.shift, 1e-3f) << r.y;
    const float s = r.strength;
    const float fill[4] = {0.1f * s, 0.1f * s, 0.9f * s, s}, contour[4] = {0.1f * s, 0.1f * s, 0.5f * s, s};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(d->_fill[i], fill[i], 1e-3f) << r.y << " fill " << i;
      EXPECT_NEAR(d->_contour[i], contour[i], 1e-3f) << r.y << " contour " << i;
    }
    const Vector3 down = Vector3(0.0f, -1.0f, 0.3f) * (1.0f / std::sqrt(1.09f));
    EXPECT_LT((d->_direction - down).length(), 1e-4f);
  }
}

// What the behaviours and the course held as the mission named each of its steps.
struct MissionSteps {
  struct Entry {
    std::string step;
    float tracked_z;
    bool alive;
    uint32_t placed;
  };
  static inline std::vector<Entry> entries;
  static void record(const char* step)
  {
    entries.push_back({step, qw::tracked_player().translation().z, qw::is_player_alive(),
                       vexil::Game::instance().placed_count()});
  }
  MissionSteps()
  {
    entries.clear();
    qw::g_mission_step_recorder = &record;
  }
  ~MissionSteps() { qw::g_mission_step_recorder = nullptr; }
  std::vector<std::string> names() const
  {
    std::vector<std::string> n;
    for (const Entry& e : entries) n.push_back(e.step);
    return n;
  }
  const Entry& at(const char* step) const
  {
    for (const Entry& e : entries)
      if (e.step == step) return e;
    static const Entry none{"", 0.0f, false, 0};
    ADD_FAILURE() << "no step " << step;
    return none;
  }
};

TEST_F(MissionStart, ALevelStartsInItsOrderAndTheBehavioursSeeTheShipAtTheStart)
{
  // The last level's ship died far down the course; its counters are spent.
  qw::set_tracked_player(Matrix4::translation_matrix(Vector3(0.0f, 0.0f, -999.0f)));
  qw::mark_player_dead();
  qw::behaviour_state().tech_counter = 3;
  MissionSteps steps;
  mission->start_level(level_path.c_str(), true, true);
  const std::vector<std::string> want = {"display settings", "keyword",         "reset behaviour state",
                                         "world limits",     "first section",   "player at start",
                                         "control started",  "camera target",   "free look off",
                                         "tracked player",   "camera settled"};
  EXPECT_EQ(steps.names(), want);
  EXPECT_FALSE(steps.at("keyword").alive);
  EXPECT_TRUE(steps.at("reset behaviour state").alive);
  EXPECT_EQ(steps.at("world limits").placed, 0u);
  EXPECT_GT(steps.at("first section").placed, 0u);
  EXPECT_EQ(steps.at("control started").tracked_z, -999.0f) << "the tracked ship is placed after its control starts";
  const float start_z = mission->player_position().z;
  EXPECT_EQ(steps.at("tracked player").tracked_z, start_z);
  EXPECT_EQ(qw::tracked_player_velocity().length(), 0.0f);
  EXPECT_EQ(qw::behaviour_state().tech_counter, 10u);
  EXPECT_STREQ(qw::KeyWord::text(), "kite");
  // Settled: the next camera step moves the eye no more than a step behind a still ship would.
  const Vector3 eye = mission->_camera.position();
  mission->_fly_camera.update(10.0f);
  EXPECT_LT((mission->_camera.position() - eye).length(), 1e-3f);
}

TEST_F(MissionStart, AFrameHandsTheMovedShipToTheBehavioursBeforeTheCourseAndTheSweeps)
{
  mission->start_level(level_path.c_str(), true, true);
  mission_test::mission_frame(*mission, 16);
  MissionSteps steps;
  const float before = mission->player_position().z;
  mission_test::mission_frame(*mission, 16);
  const std::vector<std::string> want = {"camera state", "track player", "build next section", "camera factors",
                                         "sweeps"};
  EXPECT_EQ(steps.names(), want);
  // The world's update flew the ship before the mission handed it over.
  EXPECT_GT(mission->player_position().z, before);
  EXPECT_EQ(steps.at("track player").tracked_z, mission->player_position().z);
}

TEST_F(MissionStart, AfterASecondOfFlightTheBehavioursHoldTheShipsPlaceAndSpeed)
{
  mission->start_level(level_path.c_str(), true, true);
  Vector3 last = mission->player_position();
  for (int i = 0; i < 62; ++i) {
    last = mission->player_position();
    mission_test::mission_frame(*mission, 16);
  }
  const Vector3 now = mission->player_position();
  ASSERT_GT(now.z, last.z + 0.1f) << "the ship flies";
  const Vector3 tracked = qw::tracked_player().translation();
  EXPECT_EQ(tracked.x, now.x);
  EXPECT_EQ(tracked.y, now.y);
  EXPECT_EQ(tracked.z, now.z);
  const Vector3 speed = (now - last) * (1.0f / 0.016f);
  const Vector3 v = qw::tracked_player_velocity();
  EXPECT_LT((v - speed).length(), 1e-3f * speed.length()) << v.z << " against " << speed.z;
  EXPECT_TRUE(qw::is_player_alive());
}

TEST_F(MissionStart, ALostShipIsDeadToTheBehavioursUntilTheNextLevel)
{
  mission->start_level(level_path.c_str(), true, true);
  mission_test::mission_frame(*mission, 16);
  ASSERT_TRUE(qw::is_player_alive());
  qw::behaviour_state().tech_counter = 4;
  qw::behaviour_state().zone_counter = 2;
  MissionSteps steps;
  mission->start_fall();
  EXPECT_FALSE(qw::is_player_alive());
  mission->end_mission(App_Mission::EndFell);
  const std::vector<std::string> want = {"player dead", "death fall", "player dead", "save"};
  EXPECT_EQ(steps.names(), want);
  // The results page's choice "Retry": the course stops, the ship's input goes, the level starts alive.
  mission->restart_level(true);
  EXPECT_TRUE(qw::is_player_alive());
  EXPECT_EQ(qw::behaviour_state().tech_counter, 10u);
  EXPECT_EQ(qw::behaviour_state().zone_counter, 0u);
  const std::vector<std::string> all = steps.names();
  ASSERT_GE(all.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(all.begin() + 4, all.begin() + 6),
            (std::vector<std::string>{"reset sections", "release input"}));
}

TEST_F(MissionStart, TheFallsTimeRunsOnceAFrameUnderTheResults)
{
  mission->start_level(level_path.c_str(), true, true);
  mission_test::mission_frame(*mission, 16);
  mission->start_fall();
  mission->end_mission(App_Mission::EndFell);
  ASSERT_TRUE(mission->falling());
  mission->_fall_time = 0.0f;
  // A frame of the program: the core's updatables (the menus among them), then the stage.
  for (int i = 0; i < 3; ++i) {
    mission->_pause_menu.update(100.0f);
    mission->update(100);
  }
  EXPECT_NEAR(mission->_fall_time, 0.3f, 1e-4f);
}

TEST_F(MissionAir, TheAirStaysAheadOfTheFlyingShip)
{
  std::string text;
  {
    std::ifstream in(level_path);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  text.insert(text.find("qw_Level {\n") + 11, "air_fx = default\n");
  mission->start_level(tmp.write("level-air.tc", text).c_str(), true, true);
  ASSERT_NE(mission->_air_fx, nullptr);
  for (int f = 0; f < 120; ++f) mission_test::mission_frame(*mission, 16);
  const Vector3 ship = mission->player_position();
  ASSERT_GT(ship.z, 20.0f);
  const Vector3 air = mission->_air_fx->get_world_xform().translation();
  EXPECT_NEAR(air.z, ship.z + 100.0f, 1e-3f);
  EXPECT_NEAR(air.x, ship.x, 1e-3f);
}

} // namespace
