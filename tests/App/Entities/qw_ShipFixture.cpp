/*
 * Flies a ship through a test world and records the events sent along the way. SetUp brings up the
 * window, SDL's joystick subsystem and the content; a case then calls start_input, start_course,
 * spawn_ship and fly as it needs them, with any pads attached before start_input. Key and mouse
 * events made here wait in SDL's queue until the next frame pumps them. The ship handle set by
 * spawn_ship is what later frames follow, and the frame counter in events stamps whatever the
 * listener records.
 */
#include "tests/App/Entities/qw_ShipFixture.h"

#include "App/Entities/vexil_Common.h"
#include "App/Entities/vexil_Game.h"
#include "Driver/input_InputSystem.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_World.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Platform/input/inp_Events.h"
#include "Platform/input/inp_Keys.h"
#include "tests/Driver/input_TestWindow.h"
#include "tests/support/support_VirtualPad.h"

namespace ship_test {

using game::Handle;
using game::InvalidHandle;
using PC = qw::EntityPart::PlayerCtrl;

void ShipEvents::on_event(const game::Event& e)
{
  // A parameter the event lacks leaves its handle invalid or its normal zero, so a case can check
  // it without knowing which ones were sent.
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

// The pointer leads into got, so it holds only until the next recorded event, which may move the
// vector's storage.
const ShipEvents::Got* ShipEvents::first(const char* name) const
{
  for (const Got& g : got)
    if (g.name == name) return &g;
  return nullptr;
}

void ShipCase::SetUp()
{
  PlayCaseTest::SetUp();
  // A failed ASSERT in the base returns only from the base's SetUp, so it has to be checked for
  // here.
  if (HasFatalFailure()) return;
  inp::release_all_keys();
  ASSERT_TRUE(input_test::open_game_window(shell, "ship", WindowW, WindowH));
  // The render device brought SDL's video up before the window did, so the window left SDL's input
  // hints alone: without them a headless window's pads would send nothing.
  inp::set_hints();
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();

  ASSERT_TRUE(content.load());
}

void ShipCase::TearDown()
{
  // The parts let go of the devices before the input module goes.
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  // A case that never called start_input has nothing to uninitialize, but the instance is
  // destroyed either way.
  if (InputSystem::instance().initialized()) InputSystem::instance().uninitialize();
  InputSystem::destroy_instance();
  // The joysticks are closed while their virtual devices and the subsystem still exist.
  for (SDL_Joystick* j : pads) SDL_JoystickClose(j);
  support::detach_virtual_pads();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  shell.window.destroy();
  // Gives the messages left by the window's destruction up to four pumps, ending early when a pump
  // returns true; the flush then empties the queue for the next case.
  for (int i = 0; i < 4 && !win::pump_messages(); ++i) {}
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  Core::instance().set_window(nullptr, 0);
  Core::instance().set_window(nullptr, 1);
  inp::release_all_keys();
  content.unload();
  PlayCaseTest::TearDown();
}

void ShipCase::start_input()
{
  ASSERT_TRUE(InputSystem::instance().initialize(nullptr));
  // Reached only if initialize succeeded, since the ASSERT returns; from here on frame updates the
  // input module.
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
  // The kit must hold the prefab before start_level, whose level text names it.
  kit.add(p);
  ASSERT_TRUE(start_level("section { environment { prefab = canyon } }", 1));
  play->place_player(0, 10, 0);
  vexil::Game::instance().build_next_section(play->camera, play->player, play->look_ahead);
  PhysWorld::instance().on_update(0.0f);
}

Handle ShipCase::spawn_ship(const std::string& ctrl_members, const Vector3& at)
{
  ship = content.spawn(ctrl_members, at, &ctrl);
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
  // The clock takes seconds and the modules milliseconds: a dt of 0.05 reaches input, world and
  // physics as 50.
  clock.advance_s(dt);
  win::pump_messages();
  if (input_started) InputSystem::instance().on_update(dt * 1000.0f);
  // Counted before the world update, so events sent during the first frame carry 1 and those from
  // the setup carry 0.
  ++events.frame;
  game::World::instance()->on_update(dt * 1000.0f);
  PhysWorld::instance().on_update(dt * 1000.0f);
  // The world update may have destroyed the ship; the player then stays at its last place and the
  // course is still built around it.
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

// SDL_PushEvent returns 1 when the event is queued, 0 when a filter drops it and a negative number
// on error, so only 1 passes.
void ShipCase::push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

void ShipCase::key(SDL_Scancode sc, bool down, uint16_t mod)
{
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = shell.window.id();
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = sc;
  // The key code follows from the scancode through SDL's current keyboard layout, so both fields
  // agree as they would for a real key.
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
