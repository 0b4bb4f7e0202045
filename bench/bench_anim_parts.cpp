// The transform-animation part against a plain peer, in one run, at 10k parts:
//  - "XformAnimationUpdate": one update of the part class over 10k playing parts, each advancing its
//    player over the six channels and writing base x offset into its own node;
//  - "PlainXformLoop": the same players in a std::vector, the same offsets written into the same
//    number of nodes, without the pool.
// Figures are per frame (per 10k updates).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "Engine/Game/g_EntityPart_Animation.h"
#include "animation/ani_AnimationModule.h"
#include "tools/pack/pack_ChannelSetText.h"
#include "visual3d/v3_NullNode3D.h"

namespace {

constexpr uint32_t AnimParts = 10000;
const game::Handle AnimBenchEntity = game::make_handle(game::otEntity, 1, 1);

// A looped 2 s path on all six channels, written once into a folder of its own; the working folder
// changes to it so the animation is found by name.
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
    const std::string text = pack::write_channel_set_text(channels);
    FILE* f = std::fopen("path.tcs", "wb");
    if (!f) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    module.initialize(nullptr);
  }
};
AnimBenchFiles& anim_bench_files()
{
  static AnimBenchFiles files;
  return files;
}

const DataNode* anim_part_node(const char* text)
{
  static DataTree tree;
  DataParser p;
  p.parse_memory(text, uint32_t(std::char_traits<char>::length(text)), tree, DataParser::FormatText, "bench");
  return tree.root_node()->child(0);
}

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
  std::vector<std::unique_ptr<ani2::GenericAnimationPlayer>> players;
  std::vector<std::unique_ptr<NullNode3D>> nodes;
  std::vector<Matrix4> bases(AnimParts);
  for (uint32_t i = 0; i < AnimParts; ++i) {
    players.push_back(std::make_unique<ani2::GenericAnimationPlayer>());
    players.back()->set_data("path.tcs");
    players.back()->bind(6, six);
    players.back()->rewind();
    players.back()->set_looped(true);
    nodes.push_back(std::make_unique<NullNode3D>());
  }
  for (auto _ : state)
    for (uint32_t i = 0; i < AnimParts; ++i) {
      players[i]->update(0.016f);
      nodes[i]->set_local_xform(bases[i] * game::EntityPart::XformAnimation::offset_of(players[i]->values.value));
    }
}
BENCHMARK(BM_PlainXformLoop)->Unit(benchmark::kMicrosecond);

} // namespace
