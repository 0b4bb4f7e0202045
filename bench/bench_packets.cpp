// 10 000 packets a frame through a packet list at 0%, 10% and 100% state change (pipeline state,
// texture set, depth-stencil state, sampler state and cull mode all change together), against the same
// packets with filtering off (every state bound for every packet), in one run: the recording time and
// the layer commands per packet, and the frame end's replay time. Run headless with
// SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Driver/RHI-Common/rhi_Config.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "render-dx11/rhi_VertexLayout.h"

namespace {

// Measures recording packets into a list and replaying them at frame end as two separate
// benchmarks over the same prebuilt packets. The first call to bench() creates the device,
// shaders, states and all three packet arrays, and does so before any timed loop. record_frame
// then plays one scene through a packet list, and rhi::end_frame finishes the frame. Each
// benchmark runs both steps per iteration but pauses the clock around the one it does not measure.
// The filtering switch is global to the packet layer, so each benchmark sets it on entry and turns
// it back on when done.
const char* const bench_packets_vs = R"(#line 1 "bench_packets.vs"
cbuffer Move : register(b0) { float4 offset; float4 tint; };
struct vertex_in { float3 position : POSITION; float2 uv : TEXCOORD0; };
struct vertex_out { float4 color : COLOR0; float2 uv : TEXCOORD0; float4 position : SV_Position; };
vertex_out main(vertex_in i)
{
  vertex_out o;
  o.position = float4(i.position.xy + offset.xy, i.position.z, 1.0);
  o.color = tint;
  o.uv = i.uv;
  return o;
}
)";

// The two differ just in the .bgra swizzle, which makes them distinct programs with the same
// inputs and bindings, so either pipeline state works with the same texture set and vertex data.
const char* const bench_packets_ps[2] = {R"(#line 1 "bench_packets_a.ps"
Texture2D albedo : register(t0);
SamplerState albedo_sampler : register(s0);
struct fragment_in { float4 position : SV_POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
float4 main(fragment_in i) : SV_Target0 { return albedo.Sample(albedo_sampler, i.uv) * i.color; }
)",
                                          R"(#line 1 "bench_packets_b.ps"
Texture2D albedo : register(t0);
SamplerState albedo_sampler : register(s0);
struct fragment_in { float4 position : SV_POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
float4 main(fragment_in i) : SV_Target0 { return albedo.Sample(albedo_sampler, i.uv).bgra * i.color; }
)"};

constexpr uint32_t packets_per_frame = 10000;

struct PacketBench {
  std::vector<rhi::RenderPacket> packets[3]; // 0%, 10%, 100% state change
};

// Two of every state the packet list filters; packet i takes set (changes so far) % 2.
PacketBench make_bench()
{
  // Nothing can be measured without a device, so failure ends the whole process, not just this
  // benchmark.
  if (!rhi::create_device(rhi_Config{})) {
    std::fprintf(stderr, "no render device\n");
    std::exit(1);
  }
  // The names given here are the keys that set_programs uses below; renaming one means changing
  // both places.
  rhi::ShaderCache::build(rhi::programVertex, "bench_packets.vs", bench_packets_vs);
  rhi::ShaderCache::build(rhi::programFragment, "bench_packets_a.ps", bench_packets_ps[0]);
  rhi::ShaderCache::build(rhi::programFragment, "bench_packets_b.ps", bench_packets_ps[1]);
  rhi::VertexLayout layout;
  layout.clear();
  // Three position floats and two texture coordinates make 20 bytes a vertex, so the 15 floats of
  // tri are exactly three vertices.
  layout.add_elem(rhi::vsPosition, 0, rhi::vfFloat, 3);
  layout.add_elem(rhi::vsTexcoord, 0, rhi::vfFloat, 2);
  rhi::Handle ps[2], sets[2], depth[2], samplers[2];
  for (int i = 0; i < 2; ++i) {
    rhi::PipelineStateDesc d;
    d.vprog_layout.assign(layout);
    d.set_programs("bench_packets.vs", i ? "bench_packets_b.ps" : "bench_packets_a.ps");
    rhi::create_pipeline_state(&ps[i], d);
    // Red or blue differs between the two texels while the other channels match, so each set holds
    // its own 1x1 texture.
    const uint8_t texel[4] = {uint8_t(i * 255), 128, 255, 255};
    rhi::TextureDesc t;
    t.format = rhi::tfA8R8G8B8;
    t.width = t.height = 1;
    t.data[0] = texel;
    rhi::TextureSetDesc s;
    s.count = 1;
    s.texture[0] = rhi::create_texture(t);
    sets[i] = rhi::create_texture_set(s);
    depth[i] = rhi::create_depth_stencil_state(rhi::DepthStencilDesc::make(true, i == 0, 7));
    rhi::SamplerStateDesc sd;
    sd.samplers[0] = rhi::SamplerDesc::make(i, i, i, i, i, 0);
    samplers[i] = rhi::create_sampler_state(sd);
  }
  // One small triangle, drawn 10 000 times at 100 places.
  const float tri[15] = {0, 0, 0.5f, 0, 0, 0.02f, 0, 0.5f, 1, 0, 0, -0.02f, 0.5f, 0, 1};
  rhi::Handle vb = rhi::InvalidHandle;
  rhi::create_vertex_buffer(&vb, sizeof tri, tri, rhi::usageStatic);
  std::vector<rhi::Handle> tints;
  for (int i = 0; i < 100; ++i) {
    rhi::Handle k = rhi::InvalidHandle;
    // Made against ps[0] but bound with either pipeline state, which works because both use the
    // same vertex program.
    rhi::create_vertex_const_buffer(&k, ps[0], 0);
    // Two registers, matching the Move cbuffer: offset, then tint. The triangles run along a
    // diagonal, from (-0.95, 0.95) at i = 0 to (0.931, -0.931) at i = 99.
    const float regs[8] = {-0.95f + 0.019f * float(i), 0.95f - 0.019f * float(i), 0, 0, 1, 1, 1, 1};
    rhi::set_const_data(k, 0, 2, regs);
    tints.push_back(k);
  }
  PacketBench b;
  // Packets between state changes; 0 stands for no change at all and is tested first below, so it
  // is never used as a divisor.
  const uint32_t every[3] = {0, 10, 1};
  for (int rate = 0; rate < 3; ++rate) {
    uint32_t changes = 0;
    for (uint32_t i = 0; i < packets_per_frame; ++i) {
      // At 10, packets 0 to 9 take v = 1, 10 to 19 take v = 0, and so on: 1000 changes in 10000
      // packets. At 1, v flips on every packet; at 0 it stays 0.
      if (every[rate] && i % every[rate] == 0) ++changes;
      const uint32_t v = changes % 2;
      rhi::RenderPacket p;
      p.pipeline_state = ps[v];
      p.texture_set = sets[v];
      p.depth_stencil_state = depth[v];
      p.sampler_state = samplers[v];
      p.cull_mode = v;
      p.vertex_stream_count = 1;
      p.vertex_buffers[0] = vb;
      p.vertex_const_buffer_count = 1;
      // The constant buffer differs from one packet to the next at all three rates, so even the 0%
      // case has a binding that changes per packet.
      p.vertex_const_buffers[0] = tints[i % tints.size()];
      p.primitive_count = 1;
      b.packets[rate].push_back(p);
    }
  }
  return b;
}

// Built on first use and kept for the rest of the process, so the handles inside the packets are
// shared by all the runs.
PacketBench& bench()
{
  static PacketBench b = make_bench();
  return b;
}

// Records one frame's scene; returns the layer commands its list holds.
size_t record_frame(const std::vector<rhi::RenderPacket>& packets)
{
  rhi::RenderSceneDesc d;
  d.depth_target = rhi::InvalidHandle;
  rhi::Handle scene, list;
  rhi::create_packet_lists(&scene, d, 1, &list);
  rhi::submit_scene(scene);
  // Taken while the packet list still exists, since the list is destroyed before the commands are
  // counted.
  const rhi::Handle cl = rhi::find_packet_list(list)->command_list;
  rhi::PacketList::begin(list, 0, 0, 0, 0);
  rhi::submit_packets(list, packets.data(), uint32_t(packets.size()));
  rhi::destroy_packet_list(list);
  rhi::close_scene(scene);
  // Counted before the caller's end_frame replays the frame; a missing command list or main list
  // counts as 0.
  const rhi::CommandList* c = rhi::find_command_list(cl);
  return c && c->main_list ? c->main_list->command_count() : 0;
}

// range(0): state-change rate index (0%, 10%, 100%); range(1): filtering on.
void BM_PacketRecording(benchmark::State& state)
{
  const std::vector<rhi::RenderPacket>& packets = bench().packets[state.range(0)];
  rhi::set_packet_filtering(state.range(1) != 0);
  size_t commands = 0;
  for (auto _ : state) {
    // Every iteration records the same packets, so the count kept from the last one stands for all
    // of them.
    commands = record_frame(packets);
    state.PauseTiming();
    // Each recorded frame has to be ended before the next is recorded; the paused clock keeps its
    // replay out of the figure.
    rhi::end_frame();
    state.ResumeTiming();
  }
  rhi::set_packet_filtering(true);
  state.counters["commands/packet"] = double(commands) / packets_per_frame;
}

void BM_PacketReplay(benchmark::State& state)
{
  const std::vector<rhi::RenderPacket>& packets = bench().packets[state.range(0)];
  rhi::set_packet_filtering(state.range(1) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    record_frame(packets);
    state.ResumeTiming();
    rhi::end_frame();
  }
  rhi::set_packet_filtering(true);
}

void packet_args(benchmark::internal::Benchmark* b)
{
  // Three rates times two filter settings give six runs per benchmark; the rate is the index into
  // PacketBench::packets.
  for (int rate = 0; rate < 3; ++rate)
    for (int filtered = 0; filtered < 2; ++filtered) b->Args({rate, filtered});
  b->ArgNames({"change", "filtered"})->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_PacketRecording)->Apply(packet_args);
BENCHMARK(BM_PacketReplay)->Apply(packet_args);
