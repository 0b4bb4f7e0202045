// 1000 hazards a frame through the Behaviour part: 250 shards and 250 stones waiting for the player,
// 250 rock launchers (half waiting, half active between throws) and 250 floating tech cubes moved every
// frame, against the peer in the same run: a plain loop over an array of structs doing the same tests
// and the same entity calls (the cubes' transforms set through the entity service).
// The "MovingShip" pair hands a moving ship to the behaviours before each frame, as the mission does.
// Run headless with SDL_VIDEODRIVER=offscreen and LP_NUM_THREADS=2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "App/Entities/qw_BehaviourClasses.h"
#include "App/Entities/qw_Behaviours.h"
#include "App/Entities/qw_Tween.h"
#include "Core/dbg_CrashHooks.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_PartClass.h"
#include "animation/ani_Channel.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"

namespace {

constexpr int PerKind = 250;
constexpr float Dt = 1.0f / 60.0f;

int bench_behaviour_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }

struct BehaviourBenchWorld {
  std::unique_ptr<support::PlayHarness> play;
  std::vector<game::Handle> cubes;

  static void prototype(const std::string& type, const std::string& body)
  {
    if (!support::CourseKit::add_prototype(type, body)) std::abort();
  }
  static std::string brain(const char* cls, const std::string& vars)
  {
    return "var { " + vars + " } part { type = \"Behaviour\" ; id = \"brain\" ; class_id = \"" + cls + "\" }";
  }

  BehaviourBenchWorld()
  {
    support::enter_play_folder("bench-behaviours");
    dbg::set_assert_callback(&bench_behaviour_quiet_assert, nullptr);
    play = std::make_unique<support::PlayHarness>();
    game::Behaviour::reset_classes();
    qw::register_behaviours();
    qw::reset_behaviour_state();
    prototype("rb.TechCube01", "");
    prototype("Rock", "");
    prototype("bShard", brain("qw.ShardFall", "threshold_distance = 10"));
    prototype("bStone", brain("qw.RollingStone", "activation_distance = 10"));
    prototype("bLauncher", brain("qw.RockLauncher", "rock_count = 1000000 ; rock_interval = 100000 ; rock_type_0 = \"Rock\""));
    prototype("bBase", brain("qw.TechBase01", ""));
    support::CaptureLog quiet;
    // The player stands far behind everything but the active launchers, which it approaches.
    qw::set_tracked_player(Matrix4::translation_matrix(Vector3(0, 10, -5000)));
    for (int i = 0; i < PerKind; ++i) {
      const float x = float(i % 25) * 8.0f, z = float(i / 25) * 8.0f;
      game::Handle h;
      game::Entity::spawn(&h, FixedName("bShard"), Matrix4::translation_matrix(Vector3(x, 0, 1000 + z)));
      game::Entity::spawn(&h, FixedName("bStone"), Matrix4::translation_matrix(Vector3(x, 0, 2000 + z)));
      const float lz = i % 2 ? -4950.0f : 3000.0f + z;
      game::Entity::spawn(&h, FixedName("bLauncher"), Matrix4::translation_matrix(Vector3(x, 0, lz)));
      game::Entity::spawn(&h, FixedName("bBase"), Matrix4::translation_matrix(Vector3(x, 0, 4000 + z)));
    }
    game::Entity::pool().for_each_live([&](game::Handle h, game::Entity* e) {
      if (e->_type == FixedName("rb.TechCube01")) cubes.push_back(h);
    });
    // The near launchers activate and throw their first rock; after that every frame is alike.
    qw::track_player(Matrix4::translation_matrix(Vector3(0, 10, -4960)), 0.1f);
    for (int f = 0; f < 3; ++f) game::EntityPart::Behaviour::get_class()->update(Dt);
  }
};

BehaviourBenchWorld& bench_world()
{
  static BehaviourBenchWorld* w = new BehaviourBenchWorld;
  return *w;
}

// The mission's frame hands the moving ship over before the behaviours run: it sways back and forth a
// little, so the hazards keep their state while the ship's record and speed change every frame.
void move_ship(uint64_t frame)
{
  const float z = -4960.0f + float(frame % 8) * 0.5f;
  qw::track_player(Matrix4::translation_matrix(Vector3(0, 10, z)), Dt);
}

void run_behaviour_part(benchmark::State& state, bool moving)
{
  BehaviourBenchWorld& w = bench_world();
  game::PartClass* behaviours = game::EntityPart::Behaviour::get_class();
  uint64_t frame = 0;
  for (auto _ : state) {
    if (moving) move_ship(frame++);
    behaviours->update(Dt);
  }
  state.SetItemsProcessed(state.iterations() * 4 * PerKind);
  state.counters["ns_per_hazard"] =
      benchmark::Counter(double(state.iterations()) * 4 * PerKind, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  benchmark::DoNotOptimize(w.cubes.data());
}
void BM_BehaviourPart(benchmark::State& state) { run_behaviour_part(state, false); }
void BM_BehaviourPartMovingShip(benchmark::State& state) { run_behaviour_part(state, true); }
BENCHMARK(BM_BehaviourPart)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BehaviourPartMovingShip)->Unit(benchmark::kMicrosecond);

// The peer: the same state as plain structs, the same tests, the same entity calls.
struct PlainHazard {
  int kind; // 0 shard, 1 stone, 2 launcher, 3 tech base
  Vector3 position;
  float threshold;
  bool active;
  qw::FadeEnvelope cycle;
  game::Handle cube;
  float angle, spin, time, period;
  ani2::Channel::State state;
};

void run_plain_loop(benchmark::State& state, bool moving)
{
  BehaviourBenchWorld& w = bench_world();
  ani2::Channel channel;
  channel.init(ani2::Channel::dataFloat1, ani2::Channel::interpLinear);
  channel.add_key_tcb(0.0f, 12.5f, 1, 1, 0);
  channel.add_key_tcb(2.25f, 27.5f, 1, 1, 0);
  channel.add_key_tcb(4.5f, 12.5f, 1, 1, 0);
  std::vector<PlainHazard> hazards;
  for (int i = 0; i < PerKind; ++i) {
    const float x = float(i % 25) * 8.0f, z = float(i / 25) * 8.0f;
    PlainHazard h{};
    h.kind = 0, h.position = Vector3(x, 0, 1000 + z), h.threshold = 10.0f;
    hazards.push_back(h);
    h.kind = 1, h.position = Vector3(x, 0, 2000 + z);
    hazards.push_back(h);
    h.kind = 2, h.position = Vector3(x, 0, i % 2 ? -4950.0f : 3000.0f + z), h.active = i % 2;
    h.cycle = qw::FadeEnvelope{0.001f, 50000.0f, 0.001f, 50000.0f, 0.0f, 0.0f};
    hazards.push_back(h);
    h.kind = 3, h.cube = w.cubes[size_t(i) % w.cubes.size()], h.spin = 30.0f * 0.017453289f, h.period = 4.5f, h.active = false;
    channel.begin(&h.state);
    hazards.push_back(h);
  }
  uint64_t frame = 0;
  for (auto _ : state) {
    if (moving) move_ship(frame++);
    for (PlainHazard& h : hazards) {
      switch (h.kind) {
      case 0:
        if (h.threshold > std::fabs(qw::tracked_player().translation().z - h.position.z)) h.active = true;
        break;
      case 1:
        if (10.0f > qw::player_horizontal_distance(h.position)) h.active = true;
        break;
      case 2:
        if (!h.active) h.active = qw::player_reaches_within(h.position, 1.0f);
        else if (h.cycle.advance(Dt)) h.active = true;
        break;
      default: {
        if (!game::Entity::is_valid(h.cube)) break;
        h.angle += h.spin * Dt;
        while (h.angle > 6.283184f) h.angle -= 6.283184f;
        h.time += Dt;
        channel.advance(Dt, &h.state);
        if (h.time > h.period) {
          while (h.time > h.period) h.time -= h.period;
          channel.begin(&h.state);
          channel.advance(h.time, &h.state);
        }
        Matrix4 m = Matrix4::rotation_y(h.angle);
        Matrix4 at;
        game::Entity::get_world_xform(&at, h.cube);
        m.set_translation(Vector3(at.translation().x, h.state._value[0], at.translation().z));
        game::Entity::set_xform(h.cube, m);
      }
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 4 * PerKind);
  state.counters["ns_per_hazard"] =
      benchmark::Counter(double(state.iterations()) * 4 * PerKind, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void BM_PlainLoop(benchmark::State& state) { run_plain_loop(state, false); }
void BM_PlainLoopMovingShip(benchmark::State& state) { run_plain_loop(state, true); }
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopMovingShip)->Unit(benchmark::kMicrosecond);

} // namespace
