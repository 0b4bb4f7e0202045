// The drawing entity parts against plain peers, in one run, at 10k parts:
//  - "BillboardPartUpdate": one update of the billboard part class over 10k parts bound to animation
//    data, against "BillboardVectorLoop", the same set_size and set_color calls on a std::vector of
//    viz3::Billboard.
//  - "SegmentPartUpdate": one update of the segment-billboard part class over 10k bands bound to two
//    sockets of their entity's skeletal mesh, against "SegmentVectorLoop", a loop that reads the same
//    socket transforms from the skeleton (mesh local x bone x socket frame) and calls set_segment on a
//    std::vector of viz3::SegmentBillboard.
//  - "StaticMeshPartCycle", "SkeletalMeshPartCycle", "StaticScenePartCycle": create, destroy and purge
//    of 10k parts of the classes without an update (each shown in the scene with its resource), against
//    "...DirectCycle", making and releasing the same visuals directly on vectors.
// Figures are per frame (per 10k updates) and per cycle (10k creates + destroys + the purge).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Log.h"
#include "bench/bench_SkeletalPart.h"
#include "Core/io_MemStream.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPart_Billboard.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_ObjectPool.h"
#include "Engine/Game/g_PartRegistry.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_MeshSkeleton.h"
#include "tools/pack/pack_SkeletalMesh3.h"
#include "visual3d/v3_MeshSkeleton.h"
#include "visual3d/v3_MeshSkeletonInst.h"
#include "visual3d/v3_SkeletalMesh.h"
#include "Engine/Game/g_EntityPart_Mesh.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "render-dx11/rhi_Device.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "tools/pack/pack_StaticScene3.h"
#include "visual3d/v3_Scene.h"
#include "visual3d/v3_SkeletalMesh3.h"
#include "visual3d/v3_StaticMesh.h"
#include "visual3d/v3_StaticScene.h"
#include "visual3d/v3_VisualWorld3D.h"

#include <filesystem>
#include <unistd.h>

namespace {

constexpr uint32_t Parts = 10000;

const DataNode* bench_part_node(const std::string& text)
{
  static std::vector<std::unique_ptr<DataTree>> trees;
  trees.push_back(std::make_unique<DataTree>());
  DataParser p;
  p.parse_memory(text.data(), uint32_t(text.size()), *trees.back(), DataParser::FormatText, "bench");
  return trees.back()->root_node()->child(0);
}

const game::Handle BoardEntity = game::make_handle(game::otEntity, 1, 1);

void BM_BillboardPartUpdate(benchmark::State& state)
{
  Log::set_verbosity(0);
  auto* cls = new game::EntityPart::Billboard();
  cls->set_pool_size(Parts);
  const int32_t uid = cls->add_desc(bench_part_node("part { size { width = 2 ; height = 0.5 } }"));
  std::vector<game::Handle> parts(Parts);
  std::vector<float> data(Parts * 5);
  for (uint32_t i = 0; i < Parts; ++i) {
    cls->create(&parts[i], BoardEntity, uid, nullptr, nullptr);
    float* d = &data[i * 5];
    d[0] = 1.0f + float(i % 7) * 0.1f, d[1] = 0.5f, d[2] = 1.2f, d[3] = -0.1f, d[4] = 1.0f;
    game::PartQuery q;
    q.request = game::request_name(game::Request::SetAnimationData);
    q.args.set_user_data(calc_hash("data"), "data", d);
    cls->query(parts[i], &q);
  }
  for (auto _ : state) cls->update(0.016f);
  for (game::Handle h : parts) cls->destroy(h, nullptr);
  cls->purge_zombies();
  delete cls;
}
BENCHMARK(BM_BillboardPartUpdate)->Unit(benchmark::kMicrosecond);

void BM_BillboardVectorLoop(benchmark::State& state)
{
  std::vector<viz3::Billboard> boards(Parts);
  std::vector<float> data(Parts * 5);
  for (uint32_t i = 0; i < Parts; ++i) {
    float* d = &data[i * 5];
    d[0] = 1.0f + float(i % 7) * 0.1f, d[1] = 0.5f, d[2] = 1.2f, d[3] = -0.1f, d[4] = 1.0f;
  }
  const float w = 2.0f, h = 0.5f;
  using viz3::billboard_detail::clamp_unit;
  for (auto _ : state)
    for (uint32_t i = 0; i < Parts; ++i) {
      const float* d = &data[i * 5];
      boards[i].set_size(w * d[0], h * d[0]);
      boards[i].set_color(Color(clamp_unit(d[1]), clamp_unit(d[2]), clamp_unit(d[3]), clamp_unit(d[4])));
    }
  benchmark::DoNotOptimize(boards.data());
}
BENCHMARK(BM_BillboardVectorLoop)->Unit(benchmark::kMicrosecond);

void BM_SegmentPartUpdate(benchmark::State& state)
{
  Log::set_verbosity(0);
  game::reset_part_classes();
  game::reset_prototypes();
  auto meshes = std::make_unique<bench::SkeletalPartClass>(Parts);
  game::EntityPart::SegmentBillboard* bands = game::EntityPart::SegmentBillboard::get_class();
  game::Entity::register_part_class(meshes.get());
  game::Entity::register_part_class(bands);
  // After the registration, which sizes every pool to the default.
  bands->set_pool_size(Parts);
  game::Entity::add_prototype(bench_part_node(R"(entity { type = "bench.band"
      part { type = "SkeletalMesh" ; id = "body" }
      part { type = "SegmentBillboard" ; size { width = 0.2 } ; attach { locator = "root, tip" } } })"));
  for (uint32_t i = 0; i < Parts; ++i) {
    game::Handle h;
    game::Entity::spawn(&h, FixedName("bench.band"), Matrix4::translation_matrix(Vector3{float(i % 100), float(i / 100), 0}));
  }
  game::PoolStats st;
  bands->get_stats(&st);
  if (st.used != Parts) std::abort();
  for (auto _ : state) bands->update(0.016f);
  game::Entity::destroy_all();
  game::Entity::update(0.0f);
  game::reset_part_classes();
  game::reset_prototypes();
}
BENCHMARK(BM_SegmentPartUpdate)->Unit(benchmark::kMicrosecond);

void BM_SegmentVectorLoop(benchmark::State& state)
{
  const MeshSkeleton& data = bench::bar_skeleton();
  std::vector<bench::BarMesh> meshes(Parts);
  std::vector<viz3::SegmentBillboard> bands(Parts);
  for (bench::BarMesh& m : meshes) m.bind();
  const int32_t sockets[2] = {data.find_socket("root"), data.find_socket("tip")};
  for (auto _ : state)
    for (uint32_t i = 0; i < Parts; ++i) {
      bench::BarMesh& m = meshes[i];
      Vector3 ends[2];
      for (int k = 0; k < 2; ++k) {
        const MeshSkeleton::Socket& s = data.socket(uint32_t(sockets[k]));
        ends[k] = (m.mesh._local_xform * m.skeleton.get_part_xform(s.bone) * s.frame).translation();
      }
      bands[i].set_segment(ends[0], ends[1], 0.2f);
    }
  benchmark::DoNotOptimize(bands.data());
}
BENCHMARK(BM_SegmentVectorLoop)->Unit(benchmark::kMicrosecond);

// The render device (with a "World" buffer for every shown mesh), the materials and a package of a box,
// the two-bone bar and a scene of three boxes; made once.
viz3::Scene* bench_content()
{
  static viz3::Scene* scene = [] {
    Log::set_verbosity(0);
    rhi_Config config;
    config.pool.max_const_buffer_count = 65536;
    if (!rhi::create_device(config)) {
      std::fprintf(stderr, "no render device\n");
      std::exit(1);
    }
    char dir[] = "/tmp/bench-visual-parts-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) std::abort();
    support::install_content_shaders();
    ResourceCache::instance().initialize();
    MeshSkeleton::register_resource_class();
    SkeletalMesh3::register_resource_class();
    viz3::StaticMeshResource::register_class();
    viz3::StaticSceneResource::register_class();
    if (!support::register_material(support::skinned_material("bench.skinned")) ||
        !support::register_material(support::mesh_material("bench.mesh")))
      std::abort();
    static support::TestPackage package("bench-visual-parts");
    const pack::TwoBoneBar bar = pack::generate_two_bone_bar(0.25f, 1.0f);
    pack::SkeletalMeshRecord r;
    pack::SkeletalMeshPartRecord part;
    part.name = "bar";
    part.skins = {{"plain", {support::mesh_preset("bench.white", "bench.skinned")}}};
    part.mesh = bar.mesh;
    r.parts.push_back(part);
    r.skeleton = "bench.bar";
    for (int i = 0; i < 4; ++i) r.sphere[i] = bar.sphere[i];
    for (int i = 0; i < 3; ++i) r.box_min[i] = bar.box_min[i], r.box_max[i] = bar.box_max[i];
    package.add("MeshSkeleton", "bench.bar", pack::write_MeshSkeleton(bar.skeleton), MeshSkeleton::Version);
    package.add("SkeletalMesh3", "bench.bar-mesh", pack::write_SkeletalMesh3(r), SkeletalMesh3::Version);
    package.add("StaticMesh3", "bench.box",
                pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(0.1f, 0.1f, 0.1f),
                                                             support::mesh_preset("bench.box", "bench.mesh"))),
                pack::StaticMesh3Version);
    pack::StaticScene3 three;
    for (float x : {0.0f, 1.0f, 2.0f}) {
      pack::StaticSceneEntry e;
      e.mesh = "bench.box";
      e.xform = Matrix4::translation_matrix(Vector3{x, 0, 0});
      three.entries.push_back(e);
    }
    package.add("StaticScene3", "bench.three", pack::write_StaticScene3(three), pack::StaticScene3Version);
    if (!package.load()) std::abort();
    if (chdir("/") != 0) std::abort();
    std::filesystem::remove_all(dir);
    return VisualWorld3D::instance()->create_scene("bench");
  }();
  return scene;
}

// Create, destroy (newest first, as a scene gives nodes back cheapest) and purge of 10k parts.
template <class Class>
void bench_part_cycle(benchmark::State& state, const char* node)
{
  viz3::Scene* scene = bench_content();
  auto* cls = new Class();
  cls->set_pool_size(Parts);
  const int32_t uid = cls->add_desc(bench_part_node(node));
  std::vector<game::Handle> parts(Parts);
  for (auto _ : state) {
    for (game::Handle& h : parts) cls->create(&h, BoardEntity, uid, nullptr, scene);
    for (uint32_t i = Parts; i-- > 0;) cls->destroy(parts[i], scene);
    cls->purge_zombies();
  }
  benchmark::DoNotOptimize(parts.data());
  delete cls;
}

void BM_StaticMeshPartCycle(benchmark::State& state)
{
  bench_part_cycle<game::EntityPart::StaticMesh>(state, R"(part { rc_name = "bench.box" ; priority = 2 })");
}
BENCHMARK(BM_StaticMeshPartCycle)->Unit(benchmark::kMillisecond);

void BM_StaticMeshDirectCycle(benchmark::State& state)
{
  viz3::Scene* scene = bench_content();
  std::vector<viz3::StaticMesh> meshes(Parts);
  for (auto _ : state) {
    for (viz3::StaticMesh& m : meshes) {
      m.set_mesh("bench.box");
      m.set_xform(Matrix4());
      m.set_priority(10002);
      m.set_hidden(false);
      scene->add(&m);
    }
    for (uint32_t i = Parts; i-- > 0;) {
      scene->remove(&meshes[i]);
      meshes[i].release();
    }
  }
  benchmark::DoNotOptimize(meshes.data());
}
BENCHMARK(BM_StaticMeshDirectCycle)->Unit(benchmark::kMillisecond);

void BM_SkeletalMeshPartCycle(benchmark::State& state)
{
  bench_part_cycle<game::EntityPart::SkeletalMesh>(state, R"(part { rc_name = "bench.bar-mesh" })");
}
BENCHMARK(BM_SkeletalMeshPartCycle)->Unit(benchmark::kMillisecond);

struct DirectSkeletal {
  viz3::SkeletalMesh mesh;
  MultiPartObject3D::Pose pose;
  ani2::MotionMixer mixer;
};

void BM_SkeletalMeshDirectCycle(benchmark::State& state)
{
  viz3::Scene* scene = bench_content();
  std::vector<DirectSkeletal> meshes(Parts);
  for (auto _ : state) {
    for (DirectSkeletal& m : meshes) {
      m.mesh.set_mesh("bench.bar-mesh");
      m.mesh.get_skeleton()->set_motive_part(0, m.mesh.get_skeleton()->part_count() - 1);
      m.mesh.get_rest_pose(m.pose);
      m.mesh.set_local_xform(Matrix4());
      scene->add(&m.mesh);
      m.mixer.clear_sources();
      m.mixer.set_target(&m.mesh, &m.pose);
      m.mesh.set_hidden(false);
    }
    for (uint32_t i = Parts; i-- > 0;) {
      scene->remove(&meshes[i].mesh);
      meshes[i].mesh.release_meshes();
      meshes[i].mesh.release_skeleton();
      meshes[i].mixer.set_target(nullptr, nullptr);
    }
  }
  benchmark::DoNotOptimize(meshes.data());
}
BENCHMARK(BM_SkeletalMeshDirectCycle)->Unit(benchmark::kMillisecond);

void BM_StaticScenePartCycle(benchmark::State& state)
{
  bench_part_cycle<game::EntityPart::StaticScene>(state, R"(part { rc_name = "bench.three" })");
}
BENCHMARK(BM_StaticScenePartCycle)->Unit(benchmark::kMillisecond);

void BM_StaticSceneDirectCycle(benchmark::State& state)
{
  bench_content();
  std::vector<viz3::StaticScene> scenes(Parts);
  for (auto _ : state) {
    for (viz3::StaticScene& s : scenes) {
      s.load("bench.three");
      s.set_xform(Matrix4());
      s.set_visible(true);
    }
    for (uint32_t i = Parts; i-- > 0;) scenes[i].clear();
  }
  benchmark::DoNotOptimize(scenes.data());
}
BENCHMARK(BM_StaticSceneDirectCycle)->Unit(benchmark::kMillisecond);

} // namespace
