// The player's ship and the trail parts, each against a plain peer in the same run.
// - One ship's flight update a frame (1/60 s) over a kit canyon, the course built ahead outside the
//   timed part, against the same movement written as a plain function: the speed ramp, the step along
//   the direction, the limits, the same Bullet convex sweep of the ship's own object called directly,
//   the entity placed and the fuel drained.
// - 1000 trail parts recording a position every frame, against 1000 plain ring buffers reading the
//   same entities' positions.
// Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "App/Data/vexil_Level.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"
#include "App/Entities/qw_EntityPart_Trail.h"
#include "App/Entities/vexil_Game.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_Query.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_TestShip.h"
#include "visual3d/v3_Node3D.h"

namespace {

using game::Handle;
using PC = qw::EntityPart::PlayerCtrl;
using Clock = std::chrono::steady_clock;

constexpr float ShipBenchDt = 1.0f / 60.0f;
constexpr uint32_t TrailBenchParts = 1000;

struct ShipBenchWorld {
  std::unique_ptr<support::PlayHarness> play;
  std::unique_ptr<support::CourseKit> kit;
  std::unique_ptr<Level> level;
  support::ShipContent ship;

  ShipBenchWorld()
  {
    support::enter_play_folder("bench-ship");
    play = std::make_unique<support::PlayHarness>();
    kit = std::make_unique<support::CourseKit>("bench-ship-kit");
    support::KitPrefab p;
    p.name = "canyon";
    p.depth = 40.0f;
    p.wall_height = 40.0f;
    kit->add(p);
    if (!kit->load() || !ship.load()) std::abort();
    level = support::make_level();
    if (!support::load_level_text(kit->env_prefab_text() + "section { environment { prefab = canyon } }", *level))
      std::abort();
  }

  // The course from its start and a fresh ship in flight on it.
  Handle restart(Handle* ctrl)
  {
    vexil::Game& g = vexil::Game::instance();
    g.reset_sections();
    g.clear();
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    play->place_player(0, 10, 0);
    if (!g.start(*level, 1)) std::abort();
    build();
    const Handle e = ship.spawn("", {0, 10, 5}, ctrl);
    if (*ctrl == game::InvalidHandle) std::abort();
    // A tank that lasts the whole run.
    PC::set_max_fuel(*ctrl, 1e9f);
    PC::start(*ctrl);
    PC::set_paused(*ctrl, 0);
    return e;
  }
  void build()
  {
    vexil::Game::instance().build_next_section(play->camera, play->player, play->look_ahead);
    PhysWorld::instance().on_update(0.0f);
  }
  void follow(Handle e)
  {
    Vector3 p;
    game::Entity::get_position(&p, e);
    play->player = Matrix4::translation_matrix(p);
    play->follow();
    build();
  }
};

ShipBenchWorld& ship_bench_world()
{
  static ShipBenchWorld* w = new ShipBenchWorld;
  return *w;
}

void BM_ShipFlightUpdate(benchmark::State& state)
{
  ShipBenchWorld& w = ship_bench_world();
  support::CaptureLog quiet;
  Handle ctrl;
  const Handle e = w.restart(&ctrl);
  for (auto _ : state) {
    const auto t0 = Clock::now();
    PC::get_class()->update(ShipBenchDt);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    w.follow(e);
  }
  Vector3 p;
  game::Entity::get_position(&p, e);
  state.counters["z"] = p.z;
}
BENCHMARK(BM_ShipFlightUpdate)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The same flight without the part: straight ahead, ramped, limited, swept and placed.
struct PlainShip {
  Vector3 pos;
  float ramp = 0.0f, speed = 0.0f, fuel = 1e9f;
  phys::CollisionObject* object = nullptr;
  uint32_t mask = 0;
  Handle entity = game::InvalidHandle;
};

void plain_ship_step(PlainShip& s, float dt)
{
  const float target = 20.0f, accel = 0.1f;
  s.ramp += dt;
  if (s.ramp < accel) {
    const float k = s.ramp / accel;
    s.speed = k * k * (3.0f - 2.0f * k) * target;
  } else {
    s.speed = target;
  }
  Vector3 p = s.pos + Vector3{0, 0, 1} * (s.speed * dt);
  p.x = p.x < -1000.0f ? -1000.0f : p.x > 1000.0f ? 1000.0f : p.x;
  p.y = p.y < -1000.0f ? -1000.0f : p.y > 1000.0f ? 1000.0f : p.y;
  phys::SweepQuery q;
  q.from = Matrix4::translation_matrix(s.pos);
  q.to = Matrix4::translation_matrix(p);
  q.mask = int32_t(s.mask);
  phys::SweepHit hit;
  if (PhysWorld::instance().convex_sweep_test(s.object, q, hit)) p = s.pos;
  game::Entity::set_position(s.entity, p.x, p.y, p.z);
  s.pos = p;
  s.fuel -= dt * 10.0f;
}

void BM_PlainShipStep(benchmark::State& state)
{
  ShipBenchWorld& w = ship_bench_world();
  support::CaptureLog quiet;
  Handle ctrl;
  const Handle e = w.restart(&ctrl);
  // The part's own object lends its shape; the part itself stays paused.
  PC::set_paused(ctrl, 1);
  const qw::PlayerCtrlPart* part = PC::get_class()->get(ctrl);
  PlainShip s;
  game::Entity::get_position(&s.pos, e);
  s.object = part->_collider;
  s.mask = part->_obstacle_mask | part->_world_mask;
  s.entity = e;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    plain_ship_step(s, ShipBenchDt);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    w.follow(e);
  }
  state.counters["z"] = s.pos.z;
}
BENCHMARK(BM_PlainShipStep)->UseManualTime()->Iterations(20000)->Unit(benchmark::kMicrosecond);

// 1000 entities with a trail each, spread over the canyon.
std::vector<Handle> spawn_trailers()
{
  ShipBenchWorld& w = ship_bench_world();
  Handle ctrl;
  w.restart(&ctrl);
  const char* text = "entity { type = \"bench_trailer\" part { type = \"qw.Trail\" ; id = \"trail\" } }";
  if (!game::Entity::has_prototype("bench_trailer")) {
    DataTree tree;
    DataParser parser;
    if (!parser.parse_memory(text, uint32_t(std::char_traits<char>::length(text)), tree, DataParser::FormatText, "b") ||
        !game::Entity::add_prototype(tree.root_node()->child(0)))
      std::abort();
  }
  std::vector<Handle> out(TrailBenchParts);
  for (uint32_t i = 0; i < TrailBenchParts; ++i)
    game::Entity::spawn(&out[i], FixedName("bench_trailer"),
                        Matrix4::translation_matrix(Vector3{float(i % 40) - 20.0f, float(i / 40), float(i)}));
  return out;
}

void BM_TrailParts(benchmark::State& state)
{
  const std::vector<Handle> trailers = spawn_trailers();
  qw::EntityPart::Trail* c = qw::EntityPart::Trail::get_class();
  // A frame of one interval records one position in every part.
  for (auto _ : state) c->update(0.125f);
  state.counters["parts"] = double(trailers.size());
}
BENCHMARK(BM_TrailParts)->Iterations(2000)->Unit(benchmark::kMicrosecond);

struct PlainTrail {
  Node3D* node = nullptr;
  Vector3 ring[16];
  uint32_t head = 0, count = 0;
  float countdown = 0.125f;
};

void BM_PlainTrailRings(benchmark::State& state)
{
  const std::vector<Handle> trailers = spawn_trailers();
  std::vector<PlainTrail> rings(trailers.size());
  for (size_t i = 0; i < trailers.size(); ++i) rings[i].node = game::Entity::get_node(trailers[i]);
  for (auto _ : state) {
    for (PlainTrail& r : rings) {
      r.countdown -= 0.125f;
      if (!(r.countdown < 0.0f)) continue;
      r.ring[r.head] = r.node->get_world_pos();
      r.head = (r.head + 1) % 16;
      if (r.count < 16) ++r.count;
      while (r.countdown < 0.0f) r.countdown += 0.125f;
    }
    benchmark::ClobberMemory();
  }
  state.counters["parts"] = double(rings.size());
}
BENCHMARK(BM_PlainTrailRings)->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace
