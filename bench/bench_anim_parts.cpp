// The animating entity parts against plain peers, in one run, at 10k parts each:
//  - "XformAnimationUpdate": one update of the transform-animation part class over 10k playing parts,
//    each advancing its player over the six channels and writing base x offset into its own node,
//    against "PlainXformLoop", the same players in a std::vector, the same offsets written into the
//    same number of nodes, without the pool.
//  - "KeyframedMotionUpdate": one update of the keyframed-motion part class over 10k entities, each
//    playing one looped clip on its own two-bone bar and handing the mixer its weight (which mixes the
//    pose into the mesh), against "PlainMotionLoop", the same motions advanced and the same set_weight
//    calls on a std::vector of bars.
//  - "AnimationPartUpdate": one update of the animation part class over 10k entities, each driving
//    its billboard's scale and colour, against "PlainChannelLoop", the same channels evaluated into
//    the float arrays of a std::vector of players.
//  - "SkeletalTrackerUpdate": one update of the tracker part class over 10k entities, each turning the
//    upper bone of its bar toward a moving point while it blends in, against "PlainTrackerLoop", the
//    same point, smoothstep weight and update_tracker calls on a std::vector of bars.
// Figures are per frame (per 10k updates).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/core_HandleTable.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Animation.h"
#include "Engine/Game/g_EntityPart_Billboard.h"
#include "Engine/Game/g_EntityPart_KeyframedMotion.h"
#include "Engine/Game/g_EntityPart_SkeletalTracker.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartRegistry.h"
#include "animation/ani_AnimationModule.h"
#include "animation/ani_Clip.h"
#include "bench/bench_SkeletalPart.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_Animation2.h"
#include "tools/pack/pack_ChannelSetText.h"
#include "tools/pack/pack_PackageWriter.h"
#include "visual3d/v3_NullNode3D.h"

namespace {

constexpr uint32_t AnimParts = 10000;
const game::Handle AnimBenchEntity = game::make_handle(game::otEntity, 1, 1);

void anim_bench_write(const char* name, const std::string& text)
{
  FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The upper bone of the bar turning about z from 0 to 90 degrees and back over 2 s.
pack::Animation2 anim_bench_bend_clip()
{
  pack::Animation2 c;
  c.channel_layout = 2;
  c.names = {"Bar Upper"};
  pack::Animation2::Node n;
  n.name_index = 0;
  n.set.names = {"pos", "rot"};
  pack::AnimationChannel pos, rot;
  pos.data_type = 3;
  rot.data_type = 4;
  rot.interp_type = 2;
  const float angle[3] = {0.0f, 1.5707963f, 0.0f};
  for (int k = 0; k < 3; ++k) {
    const float t = float(k);
    pos.keys.push_back({3, t, {0, 1, 0, 0}, 0});
    rot.keys.push_back({77, t, {0, 0, std::sin(angle[k] / 2), std::cos(angle[k] / 2)}, 0});
  }
  n.set.channels = {{pos, 0}, {rot, 1}};
  c.nodes = {n};
  return c;
}

// Everything the benchmarks read, written once into a folder of its own; the working folder changes to
// it so the animations and the motion file are found by name:
//  - a looped 2 s path on all six transform channels ("path.tcs");
//  - the billboard's "glow.scale" and "glow.color" over 2 s ("glow.tcs");
//  - the bar's bend clip "bench.bend" in the resource cache and the motion "bend" playing it looped.
struct AnimBenchFiles {
  ani2::AnimationModule module;
  AnimBenchFiles()
  {
    Log::set_verbosity(0);
    char dir[] = "/tmp/bench-anim-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    std::vector<pack::TextChannel> channels;
    for (const char* n : {"pos_x", "pos_y", "pos_z", "rot_h", "rot_p", "rot_b"}) {
      pack::TextChannel c;
      c.name = n;
      c.keys = {{0.0f, {0}}, {1.0f, {45}}, {2.0f, {0}}};
      channels.push_back(c);
    }
    anim_bench_write("path.tcs", pack::write_channel_set_text(channels));
    pack::TextChannel scale, color;
    scale.name = "glow.scale";
    scale.keys = {{0.0f, {1}}, {1.0f, {2}}, {2.0f, {1}}};
    color.name = "glow.color";
    color.data_type = "float4";
    color.keys = {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 1}}, {2.0f, {1, 0, 0, 1}}};
    anim_bench_write("glow.tcs", pack::write_channel_set_text({scale, color}));
    module.initialize(nullptr);

    ani2::Clip::register_class();
    pack::PackageWriter w;
    w.add(ani2::Clip::ClassName, "bench.bend", pack::write_Animation2(anim_bench_bend_clip()), pack::Animation2Version);
    const std::vector<uint8_t> bytes = w.bytes();
    InMemStream ps(bytes.data(), uint32_t(bytes.size()));
    if (!ResourceCache::instance().load_package_stream(ps, "BenchAnimParts")) std::abort();
    anim_bench_write("bend.tc", R"(rc_KeyframedMotionDesc { uid = "bend" ; is_continuous = true
        node { type = "Animation" ; index = 0 ; name = "clip" ; rc_name = "bench.bend" } })");
    game::EntityPart::KeyframedMotion::load_descs("bend.tc");
    if (!game::EntityPart::KeyframedMotion::find_desc("bend")) std::abort();
  }
};
AnimBenchFiles& anim_bench_files()
{
  static AnimBenchFiles files;
  return files;
}

// One node for add_desc or add_prototype; the trees live for the run (prototypes keep their nodes).
const DataNode* anim_part_node(const char* text)
{
  static std::vector<std::unique_ptr<DataTree>> trees;
  trees.push_back(std::make_unique<DataTree>());
  DataParser p;
  p.parse_memory(text, uint32_t(std::char_traits<char>::length(text)), *trees.back(), DataParser::FormatText, "bench");
  return trees.back()->root_node()->child(0);
}

// The part classes registered for a run of entities of one prototype, the pools sized for 10k each
// (after the registration, which sizes them to the default); the entities are spawned in a grid.
struct AnimBenchEntities {
  AnimBenchEntities(std::initializer_list<game::PartClass*> classes, const char* type, const char* prototype)
  {
    anim_bench_files();
    game::reset_part_classes();
    game::reset_prototypes();
    for (game::PartClass* c : classes) game::Entity::register_part_class(c);
    for (game::PartClass* c : classes) c->set_pool_size(AnimParts);
    if (!game::Entity::add_prototype(anim_part_node(prototype))) std::abort();
    for (uint32_t i = 0; i < AnimParts; ++i) {
      game::Handle h;
      game::Entity::spawn(&h, FixedName(type), Matrix4::translation_matrix(Vector3{float(i % 100), float(i / 100), 0}));
      if (h == game::InvalidHandle) std::abort();
    }
  }
  ~AnimBenchEntities()
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    game::reset_part_classes();
    game::reset_prototypes();
  }
};

void BM_XformAnimationUpdate(benchmark::State& state)
{
  anim_bench_files();
  auto* cls = new game::EntityPart::XformAnimation();
  cls->set_pool_size(AnimParts);
  const int32_t uid =
      cls->add_desc(anim_part_node(R"(part { rc_name = "path.tcs" ; looped = true ; initial_state { play = true } })"));
  std::vector<std::unique_ptr<NullNode3D>> nodes;
  std::vector<game::Handle> parts(AnimParts);
  for (game::Handle& h : parts) {
    nodes.push_back(std::make_unique<NullNode3D>());
    cls->create(&h, AnimBenchEntity, uid, nodes.back().get(), nullptr);
  }
  for (auto _ : state) cls->update(0.016f);
  for (game::Handle h : parts) cls->destroy(h, nullptr);
  cls->purge_zombies();
  delete cls;
}
BENCHMARK(BM_XformAnimationUpdate)->Unit(benchmark::kMicrosecond);

void BM_PlainXformLoop(benchmark::State& state)
{
  anim_bench_files();
  static const ani2::ParamBinding six[6] = {
      {"pos_x", 0, 1, {0, 0, 0, 0}}, {"pos_y", 1, 1, {0, 0, 0, 0}}, {"pos_z", 2, 1, {0, 0, 0, 0}},
      {"rot_h", 3, 1, {0, 0, 0, 0}}, {"rot_p", 4, 1, {0, 0, 0, 0}}, {"rot_b", 5, 1, {0, 0, 0, 0}},
  };
  // The players in one block, as the part class's pool holds them; the nodes one by one, as the
  // part's are.
  std::vector<ani2::GenericAnimationPlayer> players(AnimParts);
  std::vector<std::unique_ptr<NullNode3D>> nodes;
  std::vector<Matrix4> bases(AnimParts);
  for (uint32_t i = 0; i < AnimParts; ++i) {
    players[i].set_data("path.tcs");
    if (!players[i].bind(6, six)) std::abort();
    players[i].rewind();
    players[i].set_looped(true);
    nodes.push_back(std::make_unique<NullNode3D>());
  }
  for (auto _ : state)
    for (uint32_t i = 0; i < AnimParts; ++i) {
      players[i].update(0.016f);
      nodes[i]->set_local_xform(bases[i] * game::EntityPart::XformAnimation::offset_of(players[i].values.value));
    }
}
BENCHMARK(BM_PlainXformLoop)->Unit(benchmark::kMicrosecond);

void BM_KeyframedMotionUpdate(benchmark::State& state)
{
  bench::SkeletalPartClass meshes(AnimParts);
  game::EntityPart::KeyframedMotion* motions = game::EntityPart::KeyframedMotion::get_class();
  AnimBenchEntities run({&meshes, motions}, "bench.mover", R"(entity { type = "bench.mover"
      part { type = "SkeletalMesh" ; id = "body" }
      part { type = "KeyframedMotion" ; id = "move" ; target = "body" ; default_motion = "bend" } })");
  // Every part plays its clip on its own bar, one source in its mixer.
  uint32_t playing = 0;
  motions->for_each_live([&](game::Handle, game::KeyframedMotionPart* p) {
    playing += p->_hierarchy && p->_motion.node_count() == 1 && p->_source_i == 0;
  });
  if (playing != AnimParts) std::abort();
  for (auto _ : state) motions->update(0.016f);
}
BENCHMARK(BM_KeyframedMotionUpdate)->Unit(benchmark::kMicrosecond);

void BM_PlainMotionLoop(benchmark::State& state)
{
  anim_bench_files();
  std::vector<bench::BarMesh> bars(AnimParts);
  std::vector<ani2::Motion> motions(AnimParts);
  for (uint32_t i = 0; i < AnimParts; ++i) {
    bars[i].bind();
    motions[i].start(&bars[i].skeleton);
    if (!motions[i].add_animation("bench.bend", true, 1.0f)) std::abort();
    bars[i].mixer.add_source(ani2::blendOverride, &motions[i]);
  }
  for (auto _ : state)
    for (uint32_t i = 0; i < AnimParts; ++i) {
      Vector3 o;
      motions[i].update(0.016f, Vector3(), &o);
      bars[i].mixer.set_weight(0, 1.0f);
    }
  for (ani2::Motion& m : motions) m.reset();
}
BENCHMARK(BM_PlainMotionLoop)->Unit(benchmark::kMicrosecond);

void BM_AnimationPartUpdate(benchmark::State& state)
{
  game::EntityPart::Billboard* boards = game::EntityPart::Billboard::get_class();
  game::EntityPart::Animation* anims = game::EntityPart::Animation::get_class();
  AnimBenchEntities run({boards, anims}, "bench.glow", R"(entity { type = "bench.glow"
      part { type = "Billboard" ; id = "glow" ; size { width = 1 ; height = 1 } }
      part { type = "Animation" ; id = "a" ; rc_name = "glow.tcs" ; looped = true ; initial_state { play = true }
             target { id = "glow" } } })");
  // Every part plays scale and colour into its billboard's block.
  uint32_t bound = 0;
  anims->for_each_live([&](game::Handle, game::AnimationPart* p) { bound += p->_playing && p->_player.values.count == 5 && p->_player.duration() > 1.9f; });
  if (bound != AnimParts) std::abort();
  for (auto _ : state) anims->update(0.016f);
}
BENCHMARK(BM_AnimationPartUpdate)->Unit(benchmark::kMicrosecond);

void BM_PlainChannelLoop(benchmark::State& state)
{
  anim_bench_files();
  static const ani2::ParamBinding glow[2] = {{"glow.scale", 0, 1, {1, 0, 0, 0}}, {"glow.color", 1, 4, {1, 1, 1, 1}}};
  // In one block, as the part class's pool holds them.
  std::vector<ani2::GenericAnimationPlayer> players(AnimParts);
  for (ani2::GenericAnimationPlayer& p : players) {
    p.set_data("glow.tcs");
    if (!p.bind(2, glow)) std::abort();
    p.rewind();
    p.set_looped(true);
  }
  for (auto _ : state)
    for (ani2::GenericAnimationPlayer& p : players) p.update(0.016f);
  benchmark::DoNotOptimize(players.data());
}
BENCHMARK(BM_PlainChannelLoop)->Unit(benchmark::kMicrosecond);

// The tracker's point moves from the bar's top to a point beside it while the weight blends in; both
// take 10 s, so every measured frame interpolates the point and the weight.
constexpr const char* TrackerBenchPrototype = R"(entity { type = "bench.tracker"
    part { type = "SkeletalMesh" ; id = "body" }
    part { type = "SkeletalTracker" ; id = "look" ; target = "body" ; bone_name = "upper" ; axis = "Y"
           targetting_duration = 10 ; blend_duration = 10 } })";
const Vector3 TrackerBenchPoint{2.0f, 1.0f, 0.0f};

void BM_SkeletalTrackerUpdate(benchmark::State& state)
{
  bench::SkeletalPartClass meshes(AnimParts);
  game::EntityPart::SkeletalTracker* trackers = game::EntityPart::SkeletalTracker::get_class();
  AnimBenchEntities run({&meshes, trackers}, "bench.tracker", TrackerBenchPrototype);
  uint32_t active = 0;
  trackers->for_each_live([&](game::Handle h, game::SkeletalTrackerPart* p) {
    active += p->_active;
    game::EntityPart::SkeletalTracker::set_target(h, TrackerBenchPoint);
    game::EntityPart::SkeletalTracker::blend(h, true);
  });
  if (active != AnimParts) std::abort();
  for (auto _ : state) trackers->update(0.0001f);
}
BENCHMARK(BM_SkeletalTrackerUpdate)->Unit(benchmark::kMicrosecond);

void BM_PlainTrackerLoop(benchmark::State& state)
{
  struct Plain {
    int32_t tracker = -1;
    Vector3 from, to;
    float clock = 0.0f, blend = 0.0f;
  };
  std::vector<bench::BarMesh> bars(AnimParts);
  std::vector<Plain> plain(AnimParts);
  for (uint32_t i = 0; i < AnimParts; ++i) {
    bars[i].bind();
    bars[i].mesh.set_local_xform(Matrix4::translation_matrix(Vector3{float(i % 100), float(i / 100), 0}));
    plain[i].tracker = bars[i].mesh.add_tracker("upper", 1);
    if (plain[i].tracker < 0) std::abort();
    bars[i].mesh.enable_tracker(uint32_t(plain[i].tracker), true);
    plain[i].from = bars[i].mesh.tracker_target(uint32_t(plain[i].tracker));
    plain[i].to = TrackerBenchPoint;
  }
  const float d = 10.0f, dt = 0.0001f;
  for (auto _ : state)
    for (uint32_t i = 0; i < AnimParts; ++i) {
      Plain& p = plain[i];
      p.clock = std::fmin(p.clock + dt, d);
      p.blend = std::fmin(p.blend + dt, d);
      const Vector3 point = p.from + (p.to - p.from) * (p.clock / d);
      const float m = p.blend / d;
      bars[i].mesh.update_tracker(uint32_t(p.tracker), point, (3.0f - 2.0f * m) * m * m);
    }
}
BENCHMARK(BM_PlainTrackerLoop)->Unit(benchmark::kMicrosecond);

} // namespace
