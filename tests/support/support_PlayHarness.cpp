/*
 * Plays a level inside a test, one frame at a time, and logs which tiles were laid and which
 * entities appeared. PlayHarness brings the process-wide engine modules up in its constructor and
 * takes them down in its destructor, so one case does not inherit the game state of another.
 * PlayCaseTest makes a new harness and level for each case; start_level then loads the text and
 * starts the game, and frame or fly_to moves it on.
 */
#include "tests/support/support_PlayHarness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>
#include <string>

#include "App/Data/vexil_Level.h"
#include "App/Entities/vexil_Common.h"
#include "App/Entities/vexil_Game.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_EntityVarTable.h"
#include "Engine/Game/g_PartRegistry.h"
#include "Engine/Logic3D/l3d_Logic3DModule.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_WorldScale.h"
#include "animation/ani_AnimationModule.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_CaptureLog.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace support {

namespace {

const char* const kPlayPhysics = R"(
collision-group-list {
  group { name = "world" } group { name = "ground" } group { name = "player" } group { name = "enemy" }
  group { name = "dead" } group { name = "trash" } group { name = "debris" } group { name = "obstacle" }
}
)";

} // namespace

PlayHarness::PlayHarness() : _animation(new ani2::AnimationModule)
{
  CaptureLog quiet;
  DataTree tree;
  DataParser parser;
  const std::string text = kPlayPhysics;
  EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "play-physics"));
  phys::world_scale = 1.0f;
  EXPECT_TRUE(PhysWorld::instance().initialize(tree.root_node()));
  EXPECT_TRUE(l3d::Logic3DModule::instance().initialize(nullptr));
  EXPECT_TRUE(_animation->initialize(nullptr));
  // Part classes and prototypes are global, so they are emptied first and then only the engine's
  // own classes are put back.
  game::reset_part_classes();
  game::reset_prototypes();
  game::restore_engine_part_classes();
  game::Entity::initialize(nullptr);
  vexil::Game::instance().set_default_collision_groups();

  camera.set_fov(75.0f);
  camera.set_clip_planes(1.0f, 5000.0f);
  player = Matrix4::translation_matrix(Vector3{0, 10, 0});
  follow();
}

PlayHarness::~PlayHarness()
{
  CaptureLog quiet;
  vexil::Game& g = vexil::Game::instance();
  // Sections and entities go while the physics, logic and animation modules are still up; the
  // modules then close in the reverse of the order in which the constructor opened them.
  g.reset_sections();
  g.clear();
  vexil::release_shared_sweep_object();
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  game::EntityVarTable::instance().clear_values();
  game::reset_part_classes();
  game::reset_prototypes();
  game::restore_engine_part_classes();
  _animation->uninitialize();
  l3d::Logic3DModule::instance().uninitialize();
  PhysWorld::instance().uninitialize();
}

void PlayHarness::follow()
{
  const Vector3 p = player.translation();
  // The camera sits 6 above and 20 behind the player and looks 40 ahead: for the start at (0, 10,
  // 0) it is at (0, 16, -20), aimed at (0, 10, 40).
  camera.set_position(Vector3{p.x, p.y + 6.0f, p.z - 20.0f});
  camera.look_at(Vector3{p.x, p.y, p.z + 40.0f});
}

void PlayHarness::place_player(float x, float y, float z)
{
  player = Matrix4::translation_matrix(Vector3{x, y, z});
  follow();
}

void PlayHarness::frame()
{
  // A script replaces the default forward motion, so it has to move the player itself.
  if (script) {
    script(*this);
  } else {
    Vector3 p = player.translation();
    p.z += speed * dt;
    player.set_translation(p);
  }
  if (camera_follows) follow();
  game::Entity::update(dt);
  // dt is in seconds while the physics step is given in milliseconds: 0.02 becomes 20.
  PhysWorld::instance().on_update(dt * 1000.0f);
  // Only the section building is timed; entities, physics and sweeps stay out of last_build_ms.
  const auto t0 = std::chrono::steady_clock::now();
  vexil::Game::instance().build_next_section(camera, player, look_ahead);
  last_build_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  vexil::process_sweep_requests(10);
  ++frames;
  record();
}

void PlayHarness::forget()
{
  laid.clear();
  spawned.clear();
  _seen.clear();
  // Far below any real tile position, so the next tile seen counts as new.
  _laid_z = -1e30f;
}

void PlayHarness::record()
{
  const vexil::Game& g = vexil::Game::instance();
  for (uint32_t i = 0; i < g.placed_count(); ++i) {
    const vexil::Game::PlacedTile& p = g.placed(i);
    const float z = p.world_begin.translation().z;
    // The placed tiles are scanned again each frame, and _laid_z marks the farthest one logged.
    // After tiles at 0 and 50 the mark is 50, so a later scan skips both and logs one at 100. A
    // second tile at the same z is skipped too.
    if (z <= _laid_z) continue;
    // The index is found by comparing addresses; it ends equal to section_count() when no section
    // matches.
    uint32_t section = 0;
    while (section < g.section_count() && &const_cast<vexil::Game&>(g).section(section) != p.section) ++section;
    laid.push_back({p.tile_serial, p.element->prefab.c_str(), z, section});
    _laid_z = z;
  }
  game::Entity::pool().for_each_live([&](game::Handle h, game::Entity* e) {
    // insert reports false for a handle already logged, so an entity is listed once, with its
    // position at the first sighting.
    if (!_seen.insert(uint64_t(h)).second) return;
    spawned.push_back({e->_type.c_str(), e->_node.get_world_pos()});
  });
}

// Needs a positive speed or a script that moves the player forward, as nothing else ends the loop.
// The player may stop up to one step past z.
void PlayHarness::fly_to(float z)
{
  while (player.translation().z < z) frame();
}

void enter_play_folder(const char* prefix)
{
  // mkdtemp writes the unique name over the X characters in place, so the path must be a writable
  // buffer. The new folder becomes the working directory, where relative paths then lead.
  std::string path = std::string("/tmp/") + prefix + "-XXXXXX";
  if (!mkdtemp(path.data()) || chdir(path.c_str()) != 0) std::abort();
  render_env();
  ResourceCache::instance().initialize();
  rhi::Texture::register_class();
  install_content_shaders();
}

void PlayCaseTest::SetUp()
{
  TextureCaseTest::SetUp();
  install_content_shaders();
  VisualWorld3D* w = VisualWorld3D::instance();
  // The entity system keeps its parts' scene for the program's life: a case that spawns parts after
  // another one did must find it alive.
  viz3::Scene* keep = game::Entity::part_scene();
  // Counts down because destroying a scene shortens the list; going up would skip entries.
  for (uint32_t i = w->scenes().count(); i-- > 0;)
    if (w->scenes()[i] != keep) w->destroy_scene(w->scenes()[i]);
  play = std::make_unique<PlayHarness>();
  level = make_level();
}

void PlayCaseTest::TearDown()
{
  // The harness goes first, so the game is cleared before the kit is unloaded and the base fixture
  // closes.
  play.reset();
  kit.unload();
  TextureCaseTest::TearDown();
}

bool PlayCaseTest::start_level(const std::string& level_text, uint32_t seed)
{
  if (!kit.load()) {
    ADD_FAILURE() << "the course kit did not load";
    return false;
  }
  // The kit's prefabs are put in front of the level text, so both are parsed as one document.
  if (!load_level_text(kit.env_prefab_text() + level_text, *level)) return false;
  return vexil::Game::instance().start(*level, seed);
}

} // namespace support
