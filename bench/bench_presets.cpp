// Material presets against writing the same render state by hand, in one run:
// - a base preset's set_prop with 100 derived presets that each own a buffer (101 buffers rewritten),
//   against writing the same value straight into the same 101 registers with rhi::set_const_data;
// - fill_packet plus release_packet, against filling the same packet by hand (the same pipeline state,
//   buffers, a new Unique buffer with its default written, then destroyed).
// Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_MaterialPreset.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialVariant.h"

namespace {

// World takes four registers of a unique buffer, so the by-hand benchmark creates such a buffer
// for each packet and writes 4 registers from 0.
const char* const bench_presets_vp = R"(
vertex_in { float3 position : POSITION; };
vertex_out { float4 position : POSITION; };
[unique, Object] property float4x4 World;
vertex_out main(vertex_in i) { vertex_out o; o.position = mul(World, float4(i.position, 1.0)); return o; }
)";
// Two material properties, so that a derived preset can set Gloss itself while its DiffuseColor
// still follows the base.
const char* const bench_presets_fp = R"(
fragment_in { float4 position : POSITION; };
fragment_out { float4 color : COLOR0; };
[shared, Material] property float4 DiffuseColor = float4(1, 1, 1, 1);
[shared, Material] property float4 Gloss = float4(0, 0, 0, 0);
fragment_out main(fragment_in i) { fragment_out o; o.color = DiffuseColor + Gloss; return o; }
)";

// Built once and shared by all four benchmarks. One reg serves all the buffers because every
// preset uses the same material and pass.
struct PresetBench {
  viz3::MaterialPreset* base = nullptr;
  std::vector<viz3::MaterialPreset*> derived;
  std::vector<rhi::Handle> buffers; // every preset-owned buffer, base first
  uint32_t reg = 0;
};

void bench_presets_write(const char* path, const char* text)
{
  FILE* f = std::fopen(path, "wb");
  if (!f) std::abort();
  std::fwrite(text, 1, std::strlen(text), f);
  std::fclose(f);
}

// Sends the record through its packed bytes, so the preset is built by load as from a file.
// Nothing here deletes the preset: it has to outlive the registration and the raw pointers kept in
// PresetBench.
viz3::MaterialPreset* bench_presets_load(const pack::MaterialPresetRecord& r)
{
  std::string bytes = pack::write_MaterialPreset(r);
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  auto* p = new viz3::MaterialPreset;
  if (!p->load(s) || !viz3::Material::register_preset(p)) std::abort();
  return p;
}

// The first caller pays for the whole setup. Each benchmark calls this before its loop, so the
// setup stays out of the timing.
PresetBench& bench_presets()
{
  static PresetBench b = [] {
    PresetBench out;
    // The last argument 0 keeps a driver already chosen in the environment. It has to be set
    // before the device is created, as SDL reads it when video starts.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // A writable array, because mkdtemp replaces the X characters in place and the result is used
    // again for chdir and remove_all.
    char dir[] = "/tmp/bench-presets-XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0 || mkdir("shaders", 0700) != 0) std::abort();
    bench_presets_write("shaders/vp.sl", bench_presets_vp);
    bench_presets_write("shaders/fp.sl", bench_presets_fp);
    if (!rhi::create_device(rhi_Config{})) std::abort();
    pack::MaterialRecord m;
    m.uid = "bench";
    // The shader paths are relative and resolve only while the temporary folder is the working
    // directory. The pass name is the one BM_FillAndReleasePacket asks for.
    m.passes.push_back({"default", "shaders/vp.sl", "shaders/fp.sl", 0});
    std::string bytes = pack::write_Material(m);
    if (!viz3::Material::register_block(bytes.data(), uint32_t(bytes.size()))) std::abort();
    pack::MaterialPresetRecord base;
    base.uid = "base";
    base.material_uid = "bench";
    base.properties.push_back({"DiffuseColor", "", false, {1, 0, 0, 1}});
    out.base = bench_presets_load(base);
    for (int i = 0; i < 100; ++i) {
      pack::MaterialPresetRecord d;
      d.uid = "derived" + std::to_string(i);
      d.material_uid = "bench";
      d.base_uid = "base";
      // Only Gloss is set, with a different value for each preset: derived[7] holds {7, 0, 0, 0}.
      // DiffuseColor is left out, so a change on the base has to reach all 100.
      d.properties.push_back({"Gloss", "", false, {float(i), 0, 0, 0}});
      out.derived.push_back(bench_presets_load(d));
    }
    // Has to run after the last preset is registered, before the shader folder is removed and
    // before the pass bindings are read below.
    viz3::Material::resolve_presets();
    // Every variant is built: the programs are not read again.
    // The folder also holds the shader cache's files.
    if (chdir("/") != 0) std::abort();
    // dir is an absolute path, so it still names the folder after the change to the root.
    std::filesystem::remove_all(dir);
    out.buffers.push_back(out.base->pass(0)->bindings[0].buf);
    for (auto* d : out.derived) out.buffers.push_back(d->pass(0)->bindings[0].buf);
    out.reg = uint32_t(out.base->pass(0)->properties[0].reg);
    return out;
  }();
  return b;
}

void BM_SetPropOnBaseWith100Derived(benchmark::State& state)
{
  PresetBench& b = bench_presets();
  float v[4] = {0, 1, 0, 1};
  // Made outside the loop so that building the name is not timed.
  const FixedName name("DiffuseColor");
  for (auto _ : state) {
    // Gives each write a new value, 1 then 2 then 3, so the preset is not handed the value it
    // already holds.
    v[0] += 1.0f;
    benchmark::DoNotOptimize(b.base->set_prop(name, v));
  }
}
BENCHMARK(BM_SetPropOnBaseWith100Derived);

void BM_SameRegistersWrittenStraight(benchmark::State& state)
{
  PresetBench& b = bench_presets();
  float v[4] = {0, 1, 0, 1};
  for (auto _ : state) {
    v[0] += 1.0f;
    // One register is the four floats of v. Neither a name lookup nor a walk over derived presets
    // is part of this loop.
    for (rhi::Handle h : b.buffers) benchmark::DoNotOptimize(rhi::set_const_data(h, b.reg, 1, v));
  }
}
BENCHMARK(BM_SameRegistersWrittenStraight);

// Sixteen floats fill the four registers of World. The identity reads the same by rows or by
// columns.
const float bench_presets_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void BM_FillAndReleasePacket(benchmark::State& state)
{
  PresetBench& b = bench_presets();
  viz3::MaterialPreset* p = b.derived[7];
  const FixedName pass("default");
  for (auto _ : state) {
    rhi::RenderPacket packet;
    p->fill_packet(pass, &packet);
    benchmark::DoNotOptimize(packet.vertex_const_buffers[0]);
    // Pairs with fill_packet in every iteration, for the unique buffer made there. The 0 is the
    // index of the material's only pass.
    p->release_packet(0, &packet);
  }
}
BENCHMARK(BM_FillAndReleasePacket);

void BM_SamePacketByHand(benchmark::State& state)
{
  PresetBench& b = bench_presets();
  viz3::MaterialPreset* p = b.derived[7];
  viz3::MaterialVariant::RenderPass* rp = p->variant()->get_pass(0);
  // The three handles are read before the loop, so the timed part is only the field writes and the
  // unique buffer's create, write and destroy.
  const rhi::Handle ps = rp->pipeline_state();
  const rhi::Handle own = p->pass(0)->bindings[0].buf;
  const rhi::Handle ds = p->depth_stencil_state();
  for (auto _ : state) {
    rhi::RenderPacket packet;
    packet.pipeline_state = ps;
    packet.vertex_const_buffer_count = 1;
    rhi::create_vertex_const_buffer(&packet.vertex_const_buffers[0], ps, 0);
    rhi::set_const_data(packet.vertex_const_buffers[0], 0, 4, bench_presets_identity);
    packet.fragment_const_buffer_count = 1;
    packet.fragment_const_buffers[0] = own;
    packet.depth_stencil_state = ds;
    benchmark::DoNotOptimize(packet.vertex_const_buffers[0]);
    // Only the vertex buffer was created here. The fragment buffer belongs to the preset and has
    // to survive for the next iteration.
    rhi::destroy_const_buffer(packet.vertex_const_buffers[0]);
  }
}
BENCHMARK(BM_SamePacketByHand);

} // namespace
