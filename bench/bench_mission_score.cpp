// The score's frame on a laid course of 30 canyon tiles, the ship flying between its walls: the score
// update (four sphere sweeps through the physics world and the run bookkeeping) against the same four
// sweeps made straight with Bullet's convexSweepTest (one sphere of radius 1, the same filter, the same
// course) in the same run; and the mission's whole update per frame. Run headless with
// SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <memory>
#include <string>

#include "App/Data/qw_ParamDB.h"
#include "App/Data/vexil_Level.h"
#include "App/Entities/vexil_Game.h"
#include "App/Game/qw_App_Mission.h"
#include "Core/da_TagSet.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "Engine/Physics20/phys_WorldScale.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"
#include "tests/support/support_TestShip.h"
#include "App/Entities/qw_EntityPart_PlayerCtrl.h"

namespace {

constexpr float ScoreBenchZ = 400.0f;

struct ScoreBenchWorld {
  std::unique_ptr<support::PlayHarness> play;
  std::unique_ptr<support::CourseKit> kit;
  std::unique_ptr<Level> level;
  std::unique_ptr<qw::App_Mission> mission;
  support::ShipContent ship;

  ScoreBenchWorld()
  {
    support::enter_play_folder("bench-mission-score");
    play = std::make_unique<support::PlayHarness>();
    kit = std::make_unique<support::CourseKit>("bench-mission-kit");
    support::KitPrefab p;
    p.name = "canyon";
    p.depth = 30.0f;
    p.half_width = 6.0f;
    kit->add(p);
    if (!kit->load()) std::abort();
    level = support::make_level();
    if (!support::load_level_text(kit->env_prefab_text() + "section { length = 1000000 environment { prefab = canyon ; weight = 1 } }\n", *level))
      std::abort();
    auto& calc = ParamDB.gameplay.score_calc;
    calc.side_proximity_bonus.min_distance = 2.0f, calc.side_proximity_bonus.max_distance = 8.0f;
    calc.ground_proximity_bonus.min_distance = 2.0f, calc.ground_proximity_bonus.max_distance = 8.0f;
    calc.zoom_proximity_bonus.min_distance = 2.0f, calc.zoom_proximity_bonus.max_distance = 20.0f;
    ParamDB.gameplay.speed_class.resize(2);
    vexil::Game::instance().start(*level, 0xAAAABBBBu);
    play->look_ahead = 900.0f; // 30 tiles of 30 units
    play->place_player(0.0f, 4.0f, 0.0f);
    play->frame();
    play->place_player(1.0f, 4.0f, ScoreBenchZ);
    mission = std::make_unique<qw::App_Mission>();
    mission->init();
    mission->_score.reset();
    // No world update runs here: the ship stays where the sweeps see both walls and the floor.
    if (!ship.load()) std::abort();
    mission->_player = ship.spawn("", Vector3{1.0f, 4.0f, ScoreBenchZ}, &mission->_player_ctrl);
    if (mission->_player_ctrl == qw::NoHandle) std::abort();
    qw::EntityPart::PlayerCtrl::start(mission->_player_ctrl);
    mission->_has_ctrl = true;
    mission->_flags = qw::App_Mission::MissionRunning;
  }
};

ScoreBenchWorld& score_bench_world()
{
  static ScoreBenchWorld* w = new ScoreBenchWorld;
  return *w;
}

void BM_MissionScoreUpdate(benchmark::State& state)
{
  ScoreBenchWorld& w = score_bench_world();
  support::CaptureLog quiet;
  for (auto _ : state) w.mission->_score.update(1.0f / 60.0f);
  state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The peer: the same four sweeps, straight with Bullet.
void BM_BulletFourSweeps(benchmark::State& state)
{
  ScoreBenchWorld& w = score_bench_world();
  btDiscreteDynamicsWorld* world = PhysWorld::instance().get_world();
  btSphereShape sphere(1.0f * phys::world_scale);
  const int mask = int(~(da::TagSet::parse("CollisionGroup", "trash") | da::TagSet::parse("CollisionGroup", "player"))) & 0xFFFF;
  const float s = phys::world_scale;
  const btVector3 origin(1.0f * s, 4.0f * s, (ScoreBenchZ + 2.0f) * s);
  const btVector3 dirs[4] = {{0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}};
  const float ranges[4] = {20.0f, 8.0f, 8.0f, 8.0f};
  float sum = 0.0f;
  for (auto _ : state) {
    for (int k = 0; k < 4; ++k) {
      btTransform from, to;
      from.setIdentity(), to.setIdentity();
      from.setOrigin(origin);
      to.setOrigin(origin + dirs[k] * (ranges[k] * s));
      btCollisionWorld::ClosestConvexResultCallback cb(from.getOrigin(), to.getOrigin());
      cb.m_collisionFilterGroup = 0xFFFF;
      cb.m_collisionFilterMask = mask;
      world->convexSweepTest(&sphere, from, to, cb, 0.0f);
      if (cb.hasHit()) sum += cb.m_closestHitFraction;
    }
  }
  benchmark::DoNotOptimize(sum);
  (void)w;
  state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_MissionUpdate(benchmark::State& state)
{
  ScoreBenchWorld& w = score_bench_world();
  support::CaptureLog quiet;
  for (auto _ : state) w.mission->update(16);
  state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_MissionScoreUpdate);
BENCHMARK(BM_BulletFourSweeps);
BENCHMARK(BM_MissionUpdate);
