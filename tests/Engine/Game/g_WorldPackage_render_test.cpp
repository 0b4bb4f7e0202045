// The game world's built-in package on the render device: loaded once, its shader set "spine" found with
// the inputs, transform and texture the Spine-model parts draw with.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Core/core_Hash.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "Engine/Game/g_World.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_VertexLayout.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_RenderScene.h"

// The world is started, stopped and started again. The first start must log the package load
// exactly once, and the second must log none, because the package stays in the resource cache
// after on_uninitialize. The shader lookups that follow therefore run against a package loaded by
// the earlier start.
TEST(WorldPackage, GameIsLoadedOnceAndItsSpineProgramsAreFound)
{
  support::render_env();
  ResourceCache::instance().initialize();
  game::World& w = *game::World::instance();
  {
    // This capture ends with its block, so the load message counted here cannot be counted again
    // by the second capture.
    support::CaptureLog log;
    ASSERT_TRUE(w.on_initialize(nullptr));
    EXPECT_EQ(log.count("\"Game\" package loaded"), 1u) << log.text();
    EXPECT_FALSE(log.contains("unknown resource-class")) << log.text();
    EXPECT_TRUE(ResourceCache::instance().is_package_loaded("Game"));
    ASSERT_TRUE(w.on_uninitialize());
  }
  support::CaptureLog again;
  ASSERT_TRUE(w.on_initialize(nullptr));
  EXPECT_EQ(again.count("\"Game\" package loaded"), 0u) << again.text();

  // A shader set id of 0 means that no set has that name.
  EXPECT_NE(rhi::find_shader_set("spine"), 0u);
  const rhi::ShaderProgram* vp = rhi::find_shader("vp-spine");
  const rhi::ShaderProgram* fp = rhi::find_shader("fp-spine");
  ASSERT_NE(vp, nullptr);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(vp->kind, uint32_t(rhi::programVertex));
  EXPECT_EQ(fp->kind, uint32_t(rhi::programFragment));
  // Three inputs in this order are what SpineTestVertex relies on: three floats, two floats, then
  // four colour bytes.
  ASSERT_EQ(vp->layout.elem_count(), 3u);
  EXPECT_EQ(vp->layout.elem_semantics(0), uint32_t(rhi::vsPosition));
  EXPECT_EQ(vp->layout.elem_components(0), 3u);
  EXPECT_EQ(vp->layout.elem_semantics(1), uint32_t(rhi::vsTexcoord));
  EXPECT_EQ(vp->layout.elem_components(1), 2u);
  EXPECT_EQ(vp->layout.elem_semantics(2), uint32_t(rhi::vsColor));
  // The bytes reach the program as fractions of 255, so 255 arrives as 1.0 and 128 as about 0.502.
  EXPECT_EQ(vp->layout.elem_format(2), uint32_t(rhi::vfUInt8N));
  // The model's transform fills the first four registers of buffer 0.
  ASSERT_EQ(vp->props.count(), 1u);
  EXPECT_STREQ(vp->props[0].name.c_str(), "XForm");
  EXPECT_EQ(vp->props[0].buffer, 0u);
  EXPECT_EQ(vp->props[0].reg, 0u);
  // Four registers of four floats hold the 16 values of one matrix, the size of the rows array
  // uploaded in the drawing test.
  EXPECT_EQ(vp->props[0].count, 4u);
  ASSERT_EQ(fp->samplers.count(), 1u);
  w.on_uninitialize();
}

namespace world_package_test {

// The vertex the Spine-model parts write: position, texture coordinate, colour bytes R, G, B, A.
struct SpineTestVertex {
  float x, y, z, u, v;
  uint8_t rgba[4];
};
// Five floats and four bytes make 20 + 4 = 24 with no padding. The vertices are uploaded as raw
// memory, so a changed size would shift each vertex after the first away from the layout the
// program reads.
static_assert(sizeof(SpineTestVertex) == 24);

} // namespace world_package_test

// A unit square in the model's plane, placed by XForm (rows in registers 0 to 3) onto the middle of the
// back buffer: each quarter shows its texel of a 2 x 2 page times the vertex colour.
TEST(WorldPackage, SpineProgramsDrawTexelTimesColourWhereTheTransformPutsThem)
{
  using world_package_test::SpineTestVertex;
  using gpu::test::argb;
  support::render_env();
  ResourceCache::instance().initialize();
  ASSERT_TRUE(game::World::instance()->on_initialize(nullptr));
  while (rhi::queued_batch_count()) rhi::end_frame();
  const rhi::ShaderProgram* vp = rhi::find_shader("vp-spine");
  ASSERT_NE(vp, nullptr);

  rhi::PipelineStateDesc pd;
  // The layout is taken from the vertex program itself, so the pipeline and the program agree on
  // the inputs.
  pd.vprog_layout.assign(vp->layout);
  pd.set_programs("vp-spine", "fp-spine");
  rhi::Handle pipeline = rhi::InvalidHandle;
  rhi::create_pipeline_state(&pipeline, pd);
  ASSERT_NE(pipeline, rhi::InvalidHandle);

  // Only green is below full strength. A white texel must therefore come out as (1, 128/255, 1),
  // which shows that the vertex colour is multiplied in, while red and blue texels keep their
  // value.
  const uint8_t c[4] = {255, 128, 255, 255};
  const auto vtx = [&](float x, float y, float u, float v) { return SpineTestVertex{x, y, 0, u, v, {c[0], c[1], c[2], c[3]}}; };
  // Two triangles share the diagonal from (0, 0) to (1, 1). The top edge, y = 1, has v = 0, so the
  // first texel row appears at the top.
  const std::vector<SpineTestVertex> quad = {vtx(0, 1, 0, 0), vtx(1, 1, 1, 0), vtx(0, 0, 0, 1),
                                             vtx(0, 0, 0, 1), vtx(1, 1, 1, 0), vtx(1, 0, 1, 1)};
  rhi::Handle vb = rhi::InvalidHandle;
  rhi::create_vertex_buffer(&vb, uint32_t(quad.size() * sizeof(SpineTestVertex)), quad.data(), rhi::usageStatic);
  ASSERT_NE(vb, rhi::InvalidHandle);
  // Scale by 1, move by (-0.5, -0.5): the square covers the middle half of clip space.
  const float rows[16] = {1, 0, 0, -0.5f, 0, 1, 0, -0.5f, 0, 0, 1, 0, 0, 0, 0, 1};
  rhi::Handle cb = rhi::InvalidHandle;
  rhi::create_vertex_const_buffer(&cb, pipeline, 0);
  ASSERT_NE(cb, rhi::InvalidHandle);
  // Each row is dotted with (x, y, z, 1). The first row is (1, 0, 0, -0.5), so x = 0 goes to -0.5
  // and x = 1 to 0.5.
  rhi::set_const_data(cb, 0, 4, rows);

  // Row by row the texels are red, green, then blue, white; the first, {0, 0, 255, 255}, has its
  // 255 in the third byte, which is red.
  const uint8_t texels[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}; // BGRA
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 2;
  td.data[0] = texels;
  const rhi::Handle tex = rhi::create_texture(td);
  rhi::TextureSetDesc sd;
  sd.count = 1;
  sd.texture[0] = tex;
  const rhi::Handle set = rhi::create_texture_set(sd);

  rhi::RenderPacket packet = support::scene_packet(pipeline, vb, 2, cb);
  packet.texture_set = set;
  rhi::RenderSceneDesc d;
  // The target is cleared because the quad leaves most of it uncovered, and the two outside probes
  // expect black there.
  d.targets[0].clear = 1;
  d.depth_target = rhi::InvalidHandle;
  rhi::Handle list = rhi::InvalidHandle;
  rhi::Handle scene = rhi::InvalidHandle;
  rhi::create_packet_lists(&scene, d, 1, &list);
  ASSERT_NE(scene, rhi::InvalidHandle);
  rhi::submit_scene(scene);
  // The list takes packets between begin and destroy_packet_list, and the scene is closed before
  // the frame is ended and read back.
  rhi::PacketList::begin(list, 0, 0, 0, 0);
  rhi::submit_packet(list, packet);
  rhi::destroy_packet_list(list);
  rhi::close_scene(scene);
  const gpu::test::Image img = support::end_frame_with_screenshot();
  // The probe positions hold only for this size. Clip -0.5 to 0.5 becomes x 160 to 480 and y 120
  // to 360, so (240, 150) lies in the upper left quarter, with u = 80 / 320 = 0.25, the middle of
  // the left texel column.
  ASSERT_EQ(img.width, 640u);
  ASSERT_EQ(img.height, 480u);
  const float half = 128.0f / 255.0f;
  EXPECT_TRUE(gpu::test::pixels_match(img,
                                      {
                                          {240, 150, argb(1, 0, 0)},       // red texel
                                          {400, 150, argb(0, half, 0)},    // green texel
                                          {240, 330, argb(0, 0, 1)},       // blue texel
                                          {400, 330, argb(1, half, 1)},    // white texel
                                          {100, 100, argb(0, 0, 0)},       // outside the square
                                          {540, 400, argb(0, 0, 0)},
                                      },
                                      2));
  // The set refers to the texture, so it is released first.
  rhi::release_texture_set(set);
  rhi::destroy_texture(tex);
  rhi::destroy_const_buffer(cb);
  rhi::destroy_vertex_buffer(vb);
  game::World::instance()->on_uninitialize();
}
