#include "tests/App/Entities/qw_ShipFixture.h"

#include "App/Entities/vexil_Common.h"
#include "App/Entities/vexil_Game.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Driver/input_InputSystem.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_PartRegistry.h"
#include "Engine/Game/g_World.h"
#include "App/Entities/qw_EntityPart_Trail.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Platform/input/inp_Keys.h"
#include "animation/ani_Clip.h"
#include "tests/Driver/input_TestWindow.h"
#include "tests/support/support_VirtualPad.h"
#include "tools/pack/pack_TestShip.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_SkeletalMesh3.h"

namespace ship_test {

using game::Handle;
using game::InvalidHandle;
using PC = qw::EntityPart::PlayerCtrl;

void ShipEvents::on_event(const game::Event& e)
{
  Got g{e.name, frame, InvalidHandle, InvalidHandle, InvalidHandle, {0, 0, 0}};
  if (e.params.has(calc_hash("entity"))) g.entity = e.params.get_handle(calc_hash("entity"));
  if (e.params.has(calc_hash("obstacle"))) g.obstacle = e.params.get_handle(calc_hash("obstacle"));
  if (e.params.has(calc_hash("part"))) g.part = e.params.get_handle(calc_hash("part"));
  if (e.params.has(calc_hash("normal"))) g.normal = e.params.get_vector3f(calc_hash("normal"));
  got.push_back(g);
}

uint32_t ShipEvents::count(const char* name) const
{
  uint32_t n = 0;
  for (const Got& g : got) n += g.name == name;
  return n;
}

const ShipEvents::Got* ShipEvents::first(const char* name) const
{
  for (const Got& g : got)
    if (g.name == name) return &g;
  return nullptr;
}

void ShipCase::SetUp()
{
  PlayCaseTest::SetUp();
  if (HasFatalFailure()) return;
  inp::release_all_keys();
  ASSERT_TRUE(input_test::open_game_window(shell, "ship", WindowW, WindowH));
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();

  MeshSkeleton::register_resource_class();
  SkeletalMesh3::register_resource_class();
  ani2::Clip::register_class();
  static bool material = false;
  if (!material) {
    ASSERT_TRUE(support::register_material(support::skinned_material("ship.skinned")));
    material = true;
  }
  const pack::TestShip s = pack::generate_test_ship(0.5f, 0.25f, 1.0f);
  pack::SkeletalMeshRecord r;
  pack::SkeletalMeshPartRecord part;
  part.name = "hull";
  part.skins = {{"plain", {support::mesh_preset("ship.white", "ship.skinned")}}};
  part.mesh = s.mesh;
  r.parts.push_back(part);
  r.skeleton = "ship.skeleton";
  for (int i = 0; i < 4; ++i) r.sphere[i] = s.sphere[i];
  for (int i = 0; i < 3; ++i) r.box_min[i] = s.box_min[i], r.box_max[i] = s.box_max[i];
  support::TestPackage& pkg = ship_package;
  pkg.add("MeshSkeleton", "ship.skeleton", pack::write_MeshSkeleton(s.skeleton), MeshSkeleton::Version);
  pkg.add("SkeletalMesh3", "ship.mesh", pack::write_SkeletalMesh3(r), SkeletalMesh3::Version);
  pkg.add(ani2::Clip::ClassName, "ship.rock", pack::write_Animation2(pack::test_ship_clip(2.0f, 0.3f)),
          pack::Animation2Version);
  pkg.add(ani2::Clip::ClassName, "ship.flick", pack::write_Animation2(pack::test_ship_clip(0.5f, 0.6f)),
          pack::Animation2Version);
  ASSERT_TRUE(pkg.load());
  game::EntityPart::KeyframedMotion::reset_descs();
  motion_dir.write("ship.tc", pack::test_ship_motions_text("ship.rock", "ship.flick"));
  game::EntityPart::KeyframedMotion::load_descs((motion_dir / "ship.tc").c_str());
  game::Entity::register_part_class(PC::get_class());
  game::Entity::register_part_class(qw::EntityPart::Trail::get_class());
}

void ShipCase::TearDown()
{
  // The parts let go of the devices before the input module goes.
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  if (InputSystem::instance().initialized()) InputSystem::instance().uninitialize();
  InputSystem::destroy_instance();
  for (SDL_Joystick* j : pads) SDL_JoystickClose(j);
  support::detach_virtual_pads();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  shell.window.destroy();
  for (int i = 0; i < 4 && !win::pump_messages(); ++i) {}
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  Core::instance().set_window(nullptr, 0);
  Core::instance().set_window(nullptr, 1);
  inp::release_all_keys();
  game::EntityPart::KeyframedMotion::reset_descs();
  ship_package.unload();
  PlayCaseTest::TearDown();
  ani2::Clip::unregister_class();
  SkeletalMesh3::unregister_resource_class();
  MeshSkeleton::unregister_resource_class();
}

void ShipCase::start_input()
{
  ASSERT_TRUE(InputSystem::instance().initialize(nullptr));
  input_started = true;
  win::pump_messages();
}

void ShipCase::start_course()
{
  support::KitPrefab p;
  p.name = "canyon";
  p.depth = 40.0f;
  p.half_width = 20.0f;
  p.wall_height = 40.0f;
  kit.add(p);
  ASSERT_TRUE(start_level("section { environment { prefab = canyon } }", 1));
  play->place_player(0, 10, 0);
  vexil::Game::instance().build_next_section(play->camera, play->player, play->look_ahead);
  PhysWorld::instance().on_update(0.0f);
}

Handle ShipCase::spawn_ship(const std::string& ctrl_members, const Vector3& at)
{
  const std::string type = "ship" + std::to_string(++ship_types);
  const std::string text = pack::test_ship_prototype_text(type, "ship.mesh", 1.0f, ctrl_members);
  DataTree tree;
  DataParser parser;
  EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "ship"))
      << parser.last_error();
  EXPECT_TRUE(game::Entity::add_prototype(tree.root_node()->child(0)));
  game::Entity::spawn(&ship, FixedName(type.c_str()), Matrix4::translation_matrix(at));
  game::Entity::find_part(&ctrl, ship, FixedName("ctrl"));
  EXPECT_NE(ctrl, InvalidHandle);
  return ctrl;
}

void ShipCase::fly(Handle part)
{
  PC::start(part);
  PC::set_paused(part, 0);
}

void ShipCase::frame(float dt)
{
  win::pump_messages();
  if (input_started) InputSystem::instance().on_update(dt * 1000.0f);
  ++events.frame;
  game::World::instance()->on_update(dt * 1000.0f);
  PhysWorld::instance().on_update(dt * 1000.0f);
  if (ship != InvalidHandle && game::Entity::is_valid(ship)) {
    play->player = Matrix4::translation_matrix(ship_pos());
    play->follow();
  }
  vexil::Game::instance().build_next_section(play->camera, play->player, play->look_ahead);
  vexil::process_sweep_requests(10);
}

Vector3 ShipCase::ship_pos() const
{
  Vector3 p{0, 0, 0};
  game::Entity::get_position(&p, ship);
  return p;
}

void ShipCase::push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

void ShipCase::key(SDL_Scancode sc, bool down, uint16_t mod)
{
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = shell.window.id();
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
  e.key.keysym.mod = mod;
  push(e);
}

void ShipCase::motion(int32_t dx, int32_t dy)
{
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = shell.window.id();
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  push(e);
}

} // namespace ship_test
