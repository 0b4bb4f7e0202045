// The physics world's debug drawing on the real device: the drawer's line vertices in the frame's
// dynamic data, the world's one line packet, and the wire pixels of shapes at engine-unit places; the
// triangle mesh's solid and wired buffers placed by the model matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Core/io_MemStream.h"
#include "Engine/Physics20/phys_ClipMesh.h"
#include "Engine/Physics20/phys_CollisionShape_TriMesh.h"
#include "Engine/Physics20/phys_DebugDrawer.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "render-dx11/rhi_DynamicData.h"
#include "render-dx11/rhi_RenderScene.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/Engine/Physics20/phys_TestWorld.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_ClipMesh2.h"

namespace {

using gpu::test::argb;

constexpr uint32_t W = 640, H = 480;

class PhysDraw : public phystest::WorldTest {
protected:
  void SetUp() override
  {
    support::render_env();
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = W;
    d.height = H;
    d.flags = rhi::tfRenderTarget;
    d.name = "phys-draw-target";
    target = rhi::create_texture(d);
    ASSERT_NE(target, rhi::InvalidHandle);
    rhi::DbgDraw::init();
  }
  void TearDown() override
  {
    rhi::end_frame();
    WorldTest::TearDown();
    rhi::destroy_texture(target);
  }
  // One frame over a blue target; the body records into the packet list. Returns the packets recorded.
  uint32_t frame(const std::function<void(rhi::Handle)>& body)
  {
    rhi::RenderSceneDesc d;
    d.targets[0].texture = target;
    d.targets[0].clear_color[0] = d.targets[0].clear_color[1] = 0;
    d.targets[0].clear_color[2] = 1;
    d.depth_target = rhi::InvalidHandle;
    rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
    rhi::create_packet_lists(&scene, d, 1, &list);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(list, 0, 0, 0, 0);
    body(list);
    const uint32_t n = rhi::find_packet_list(list)->packet_count;
    rhi::destroy_packet_list(list);
    rhi::close_scene(scene);
    rhi::end_frame();
    return n;
  }
  gpu::test::Image picture() { return gpu::test::read_back(rhi::get_device_texture(target)); }
  // Lit pixels (not the blue clear colour), optionally inside a rectangle only.
  static bool lit(const gpu::test::Image& img, uint32_t x, uint32_t y) { return (img.at(x, y) & 0xFFFFFF) != 0x0000FF; }

  // Orthographic: engine x and y times 1/4 into clip space (80 and 60 pixels an engine unit on 640 x 480).
  static Matrix4 front()
  {
    Matrix4 p;
    p(0, 0) = 0.25f;
    p(1, 1) = 0.25f;
    p(2, 2) = 0.05f;
    p(2, 3) = 0.5f;
    return p;
  }
  rhi::Handle target = rhi::InvalidHandle;
};

TEST_F(PhysDraw, SegmentColoursClampWithTheirToleranceAndVerticesFollowEachOther)
{
  start();
  phys::DebugDrawer* d = world().debug_drawer();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->getDebugMode(), 1);
  EXPECT_EQ(phys::DebugDrawer::pack_color(btVector3(1.0005f, -0.0005f, 0.5f)), 0xFF7F00FFu);
  EXPECT_EQ(phys::DebugDrawer::pack_color(btVector3(1.5f, -1, 0.999f)), 0xFFFE00FFu);
  rhi::end_frame();
  d->drawLine(btVector3(1, 2, 3), btVector3(4, 5, 6), btVector3(1.0005f, -0.0005f, 0.5f));
  ASSERT_NE(d->first_offset, phys::DebugDrawer::Unset);
  EXPECT_EQ(d->vertex_count, 2u);
  const uint8_t* v = rhi::dynamic_data().vertex_data() + d->first_offset;
  float xyz[3];
  std::memcpy(xyz, v + 16, 12);
  EXPECT_EQ(xyz[0], 4.0f);
  EXPECT_EQ(xyz[2], 6.0f);
  EXPECT_EQ(v[12], 255);
  EXPECT_EQ(v[13], 0);
  EXPECT_EQ(v[14], 127);
  EXPECT_EQ(v[15], 255);
  d->drawSphere(1.0f, btTransform::getIdentity(), btVector3(1, 1, 1));
  EXPECT_EQ(d->vertex_count, 2u + 1800u);
  d->drawCapsule(0.5f, 1.0f, 1, btTransform::getIdentity(), btVector3(1, 1, 1));
  EXPECT_EQ(d->vertex_count, 2u + 1800u + 112u);
  // The sphere's vertices came right after the segment's.
  std::memcpy(xyz, v + 32, 12);
  EXPECT_NEAR(xyz[0] * xyz[0] + xyz[1] * xyz[1] + xyz[2] * xyz[2], 1.0f, 1e-5f);
  // The world's packet covers them all: first vertex and line count.
  world().set_debug_draw(true);
  const uint32_t first = d->first_offset;
  EXPECT_EQ(frame([&](rhi::Handle list) { world().debug_draw(Matrix4(), Matrix4(), list); }), 1u);
  EXPECT_EQ(d->packet.base_vertex, int32_t(first / 16));
  EXPECT_EQ(d->packet.primitive_count, (2u + 1800u + 112u) / 2);
  EXPECT_EQ(d->packet.primitive, uint32_t(rhi::pkLineList));
  EXPECT_EQ(d->vertex_count, 0u);
  EXPECT_EQ(d->first_offset, phys::DebugDrawer::Unset);
}

TEST_F(PhysDraw, WithDrawingOffTheWorldIsNotWalked)
{
  start();
  object_at(*sphere(1), Vector3(0, 0, 0));
  world().set_debug_draw(false);
  phys::DebugDrawer* d = world().debug_drawer();
  EXPECT_EQ(frame([&](rhi::Handle list) { world().debug_draw(Matrix4(), front(), list); }), 0u);
  EXPECT_EQ(d->vertex_count, 0u);
  EXPECT_EQ(d->packet.primitive_count, 0u);
  world().set_debug_draw(true);
  EXPECT_EQ(frame([&](rhi::Handle list) { world().debug_draw(Matrix4(), front(), list); }), 1u);
  EXPECT_EQ(d->packet.primitive_count, 900u);
}

TEST_F(PhysDraw, ABoxAtScaleTwoASphereAndACapsuleAlongZDrawAtEngineUnits)
{
  start("scale = 2\n");
  object_at(*box(1, 0.5f, 1), Vector3(-2, 0, 0));
  object_at(*sphere(1), Vector3(1.5f, 0, 0));
  world().set_debug_draw(true);
  frame([&](rhi::Handle list) { world().debug_draw(Matrix4(), front(), list); });
  gpu::test::Image img = picture();
  // Box: x -3..-1 (pixels 80..240), y -0.5..0.5 (pixels 210..270); its right edge at x = 240.
  int box_edge = 0;
  for (uint32_t x = 238; x <= 241; ++x) box_edge += lit(img, x, 250);
  EXPECT_GT(box_edge, 0);
  for (uint32_t y = 200; y < 280; ++y)
    for (uint32_t x = 60; x < 250; ++x)
      if (lit(img, x, y)) {
        ASSERT_TRUE(x >= 78 && x <= 242 && y >= 208 && y <= 272) << x << "," << y;
      }
  // Sphere: centre x 1.5 (pixel 440), radius 1 (80 by 60 pixels).
  int outside = 0, rim = 0;
  for (uint32_t y = 150; y < 330; ++y)
    for (uint32_t x = 330; x < 550; ++x) {
      if (!lit(img, x, y)) continue;
      const float dx = (float(x) + 0.5f - 440) / 80, dy = (float(y) + 0.5f - 240) / 60;
      const float r = std::sqrt(dx * dx + dy * dy);
      outside += r > 1.04f;
      rim += r > 0.95f;
    }
  EXPECT_EQ(outside, 0);
  EXPECT_GT(rim, 50);
  if (outside || !box_edge) gpu::test::save_png(img, "phys-box-sphere");

  // A capsule along z (radius 0.5, cylinder 2 long: z from -1.5 to 1.5), seen with z upward on screen.
  for (phys::CollisionObject* o : objects) phys::destroy_object(o);
  objects.clear();
  object_at(*keep(phys::create_shape(phys::ShapeCapsuleZ, 0.5f, 2.0f, 0)), Vector3(0, 0, 0));
  Matrix4 side;
  side(0, 0) = 0.25f;
  side(1, 1) = 0;
  side(1, 2) = 0.25f;
  side(2, 1) = 0.05f;
  side(2, 2) = 0;
  side(2, 3) = 0.5f;
  frame([&](rhi::Handle list) { world().debug_draw(Matrix4(), side, list); });
  img = picture();
  uint32_t top = H, bottom = 0, left = W, right = 0;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      if (lit(img, x, y)) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  // 1.5 units up and down is 90 pixels; 0.5 across is 40.
  EXPECT_NEAR(float(top), 240 - 90, 2);
  EXPECT_NEAR(float(bottom), 240 + 90, 2);
  EXPECT_NEAR(float(left), 320 - 40, 2);
  EXPECT_NEAR(float(right), 320 + 40, 2);
  if (std::abs(int(top) - 150) > 2) gpu::test::save_png(img, "phys-capsule");
}

TEST_F(PhysDraw, ATriangleMeshIsPlacedByItsModelMatrixAtEveryDraw)
{
  start("scale = 2\n");
  // A unit square in the xy plane (engine units), built in physics units as the shape factory does.
  const float corners[12] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
  float scaled[12];
  for (int i = 0; i < 12; ++i) scaled[i] = corners[i] * 2;
  const uint32_t tris[6] = {0, 1, 2, 0, 2, 3};
  phys::CollisionShape_TriMesh* mesh = new phys::CollisionShape_TriMesh();
  keep(mesh);
  ASSERT_TRUE(mesh->build(scaled, 4, tris, 2));
  const Vector3 places[2] = {Vector3(-2, 0, 0), Vector3(1, 1, 0)};
  for (const Vector3& at : places) {
    SCOPED_TRACE(at.x);
    EXPECT_EQ(frame([&](rhi::Handle list) { mesh->draw(Matrix4::translation_matrix(at), Matrix4(), front(), list); }),
              2u);
    gpu::test::Image img = picture();
    const uint32_t cx = uint32_t(320 + at.x * 80), cy = uint32_t(240 - at.y * 60);
    // Inside: the solid colour lit from behind the face, a quarter of 90 4C 00.
    EXPECT_TRUE(gpu::test::pixels_match(img, {{cx + 10, cy + 5, argb(36 / 255.0f, 19 / 255.0f, 0)}}, 2));
    // Its left edge in the wire colour; nothing a few pixels beyond it.
    int edge = 0;
    for (uint32_t x = cx - 42; x <= cx - 38; ++x) edge += (img.at(x, cy + 10) & 0xFFFFFF) == 0xFFD840;
    EXPECT_EQ(edge, 1);
    EXPECT_FALSE(lit(img, cx - 46, cy + 10));
    EXPECT_FALSE(lit(img, cx + 46, cy + 10));
    if (edge != 1) gpu::test::save_png(img, "phys-trimesh");
  }
  // The solid buffer holds the mesh once, in engine units of its own space, coloured 90 4C 00 FF.
  const rhi::VertexBuffer* vb = rhi::find_vertex_buffer(mesh->solid_vb());
  ASSERT_NE(vb, nullptr);
  EXPECT_EQ(vb->size, 2u * 84u);
  const std::vector<uint8_t> bytes = gpu::test::read_buffer(vb->device_buffer());
  const uint8_t* first = bytes.data() + vb->device_offset();
  float x0;
  std::memcpy(&x0, first, 4);
  EXPECT_EQ(x0, -0.5f);
  EXPECT_EQ(first[24], 0x90);
  EXPECT_EQ(first[25], 0x4C);
  EXPECT_EQ(first[26], 0x00);
  EXPECT_EQ(first[27], 0xFF);
  EXPECT_EQ(rhi::find_vertex_buffer(mesh->wired_vb())->size, 2u * 72u);
}

TEST_F(PhysDraw, TheWorldsClipMeshDisplayDrawsBeforeItsLinesWhenAsked)
{
  start("scale = 2\n");
  // A clip mesh of one triangle, loaded at the world scale, shown through the world's display.
  pack::ClipMesh2 m;
  m.names = {"rock"};
  m.materials = {{0, 0}};
  m.positions = {-1, -1, 0, 1, -1, 0, -1, 1, 0};
  m.indices = {0, 1, 2};
  m.materials_of = {0};
  const std::string bytes = support::record_bytes(nullptr, phys::ClipMesh::Version, pack::write_ClipMesh2(m));
  phys::ClipMesh mesh("tri");
  InMemStream in(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(mesh.load(in));
  phys::ClipMeshDisplay* display = phys::ClipMeshDisplay::create(&mesh.data(), false);
  ASSERT_NE(display, nullptr);
  world().set_clip_mesh_display(display, true);
  world().set_debug_draw(false);
  EXPECT_EQ(frame([&](rhi::Handle list) { world().debug_draw(Matrix4(), front(), list); }), 2u);
  gpu::test::Image img = picture();
  // The triangle's lower-left corner region, in engine units (1 unit = 80 by 60 pixels).
  EXPECT_TRUE(lit(img, 320 - 70, 240 + 50));
  EXPECT_FALSE(lit(img, 320 + 70, 240 - 50));
  EXPECT_FALSE(lit(img, 320 - 86, 240));
  world().set_clip_mesh_draw(false);
  EXPECT_EQ(frame([&](rhi::Handle list) { world().debug_draw(Matrix4(), front(), list); }), 0u);
  world().set_clip_mesh_draw(true);
}

} // namespace
