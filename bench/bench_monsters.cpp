// 1000 monsters and flyers a frame through the Behaviour part: 250 bots flying with a look-ahead
// waiting in the queue, 250 drifts tumbling, 250 dolems resting on their spots (their height set every
// frame) and 250 bogs waiting for the player, against the peer in the same run: a plain loop over an
// array of structs doing the same work with the same entity calls. Then the sweep queue's latency, in
// frames from a bot's post to the frame it reads the answer, with 10, 50, 100 and 300 bots flying in
// the play harness (10 requests worked off a frame).
// Run headless with SDL_VIDEODRIVER=offscreen and LP_NUM_THREADS=2.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "App/Entities/qw_Behaviours.h"
#include "App/Entities/qw_MonsterClasses.h"
#include "App/Entities/qw_Tween.h"
#include "Core/dbg_CrashHooks.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Behaviour.h"
#include "Engine/Game/g_PartClass.h"
#include "animation/ani_Channel.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PlayHarness.h"

namespace {

// Measures the behaviours through one MonsterBenchWorld, which bench_world() builds on first use
// and all three benchmarks share. BM_BehaviourPart updates the spawned parts through their class,
// while BM_PlainLoop keeps its own copy of the state in PlainFlyer structs and moves the same
// entities. BM_SweepQueueLatency destroys those entities and spawns its own bots, so it has to run
// after the other two.
constexpr int PerKind = 250;
constexpr float Dt = 1.0f / 60.0f;

// Installed as the assert callback for the whole process; it reports nothing and returns 0.
int bench_monster_quiet_assert(const char*, const char*, const char*, int, bool, void*) { return 0; }

// Keeps handles for three kinds only: the plain loop moves bots, drifts and dolems, but never
// touches a bog's entity.
struct MonsterBenchWorld {
  std::unique_ptr<support::PlayHarness> play;
  std::vector<game::Handle> bots, drifts, dolems;

  // A prototype that fails to register ends the process, since the timings would mean nothing
  // without its monsters.
  static void prototype(const std::string& type, const std::string& body)
  {
    if (!support::CourseKit::add_prototype(type, body)) std::abort();
  }
  // The part id "brain" is the name by which BM_SweepQueueLatency finds the part again, so the two
  // must agree.
  static std::string brain(const char* cls, const std::string& vars)
  {
    return "var { " + vars + " } part { type = \"Behaviour\" ; id = \"brain\" ; class_id = \"" + cls + "\" }";
  }
  static game::Handle spawn(const char* type, const Vector3& at)
  {
    game::Handle h;
    return game::Entity::spawn(&h, FixedName(type), Matrix4::translation_matrix(at));
  }

  MonsterBenchWorld()
  {
    support::enter_play_folder("bench-monsters");
    dbg::set_assert_callback(&bench_monster_quiet_assert, nullptr);
    play = std::make_unique<support::PlayHarness>();
    // The classes are cleared before they are registered, and both steps come before the
    // prototypes that name them by class_id.
    game::Behaviour::reset_classes();
    qw::register_behaviours();
    qw::reset_behaviour_state();
    // The bots and dolems start at once; the bogs wait for a player far away.
    prototype("mBot", brain("qw.Bot", "activation_time = 1000000"));
    prototype("mDrift", brain("qw.Drift", "velocity = 45"));
    prototype("mDolem", brain("qw.Dolem", "activation_time = 1000000 ; descend_duration = 0.01"));
    prototype("mBog", brain("qw.Bog", "fire_rate = 2"));
    support::CaptureLog quiet;
    // Two positions 10 units and 0.1 s apart give the tracked player a motion of 100 units per
    // second. It stays almost 9000 units from the nearest bog.
    qw::set_tracked_player(Matrix4::translation_matrix(Vector3(0, 10, -5000)));
    qw::track_player(Matrix4::translation_matrix(Vector3(0, 10, -4990)), 0.1f);
    for (int i = 0; i < PerKind; ++i) {
      // Each kind fills a grid of 25 by 10 with a spacing of 8, in its own band of z. Index 249
      // gives x = 192 and z = 72 within the band.
      const float x = float(i % 25) * 8.0f, z = float(i / 25) * 8.0f;
      bots.push_back(spawn("mBot", Vector3(x, 20, 1000 + z)));
      drifts.push_back(spawn("mDrift", Vector3(x, 20, 2000 + z)));
      dolems.push_back(spawn("mDolem", Vector3(x, 0, 3000 + z)));
      spawn("mBog", Vector3(x, 0, 4000 + z));
    }
    // Past the first look-ahead post and the dolems' short drop, every frame is alike.
    for (int f = 0; f < 40; ++f) game::EntityPart::Behaviour::get_class()->update(Dt);
  }
};

// The world is allocated once and never deleted, so no destructor runs at exit.
MonsterBenchWorld& bench_world()
{
  static MonsterBenchWorld* w = new MonsterBenchWorld;
  return *w;
}

void BM_BehaviourPart(benchmark::State& state)
{
  bench_world();
  game::PartClass* behaviours = game::EntityPart::Behaviour::get_class();
  for (auto _ : state) behaviours->update(Dt);
  state.SetItemsProcessed(state.iterations() * 4 * PerKind);
  // A rate inverted is time per behaviour: 50 microseconds for an iteration over 1000 behaviours
  // shows as 50 ns.
  state.counters["ns_per_behaviour"] = benchmark::Counter(double(state.iterations()) * 4 * PerKind,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BehaviourPart)->Unit(benchmark::kMicrosecond);

// The peer: the same state as plain structs, the same tests, the same entity calls.
struct PlainFlyer {
  int kind; // 0 bot, 1 drift, 2 dolem, 3 bog
  game::Handle entity;
  Matrix4 xform;
  Vector3 axis;
  float angle, velocity;
  qw::FloatTween speed, bob;
  bool pending;
  Random random;
  ani2::Channel::State state;
};

void BM_PlainLoop(benchmark::State& state)
{
  MonsterBenchWorld& w = bench_world();
  ani2::Channel channel;
  channel.init(ani2::Channel::dataFloat1, ani2::Channel::interpLinear);
  // The height falls from 110 to 10 within 0.01 s, which is less than one step of Dt. All dolems
  // share this channel, and each keeps its own playback state.
  channel.add_key_tcb(0.0f, 110.0f, 1, 1, 0);
  channel.add_key_tcb(0.01f, 10.0f, 1, 1, 0);
  std::vector<PlainFlyer> flyers;
  for (int i = 0; i < PerKind; ++i) {
    const float x = float(i % 25) * 8.0f, z = float(i / 25) * 8.0f;
    PlainFlyer f{};
    f.kind = 0, f.entity = w.bots[size_t(i)], f.xform = Matrix4::translation_matrix(Vector3(x, 20, 1000 + z));
    f.velocity = 10.0f, f.pending = true;
    f.speed = qw::FloatTween{qw::FloatTween::Linear, 0.7f, 0.0f, 0.0f, 10.0f, 0.0f};
    f.bob = qw::FloatTween{qw::FloatTween::Smooth, 0.5f, 0.0f, 0.0f, 0.0f, 0.5f};
    f.random.seed(uint32_t(i));
    flyers.push_back(f);
    // The same f is changed and pushed again, so fields not set here keep the previous kind's
    // values. The four kinds end up interleaved in the array, and the switch takes another case at
    // each element.
    f.kind = 1, f.entity = w.drifts[size_t(i)], f.axis = Vector3(0.6f, 0.8f, 0.0f), f.velocity = 45.0f;
    flyers.push_back(f);
    f.kind = 2, f.entity = w.dolems[size_t(i)], f.xform = Matrix4::translation_matrix(Vector3(x, 0, 3000 + z));
    channel.begin(&f.state);
    flyers.push_back(f);
    f.kind = 3, f.xform = Matrix4::translation_matrix(Vector3(x, 0, 4000 + z));
    flyers.push_back(f);
  }
  for (auto _ : state) {
    for (PlainFlyer& f : flyers) {
      switch (f.kind) {
      case 0: {
        f.speed.advance(Dt);
        f.bob.advance(Dt);
        if (f.bob.is_done()) {
          // The next target lies on the other side of zero: from a value of 2, a random part of
          // 0.5 gives -(1.5 + 0.5) = -2. A value of exactly 0 goes negative.
          const float sign = f.bob.value < 0.0f ? 1.0f : -1.0f;
          const float magnitude = 1.5f + f.random.rand_float(1.5f);
          f.bob.set_target(sign * magnitude, 0.8f + f.random.rand_float(1.5f));
        }
        f.xform.set_translation(f.xform.translation() + f.xform.column(2) * (f.speed.value * Dt));
        // The bob goes into a copy only. Added to f.xform it would pile up frame after frame and
        // carry the bot off its path.
        Matrix4 shown = f.xform;
        Vector3 p = f.xform.translation();
        p.y += f.bob.value;
        shown.set_translation(p);
        game::Entity::set_xform(f.entity, shown);
        break;
      }
      case 1: {
        f.angle += f.velocity * Dt;
        // At 45 degrees per second the angle grows by about 0.75 a frame and wraps after some 480
        // frames. The negated test also sends a NaN into this branch.
        if (!(std::fabs(f.angle) < 360.0f)) f.angle = std::fmod(f.angle, 360.0f);
        const float r = f.angle * 0.017453289f, c = std::cos(r), s = std::sin(r), t = 1.0f - c;
        // The rotation formula below needs a unit axis, and the division needs one that is not
        // zero. The matrix is built afresh from the angle, so rounding errors do not build up in
        // it.
        const Vector3 a = f.axis * (1.0f / f.axis.length());
        Matrix4 m;
        m(0, 0) = t * a.x * a.x + c, m(0, 1) = t * a.x * a.y - s * a.z, m(0, 2) = t * a.x * a.z + s * a.y;
        m(1, 0) = t * a.x * a.y + s * a.z, m(1, 1) = t * a.y * a.y + c, m(1, 2) = t * a.y * a.z - s * a.x;
        m(2, 0) = t * a.x * a.z - s * a.y, m(2, 1) = t * a.y * a.z + s * a.x, m(2, 2) = t * a.z * a.z + c;
        m.set_translation(f.xform.translation());
        game::Entity::set_xform(f.entity, m);
        break;
      }
      case 2: {
        channel.advance(Dt, &f.state);
        Vector3 p = f.xform.translation();
        // The channel gives the height itself, not a change to it, so y is replaced while x and z
        // stay.
        p.y = f.state._value[0];
        f.xform.set_translation(p);
        game::Entity::set_xform(f.entity, f.xform);
        break;
      }
      default:
        // The player is far out of reach, so a bog costs just this distance test.
        if (qw::player_reaches_within(f.xform.translation(), 1.0f)) f.pending = false;
      }
    }
    // Makes the compiler treat the flyers' memory as read, so their updates cannot be optimised
    // away.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 4 * PerKind);
  state.counters["ns_per_behaviour"] = benchmark::Counter(double(state.iterations()) * 4 * PerKind,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

// Frames from a look-ahead's post to the frame its bot reads the answer, over 10 s of flight.
void BM_SweepQueueLatency(benchmark::State& state)
{
  MonsterBenchWorld& w = bench_world();
  const int n = int(state.range(0));
  double mean = 0.0, worst = 0.0;
  for (auto _ : state) {
    game::Entity::destroy_all();
    // A pass with no time elapsed separates the destruction from the new spawns.
    game::Entity::update(0.0f);
    std::vector<game::Handle> bots;
    for (int i = 0; i < n; ++i)
      bots.push_back(MonsterBenchWorld::spawn("mBot", Vector3(float(i % 30) * 10.0f, 20, 500 + float(i / 30) * 10.0f)));
    w.play->place_player(0, 10, 0);
    qw::set_tracked_player(w.play->player);
    // Flies the player forward along z and reports each new position to the behaviours.
    w.play->script = [](support::PlayHarness& h) {
      Vector3 p = h.player.translation();
      p.z += h.speed * h.dt;
      h.player.set_translation(p);
      qw::track_player(h.player, h.dt);
    };
    // Holds the frame in which a bot's request was first seen pending, or -1 while none is being
    // timed.
    std::vector<int> posted(size_t(n), -1);
    double sum = 0.0;
    int reads = 0;
    for (int frame = 0; frame < 600; ++frame) {
      w.play->frame();
      for (int i = 0; i < n; ++i) {
        const game::BehaviourPart* p = nullptr;
        game::Handle part = game::InvalidHandle;
        // The part is looked up again each frame, and a bot without one is skipped.
        game::Entity::find_part(&part, bots[size_t(i)], FixedName("brain"));
        p = game::EntityPart::Behaviour::get_class()->get(part);
        const auto* b = p ? static_cast<const qw::Bot*>(p->object) : nullptr;
        if (!b) continue;
        // The flag is sampled after the frame has run. Seen pending after frame 12 and clear after
        // frame 15, a request counts as 3 frames; the smallest latency that can be recorded is 1.
        if (b->look_ahead_pending && posted[size_t(i)] < 0) posted[size_t(i)] = frame;
        if (!b->look_ahead_pending && posted[size_t(i)] >= 0) {
          const int latency = frame - posted[size_t(i)];
          sum += latency;
          worst = std::max(worst, double(latency));
          ++reads;
          posted[size_t(i)] = -1;
        }
      }
    }
    // Requests still pending after the last frame are left out, and a run without any reads
    // reports 0.
    mean = reads ? sum / reads : 0.0;
    // The harness is shared between runs, so the script must not stay behind.
    w.play->script = nullptr;
  }
  state.counters["bots"] = n;
  state.counters["mean_frames"] = mean;
  state.counters["worst_frames"] = worst;
}
// One iteration is enough, as it already covers 600 frames.
BENCHMARK(BM_SweepQueueLatency)->Arg(10)->Arg(50)->Arg(100)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
