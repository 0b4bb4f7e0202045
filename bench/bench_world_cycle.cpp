// A world's packages loaded and unloaded again, as the game does at every change of world (a material
// set with a base preset, two static meshes whose presets derive from it, a static scene of them, a
// texture, collision geometry), against its peer in the same run: loading the same records once, the
// unload left out of the timing. The ratio is what the unload and the tables' bookkeeping add to a
// load. The cycle runs again after the peer and after 2 000 cycles more, to show that nothing
// accumulates. Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Engine/Physics20/phys_PhysWorld.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_CollisionGeometry2.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialPreset.h"
#include "tools/pack/pack_MaterialSet3.h"
#include "tools/pack/pack_Mesh.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_StaticMesh3.h"
#include "tools/pack/pack_StaticScene3.h"
#include "tools/pack/pack_Texture3.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace {

constexpr const char* WorldCycleName = "bench-world";

pack::MaterialPresetRecord world_cycle_preset(const char* uid, const char* base, float r, float g, float b)
{
  pack::MaterialPresetRecord p;
  p.uid = uid;
  p.material_uid = "bench.mesh";
  p.base_uid = base;
  p.signature = {"NONE", "BLEND_NONE"};
  p.pin_uids = {"LIGHTING", "BLEND"};
  p.properties.push_back({"DiffuseColor", "", false, {r, g, b, 1}});
  return p;
}

std::vector<uint8_t> world_cycle_bytes()
{
  pack::MaterialRecord m;
  m.uid = "bench.mesh";
  m.passes.push_back({"default", "shaders/vp-mesh.sl", "shaders/fp-mesh.sl", 0});
  m.pins.push_back({"LIGHTING", "NONE", {{"NONE", "unlit"}, {"PERVERTEX", "per vertex"}}});
  m.pins.push_back({"BLEND", "BLEND_NONE", {{"BLEND_NONE", "opaque"}, {"BLEND_ALPHA", "alpha blended"}}});
  pack::MaterialSet3 set;
  set.materials.push_back(pack::write_Material(m));
  set.presets.push_back(pack::write_MaterialPreset(world_cycle_preset("base", "", 1, 1, 1)));
  pack::PackageWriter w;
  w.add("MaterialSet3", "bench.materials", pack::write_MaterialSet3(set), pack::MaterialSet3Version);
  w.add("StaticMesh3", "bench.box",
        pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(0.3f, 0.3f, 0.3f),
                                                     world_cycle_preset("box", "base", 1, 0, 0))),
        pack::StaticMesh3Version);
  w.add("StaticMesh3", "bench.tile",
        pack::write_StaticMesh3(pack::static_mesh_of(pack::generate_box(1, 0.1f, 1), world_cycle_preset("tile", "base", 0, 0, 1))),
        pack::StaticMesh3Version);
  pack::StaticScene3 scene;
  for (int i = 0; i < 16; ++i)
    scene.entries.push_back({i % 2 ? "bench.box" : "bench.tile", Matrix4::translation_matrix(Vector3{float(i), 0, 0})});
  w.add("StaticScene3", "bench.scene", pack::write_StaticScene3(scene), pack::StaticScene3Version);
  std::vector<uint32_t> texels(64 * 64, 0xFF808080u);
  w.add("Texture3", "bench.sky", pack::write_Texture3(pack::texture_from_argb(64, 64, texels)), pack::Texture3Version);
  pack::CollisionGeometry2 ground;
  for (int z = 0; z <= 16; ++z)
    for (int x = 0; x <= 16; ++x) ground.positions.insert(ground.positions.end(), {float(x), 0.0f, float(z)});
  for (uint32_t z = 0; z < 16; ++z)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t a = z * 17 + x;
      ground.indices.insert(ground.indices.end(), {a, a + 1, a + 18, a, a + 18, a + 17});
    }
  w.add("CollisionGeometry2", "bench.ground", pack::write_CollisionGeometry2(ground), pack::CollisionGeometry2Version);
  return w.bytes();
}

bool world_cycle_load(const std::vector<uint8_t>& bytes)
{
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  return ResourceCache::instance().load_package_stream(s, WorldCycleName);
}

const std::vector<uint8_t>& world_cycle_setup()
{
  static std::vector<uint8_t> bytes = [] {
    rhi_Config config;
    if (!rhi::create_device(config)) {
      std::fprintf(stderr, "no render device\n");
      std::exit(1);
    }
    char dir[] = "/tmp/bench-world-cycle-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("shaders", 0700) != 0) std::abort();
    for (const char* f : {"vp-mesh.sl", "fp-mesh.sl"})
      std::filesystem::copy_file(std::filesystem::path(TARNIS_CONTENT_DIR) / "shaders" / f, std::filesystem::path("shaders") / f);
    ResourceCache::instance().initialize();
    rhi::Texture::register_class();
    if (!VisualWorld3D::instance()->initialize(nullptr) || !PhysWorld::instance().initialize(nullptr)) std::abort();
    std::vector<uint8_t> b = world_cycle_bytes();
    // The first load builds the material's programs and variant, which live for the run.
    if (!world_cycle_load(b) || !ResourceCache::instance().unload_package(WorldCycleName)) std::abort();
    return b;
  }();
  return bytes;
}

void BM_WorldCycle(benchmark::State& state)
{
  const std::vector<uint8_t>& bytes = world_cycle_setup();
  for (auto _ : state) {
    if (!world_cycle_load(bytes)) return state.SkipWithError("load refused");
    ResourceCache::instance().unload_package(WorldCycleName);
  }
}

// The peer: the same package loaded once per iteration; its unload happens outside the timing.
void BM_LoadOnce(benchmark::State& state)
{
  const std::vector<uint8_t>& bytes = world_cycle_setup();
  for (auto _ : state) {
    if (!world_cycle_load(bytes)) return state.SkipWithError("load refused");
    state.PauseTiming();
    ResourceCache::instance().unload_package(WorldCycleName);
    state.ResumeTiming();
  }
}

void BM_WorldCycleAfter2000(benchmark::State& state)
{
  const std::vector<uint8_t>& bytes = world_cycle_setup();
  static bool run = [&] {
    for (int i = 0; i < 2000; ++i)
      if (!world_cycle_load(bytes) || !ResourceCache::instance().unload_package(WorldCycleName)) return false;
    return true;
  }();
  if (!run) return state.SkipWithError("a cycle failed");
  for (auto _ : state) {
    if (!world_cycle_load(bytes)) return state.SkipWithError("load refused");
    ResourceCache::instance().unload_package(WorldCycleName);
  }
}

} // namespace

BENCHMARK(BM_WorldCycle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadOnce)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldCycleAfter2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorldCycle)->Name("BM_WorldCycle/again")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
