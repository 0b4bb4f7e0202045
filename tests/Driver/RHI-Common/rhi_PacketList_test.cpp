/*
 * Records render packets into packet lists and checks which device commands come out, mostly by
 * counting them by kind. The fixture makes a vertex buffer and a constant buffer and builds a
 * plain packet from them; tests vary that packet and pass it to record. There a scene is created
 * and submitted, its list is begun, filled and destroyed, and the scene is closed before the frame
 * ends. Other tests walk through the same steps themselves when they need the pixels drawn or the
 * lists' own handles.
 */
#include "Driver/RHI-Common/rhi_PacketList.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/core_StatCounters.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"

namespace rhi_PacketList_test_local {

using gpu::Command;
using gpu::test::argb;

const uint8_t packet_white[4] = {255, 255, 255, 255};
const float packet_no_tint[4] = {1, 1, 1, 1};

class PacketLists : public ::testing::Test {
protected:
  // The render environment comes first, since the programs and buffers are made on its device. The
  // assertions stop a test from going on with invalid handles.
  void SetUp() override
  {
    support::render_env();
    const support::ScenePrograms& p = support::scene_programs();
    _vb = support::rect_buffer(-1, 1, 1, -1, packet_white);
    _k = support::make_tint_buffer(p.color, packet_no_tint);
    ASSERT_NE(_vb, rhi::InvalidHandle);
    ASSERT_NE(_k, rhi::InvalidHandle);
  }
  // Frees what the helpers gathered during the test, so a test destroys just the objects it
  // created directly.
  void TearDown() override
  {
    rhi::destroy_vertex_buffer(_vb);
    rhi::destroy_const_buffer(_k);
    for (rhi::Handle h : _textures) rhi::destroy_texture(h);
    for (rhi::Handle h : _sets) rhi::release_texture_set(h);
  }
  rhi::RenderPacket packet() const { return support::scene_packet(support::scene_programs().color, _vb, 2, _k); }

  // Records the packets into one list of a scene drawing into a 16 x 16 texture and returns the finished
  // list; the frame end that follows replays it.
  gpu::Ref<gpu::CommandList> record(const std::vector<rhi::RenderPacket>& packets)
  {
    rhi::Handle scene, pl;
    rhi::RenderSceneDesc d;
    d.targets[0].texture = target(16, 16);
    d.depth_target = rhi::InvalidHandle;
    EXPECT_NE(rhi::create_packet_lists(&scene, d, 1, &pl), rhi::InvalidHandle);
    rhi::submit_scene(scene);
    // The command list handle is read while the packet list still exists, because the packet list
    // is destroyed before the commands are fetched. The packet count below is taken early for the
    // same reason.
    const rhi::Handle cl = rhi::find_packet_list(pl)->command_list;
    rhi::PacketList::begin(pl, 0, 0, 0, 0);
    rhi::submit_packets(pl, packets.data(), uint32_t(packets.size()));
    _last_count = rhi::find_packet_list(pl)->packet_count;
    rhi::destroy_packet_list(pl);
    // This reference keeps the finished list alive for counting after the scene is closed and the
    // frame has ended.
    gpu::Ref<gpu::CommandList> list(rhi::find_command_list(cl)->main_list);
    rhi::close_scene(scene);
    rhi::end_frame();
    return list;
  }
  rhi::Handle target(uint32_t w, uint32_t h)
  {
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = w;
    d.height = h;
    d.flags = rhi::tfRenderTarget;
    // Kept in _textures, so the caller may use the handle without destroying it.
    _textures.push_back(rhi::create_texture(d));
    return _textures.back();
  }
  rhi::Handle solid_texture(uint8_t r, uint8_t g, uint8_t b)
  {
    std::vector<uint8_t> px;
    // Sixteen pixels for a 4 x 4 texture. On a little-endian machine A8R8G8B8 lies in memory as
    // blue, green, red, alpha, hence the swapped order: pure red is written as 0, 0, 255, 255.
    for (int i = 0; i < 16; ++i) px.insert(px.end(), {b, g, r, 255});
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = d.height = 4;
    d.data[0] = px.data();
    _textures.push_back(rhi::create_texture(d));
    return _textures.back();
  }
  rhi::Handle texture_set(rhi::Handle texture)
  {
    rhi::TextureSetDesc d;
    d.count = 1;
    d.texture[0] = texture;
    _sets.push_back(rhi::create_texture_set(d));
    return _sets.back();
  }
  rhi::Handle _vb = rhi::InvalidHandle, _k = rhi::InvalidHandle;
  // Packet count of the list recorded last; each call of record overwrites it.
  uint32_t _last_count = 0;
  std::vector<rhi::Handle> _textures, _sets;
};

} // namespace rhi_PacketList_test_local
using namespace rhi_PacketList_test_local;

TEST_F(PacketLists, PacketsSharingStatesBindThemOnce)
{
  const rhi::Handle set = texture_set(solid_texture(255, 0, 0));
  rhi::RenderPacket a = packet();
  a.pipeline_state = support::scene_programs().textured;
  a.texture_set = set;
  // The same packet is recorded once and then twice, so any difference between the two lists is
  // the cost of repeating it.
  const gpu::Ref<gpu::CommandList> one = record({a});
  const gpu::Ref<gpu::CommandList> two = record({a, a});
  // begin binds the default depth-stencil and sampler states; the packets add only what differs.
  struct Row {
    Command kind;
    size_t one, two;
  };
  // Columns give the expected count for one packet and for two. State shared by the packets stays
  // at 1, while the vertex constant buffers are set again for the second packet, as is the draw.
  const Row rows[] = {
      {Command::SetVertexShader, 1, 1},   {Command::SetDepthStencil, 1, 1},          {Command::SetSamplers, 1, 1},
      {Command::SetShaderResources, 1, 1}, {Command::SetRasterizer, 1, 1},           {Command::SetVertexBuffers, 1, 1},
      {Command::SetTopology, 1, 1},       {Command::SetVertexConstantBuffers, 1, 2}, {Command::Draw, 1, 2},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(one->count(r.kind), r.one) << int(r.kind);
    EXPECT_EQ(two->count(r.kind), r.two) << int(r.kind);
  }
  EXPECT_EQ(_last_count, 2u);
}

TEST_F(PacketLists, StateChangesBetweenPacketsAsTheyAreGiven)
{
  const rhi::Handle own_depth = rhi::create_depth_stencil_state(rhi::DepthStencilDesc::make(false, false, 7));
  ASSERT_NE(own_depth, rhi::InvalidHandle);
  // Every variant starts from the plain packet, so a case shows the effect of the fields changed
  // here.
  rhi::RenderPacket plain = packet();
  rhi::RenderPacket scissored = plain;
  scissored.flags = rhi::pfScissor;
  scissored.scissor[0] = 2;
  scissored.scissor[2] = 4;
  scissored.scissor[3] = 4;
  rhi::RenderPacket wire = plain;
  wire.flags = rhi::pfWireframe;
  rhi::RenderPacket deep = plain;
  deep.depth_stencil_state = own_depth;
  // Differs in pipeline, depth state and cull mode, but has nothing to draw. If any of that were
  // bound before the count is looked at, the counts of its case would rise.
  rhi::RenderPacket skipped = plain;
  skipped.primitive_count = 0;
  skipped.pipeline_state = support::scene_programs().textured;
  skipped.depth_stencil_state = own_depth;
  skipped.cull_mode = 2;
  rhi::RenderPacket front = plain;
  front.cull_mode = 2;

  struct Case {
    const char* name;
    std::vector<rhi::RenderPacket> packets;
    size_t depth, rasterizer, scissor, draws, vertex_shaders;
  };
  // Numbers are depth states, rasterizer states, scissors, draws and vertex shaders. Depth starts
  // at 1 from begin, so an own state followed by the default makes 1 + 1 + 1 = 3. The rasterizer
  // is set for the first packet and again at each change: plain, front, plain gives 3, scissor
  // then none gives 2.
  const Case cases[] = {
      {"two plain", {plain, plain}, 1, 1, 0, 2, 1},
      {"scissor then none", {scissored, plain}, 1, 2, 1, 2, 1},
      {"wireframe then none", {wire, plain}, 1, 2, 0, 2, 1},
      {"own depth then default", {deep, plain}, 3, 1, 0, 2, 1},
      {"a count of 0 changes nothing", {plain, skipped, plain}, 1, 1, 0, 2, 1},
      {"cull mode", {plain, front, plain}, 1, 3, 0, 3, 1},
  };
  for (const Case& c : cases) {
    const gpu::Ref<gpu::CommandList> l = record(c.packets);
    EXPECT_EQ(l->count(Command::SetDepthStencil), c.depth) << c.name;
    EXPECT_EQ(l->count(Command::SetRasterizer), c.rasterizer) << c.name;
    EXPECT_EQ(l->count(Command::SetScissor), c.scissor) << c.name;
    EXPECT_EQ(l->count(Command::Draw), c.draws) << c.name;
    EXPECT_EQ(l->count(Command::SetVertexShader), c.vertex_shaders) << c.name;
  }
  rhi::destroy_depth_stencil_state(own_depth);
}

TEST_F(PacketLists, APacketWithoutATextureSetDrawsWithThePreviousTextures)
{
  const support::ScenePrograms& p = support::scene_programs();
  const rhi::Handle red = texture_set(solid_texture(255, 0, 0));
  // The two rectangles split the target at its middle, so each packet leaves its result in a half
  // of its own.
  const rhi::Handle left = support::rect_buffer(-1, 1, 0, -1, packet_white);
  const rhi::Handle right = support::rect_buffer(0, 1, 1, -1, packet_white);
  rhi::RenderPacket a = support::scene_packet(p.textured, left, 2, _k);
  a.texture_set = red;
  // Uses the textured program but names no texture set, so its colour shows which textures were
  // still bound.
  rhi::RenderPacket b = support::scene_packet(p.textured, right, 2, _k);
  rhi::Handle scene, pl;
  rhi::RenderSceneDesc d;
  // The steps of record are repeated here because the target's handle is needed to read the pixels
  // back.
  const rhi::Handle tex = target(16, 16);
  d.targets[0].texture = tex;
  d.depth_target = rhi::InvalidHandle;
  rhi::create_packet_lists(&scene, d, 1, &pl);
  rhi::submit_scene(scene);
  rhi::PacketList::begin(pl, 0, 0, 0, 0);
  rhi::submit_packet(pl, a);
  rhi::submit_packet(pl, b);
  rhi::destroy_packet_list(pl);
  rhi::close_scene(scene);
  rhi::end_frame();
  // Column 3 lies in the left half and column 12 in the right half of the 16 columns; both must be
  // red, though only the left packet named the red set.
  EXPECT_TRUE(gpu::test::pixels_match(gpu::test::read_back(rhi::get_device_texture(tex)),
                                      {{3, 8, argb(1, 0, 0)}, {12, 8, argb(1, 0, 0)}}));
  rhi::destroy_vertex_buffer(left);
  rhi::destroy_vertex_buffer(right);
}

TEST_F(PacketLists, IndexedInstancedPacketsIssueOneDrawCountedOnce)
{
  const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  rhi::Handle ib = rhi::InvalidHandle;
  rhi::create_index_buffer(&ib, sizeof indices, indices, rhi::usageStatic);
  rhi::RenderPacket p = packet();
  p.index_buffer = ib;
  p.instance_count = 2;
  // The counters run on across tests, so the values before recording are kept and the differences
  // compared.
  const uint32_t dip = StatCounters::count(rhi::stat.dip), tris = StatCounters::count(rhi::stat.triangles);
  const gpu::Ref<gpu::CommandList> l = record({p});
  EXPECT_EQ(l->count(Command::Draw), 1u);
  EXPECT_EQ(l->count(Command::SetIndexBuffer), 1u);
  // Both instances go out in one draw call, so the draw counter rises by 1.
  EXPECT_EQ(StatCounters::count(rhi::stat.dip), dip + 1);
  EXPECT_EQ(StatCounters::count(rhi::stat.triangles), tris + 2);
  rhi::destroy_index_buffer(ib);
}

TEST_F(PacketLists, LabelsAreShownAsText)
{
  rhi::RenderPacket p = packet();
  // Percent signs would be taken as conversions if the label were used as a format string; the
  // recorded label must equal it character for character.
  p.label = "%d%s";
  const gpu::Ref<gpu::CommandList> l = record({p});
  ASSERT_EQ(l->event_labels().size(), 1u);
  EXPECT_EQ(l->event_labels()[0], "%d%s");
  // The event opened for the label is closed again.
  EXPECT_EQ(l->count(Command::EndEvent), 1u);
}

TEST_F(PacketLists, PacketsWithCountsPastTheirArraysAreSkipped)
{
  rhi::RenderPacket streams = packet();
  // Five streams, and nine fragment constant buffers below, are more than a packet has room for.
  streams.vertex_stream_count = 5;
  rhi::RenderPacket buffers = packet();
  buffers.fragment_const_buffer_count = 9;
  for (const rhi::RenderPacket& bad : {streams, buffers}) {
    support::CaptureLog log;
    // A good packet follows the bad one: one draw and a packet count of 1 show that just the bad
    // one was dropped and the list goes on.
    const gpu::Ref<gpu::CommandList> l = record({bad, packet()});
    EXPECT_EQ(l->count(Command::Draw), 1u);
    EXPECT_EQ(_last_count, 1u);
    EXPECT_TRUE(log.contains(LogLevel::Error, "rhi.PacketList", "packet skipped"));
  }
}

TEST_F(PacketLists, ListCountsAndTheDefaults)
{
  rhi::RenderSceneDesc d;
  d.depth_target = rhi::InvalidHandle;
  // Starts at a value other than the invalid handle, so the check after the call proves that the
  // refused call wrote to it.
  rhi::Handle scene = 7, lists[40];
  {
    // Asking for no lists is refused, with the probe in place to catch assertion reports.
    support::AssertProbe probe;
    EXPECT_EQ(rhi::create_packet_lists(&scene, d, 0, lists), rhi::InvalidHandle);
    EXPECT_EQ(scene, rhi::InvalidHandle);
  }
  // Taken before the lists are made, since the pool is shared and need not be empty.
  const uint32_t used = rhi::packet_list_pool().used();
  {
    support::AssertProbe probe;
    // Too many lists are reported and cut down rather than refused: of 40 asked for, 31 are made,
    // at indices 0 to 30.
    ASSERT_NE(rhi::create_packet_lists(&scene, d, 40, lists), rhi::InvalidHandle);
    EXPECT_TRUE(probe.reported("packet_list_count<(sizeof(cl)/sizeof(cl[0]))"));
  }
  EXPECT_EQ(rhi::packet_list_pool().used(), used + 31);
  EXPECT_EQ(rhi::find_render_scene(scene)->command_lists.count(), 31u);
  EXPECT_NE(lists[30], rhi::InvalidHandle);
  // The array was not initialised here, so the invalid handle in the first entry past the limit
  // was written by the call.
  EXPECT_EQ(lists[31], rhi::InvalidHandle);
  // Packet list i records into command list i of the scene.
  EXPECT_EQ(rhi::find_packet_list(lists[3])->command_list, rhi::find_render_scene(scene)->command_lists[3]);
  rhi::submit_scene(scene);
  for (uint32_t i = 0; i < 31; ++i) {
    // Begun with zeros, a list falls back to the default depth-stencil state.
    rhi::PacketList::begin(lists[i], 0, 0, 0, 0);
    EXPECT_EQ(rhi::find_packet_list(lists[i])->default_depth_stencil_state, rhi::default_packet_depth_stencil_state());
    rhi::destroy_packet_list(lists[i]);
  }
  // Destroying the 31 lists gives back all their pool entries, even before the frame ends.
  EXPECT_EQ(rhi::packet_list_pool().used(), used);
  rhi::end_frame();
  EXPECT_NE(rhi::default_packet_depth_stencil_state(), rhi::InvalidHandle);
  EXPECT_NE(rhi::default_packet_sampler_state(), rhi::InvalidHandle);
}
