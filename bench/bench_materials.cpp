// Materials on the render interface's device, headless. The seven per-view values published with
// set_global_prop over 80 materials x 4 variants x 3 passes (960 passes: the pipeline-state pool holds
// 1024, one a pass), against the same floats written with set_const_data from a flat list of the buffers; and the first build of a variant from source with a
// cold and a warm shader cache, and from a shader set.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_ShaderCompiler.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "resources/rc_Resource.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_ShaderSet.h"
#include "tools/pack/pack_ShaderSetBuilder.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"

namespace {

constexpr int MaterialCount = 80;
constexpr int VariantCount = 4;
// bench_record makes one pass for each name, in this order; first_build keeps only the first.
const char* const bench_passes[] = {"shadow", "gbuffer", "default"};
// The position of a name here is also its row in bench_floats and the value index in GlobalTarget.
// The names must match the properties declared in bench_vs, because bench_world looks them up
// there by hash.
const char* const bench_values[] = {"ViewProjection", "DominantLightDir", "DominantLightColor", "AmbientColor",
                                    "BillboardRight", "BillboardUp", "BillboardDir"};

// All seven View values feed the position or the colour, so none is an idle constant that a
// compiler could drop; bench_world gives up if it can't find one. Only TONE_B changes the code, by
// halving the colour.
const char* const bench_vs = R"(vertex_in { float3 position : POSITION; };
vertex_out { float4 position : POSITION; float4 color : COLOR0; };
[global, View] property float4x4 ViewProjection;
[global, View] property float4 DominantLightDir;
[global, View] property float4 DominantLightColor;
[global, View] property float4 AmbientColor;
[global, View] property float4 BillboardRight;
[global, View] property float4 BillboardUp;
[global, View] property float4 BillboardDir;
vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = mul(ViewProjection, float4(i.position, 1.0));
    o.color = DominantLightDir + DominantLightColor + AmbientColor + BillboardRight + BillboardUp + BillboardDir;
#if TONE == TONE_B
    o.color = o.color * 0.5;
#endif
    return o;
}
)";
const char* const bench_fs = R"(fragment_in { float4 position : POSITION; float4 color : COLOR0; };
fragment_out { float4 color : COLOR0; };
[shared, Material] property float4 DiffuseColor = float4(1, 1, 1, 1);
fragment_out main(fragment_in i) { fragment_out o; o.color = i.color * DiffuseColor; return o; }
)";
const char* const bench_tones[] = {"TONE_A", "TONE_B", "TONE_C", "TONE_D"};

bool bench_device()
{
  // Tried once and the result kept, failure included. The larger buffer limit applies only when
  // the device is created here; one that already exists keeps its own configuration.
  static const bool ok = [] {
    if (rhi::device()) return true;
    rhi_Config c;
    c.pool.max_const_buffer_count = 4096; // a Global and a Shared buffer for each of the 960 passes
    return rhi::create_device(c);
  }();
  return ok;
}

// Compiles a vertex and a fragment program for each tone, eight in all, and returns them as one
// record: header bytes followed by the payload. A failed build prints its error and gives an empty
// string, which bench_world tests before going on.
std::string bench_set_record()
{
  std::vector<pack::ShaderSetSource> sources;
  for (const char* tone : bench_tones) {
    // The tones become numbers so that the #if in bench_vs can compare them: for TONE_B, TONE
    // expands to 2 and the branch is taken. The defines have to come before the shader text.
    std::string defines = "#define TONE " + std::string(tone) + "\n#define TONE_A 1\n#define TONE_B 2\n#define TONE_C 3\n#define TONE_D 4\n";
    sources.push_back({1, std::string("vp-bench---") + tone, "vp-bench.sl", defines + bench_vs, {}});
    // The fragment text doesn't depend on the tone, yet it's added under each tone's name, so both
    // stages have an entry for every tone.
    sources.push_back({2, std::string("fp-bench---") + tone, "fp-bench.sl", bench_fs, {}});
  }
  pack::ShaderSetDesc desc;
  std::string error;
  if (!pack::build_ShaderSet(sources, &rhi::compile_program, &desc, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return {};
  }
  const std::string payload = pack::write_ShaderSet(desc);
  ResourceHeader h;
  // The record size is 16 more than the payload, while unpacked_size is the payload alone: 1000
  // bytes of payload give 1016 and 1000.
  h.record_size = uint32_t(16 + payload.size());
  h.class_id = calc_hash("ShaderSet");
  h.version = pack::ShaderSetVersion;
  h.unpacked_size = uint32_t(payload.size());
  uint8_t head[ResourceHeader::Size];
  h.write(head);
  return std::string(reinterpret_cast<char*>(head), sizeof(head)) + payload;
}

// Every pass names the same two source files under folder. The single pin TONE lists the four
// tones, so a variant is chosen by one value.
pack::MaterialRecord bench_record(const std::string& uid, const std::string& folder)
{
  pack::MaterialRecord r;
  r.uid = uid;
  for (const char* pass : bench_passes) r.passes.push_back({pass, folder + "/vp-bench.sl", folder + "/fp-bench.sl", 0});
  pack::MaterialPinRecord pin{"TONE", "TONE_A", {}};
  for (const char* tone : bench_tones) pin.values.push_back({tone, ""});
  r.pins.push_back(pin);
  return r;
}

viz3::Material* bench_register(const pack::MaterialRecord& r)
{
  const std::string bytes = pack::write_Material(r);
  return viz3::Material::register_block(bytes.data(), uint32_t(bytes.size()));
}

// One destination for one value: the buffer and register to write, how many registers, and which
// row of bench_floats to copy from.
struct GlobalTarget {
  rhi::Handle buffer;
  uint32_t reg;
  uint32_t regs;
  uint32_t value;
};

// 200 materials with their variants, built once from one shader set per material uid.
struct BenchWorld {
  // One entry per material, variant, pass and value. With three passes a variant, that is 80 x 4 x
  // 3 x 7 = 6720 entries.
  std::vector<GlobalTarget> flat;
  // Set only after the last material. An early return leaves it false and flat part-filled, so
  // check it before using the list.
  bool ok = false;
};

BenchWorld& bench_world()
{
  // Shared by both publishing benchmarks. The first call builds everything, and a failure is
  // remembered rather than retried.
  static BenchWorld w = [] {
    BenchWorld out;
    if (!bench_device()) return out;
    const std::string set = bench_set_record();
    if (set.empty()) return out;
    for (int m = 0; m < MaterialCount; ++m) {
      const std::string uid = "bench.mat." + std::to_string(m);
      // Each material gets a new stream over the same bytes, and its set is constructed under the
      // material's uid before any variant is requested.
      InMemStream in(set.data(), uint32_t(set.size()));
      if (!rhi::ShaderSet::pool().construct(uid.c_str(), "bench", in)) return out;
      viz3::Material* mat = bench_register(bench_record(uid, "bench"));
      for (int v = 0; v < VariantCount; ++v) {
        // A variant is picked by the hash of its pin value's name; one pin means an array of one.
        uint32_t s = calc_hash(bench_tones[v]);
        viz3::MaterialVariant* var = viz3::Material::get_variant(mat, &s, 1);
        if (!var) return out;
        for (uint32_t p = 0; p < var->pass_count(); ++p) {
          viz3::MaterialVariant::RenderPass* pass = var->get_pass(p);
          for (uint32_t k = 0; k < 7; ++k) {
            // Only the vertex program is searched, since bench_fs uses none of the seven values.
            const rhi::ShaderProp* prop = pass->vertex_program().find(calc_hash(bench_values[k]));
            if (!prop) return out;
            out.flat.push_back({pass->global_buffer(rhi::programVertex, prop->buffer), prop->reg, prop->comp, k});
          }
        }
      }
    }
    out.ok = true;
    return out;
  }();
  return w;
}

// Sixteen floats a row leave room for the 4 x 4 matrix; the float4 values use the first four. All
// start at zero.
float bench_floats[7][16];

void BM_SetGlobalProp_Materials(benchmark::State& state)
{
  if (!bench_world().ok) return state.SkipWithError("no device or no variants");
  // Names are prepared before the loop, so their assignment isn't timed.
  FixedName names[7];
  for (int k = 0; k < 7; ++k) names[k].assign(bench_values[k]);
  for (auto _ : state) {
    // Changes one matrix element per iteration; the other six values repeat. The flat-list
    // benchmark does the same, so both publish equal data.
    bench_floats[0][3] += 0.001f;
    for (int k = 0; k < 7; ++k) benchmark::DoNotOptimize(viz3::Material::set_global_prop(names[k], bench_floats[k]));
  }
  // Taken from the flat list's length, not counted during the calls.
  state.counters["buffer_writes"] = double(bench_world().flat.size());
}
BENCHMARK(BM_SetGlobalProp_Materials)->Unit(benchmark::kMicrosecond);

void BM_SetConstData_FlatList(benchmark::State& state)
{
  if (!bench_world().ok) return state.SkipWithError("no device or no variants");
  const std::vector<GlobalTarget>& flat = bench_world().flat;
  for (auto _ : state) {
    bench_floats[0][3] += 0.001f;
    // Writes run pass by pass, seven in a row for each, whereas the other benchmark finishes one
    // value before starting the next.
    for (const GlobalTarget& t : flat) rhi::set_const_data(t.buffer, t.reg, t.regs, bench_floats[t.value]);
  }
  state.counters["buffer_writes"] = double(flat.size());
}
BENCHMARK(BM_SetConstData_FlatList)->Unit(benchmark::kMicrosecond);

// One new material a run, so every run builds its variant for the first time.
void first_build(benchmark::State& state, const char* folder, bool cold, bool from_set)
{
  if (!bench_device()) return state.SkipWithError("no device");
  // Shared by all three first-build benchmarks, so no uid comes back within a process. Run in
  // order at ten iterations each, cold takes 0 to 9, warm 10 to 19 and the set 20 to 29.
  static int serial = 0;
  std::filesystem::create_directories(folder);
  // The file names must match the paths bench_record puts together from the same folder.
  for (const char* f : {"vp-bench.sl", "fp-bench.sl"}) {
    FILE* out = std::fopen((std::string(folder) + "/" + f).c_str(), "wb");
    const char* text = f[0] == 'v' ? bench_vs : bench_fs;
    std::fwrite(text, 1, std::strlen(text), out);
    std::fclose(out);
  }
  // Compiled once, before the timed loop.
  const std::string set = from_set ? bench_set_record() : std::string();
  for (auto _ : state) {
    state.PauseTiming();
    // Emptied before every cold build, or a later iteration could find what an earlier one stored.
    if (cold) std::filesystem::remove_all("_shader_cache");
    const std::string uid = std::string("bench.first.") + std::to_string(serial++);
    if (from_set) {
      InMemStream in(set.data(), uint32_t(set.size()));
      rhi::ShaderSet::pool().construct(uid.c_str(), "bench", in);
    }
    pack::MaterialRecord r = bench_record(uid, folder);
    // Keeps only the "shadow" pass, so the time covers one pass's programs rather than three.
    r.passes.resize(1);
    viz3::Material* mat = bench_register(r);
    uint32_t s = calc_hash("TONE_B");
    // Registration and set loading stay in the paused part; only get_variant is measured.
    state.ResumeTiming();
    if (!viz3::Material::get_variant(mat, &s, 1)) return state.SkipWithError("variant not built");
  }
}

void BM_FirstVariantBuild_ColdCache(benchmark::State& state) { first_build(state, "bench_sources", true, false); }
void BM_FirstVariantBuild_WarmCache(benchmark::State& state) { first_build(state, "bench_sources", false, false); }
void BM_FirstVariantBuild_ShaderSet(benchmark::State& state) { first_build(state, "bench_sources", false, true); }
// The count is fixed because every iteration leaves another material and pass behind. Three
// benchmarks of ten add 30 passes to the 960 above, 990 in all, which stays below the pool's 1024.
BENCHMARK(BM_FirstVariantBuild_ColdCache)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstVariantBuild_WarmCache)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstVariantBuild_ShaderSet)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
