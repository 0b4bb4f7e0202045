// Segment billboards: strips turned towards the eye the per-view hook keeps, their vertices, colours and
// bounds, on the render interface's device with the content's "sbillboard" material.
#include "visual3d/v3_SegmentBillboard.h"

#include "Core/core_HString.h"
#include "Core/core_Hash.h"
#include "tests/visual3d/v3_BillboardFixture.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Billboard.h"

namespace sbtest {

std::vector<viz3::SegmentBillboard::Vertex> strip_vertices(viz3::SegmentBillboard& s, uint32_t* packets = nullptr)
{
  Array<rhi::RenderPacket> list(&mem::tmp_mem());
  s.add_dynamic_packets(FixedName("default"), nullptr, &list);
  if (packets) *packets = list.count();
  std::vector<viz3::SegmentBillboard::Vertex> out;
  if (list.count() != 1) return out;
  out.resize(6);
  std::memcpy(out.data(), bbtest::packet_bytes(list[0], 24), 144);
  return out;
}

// A camera at the point, looking at the origin: the per-view hook keeps its position as the eye.
void view_from(const Vector3& eye)
{
  cam::Camera c;
  c.set_position(eye);
  c.look_at(Vector3{0, 0, 0});
  viz3::SegmentBillboard::update_view(&c);
}

} // namespace sbtest

using bbtest::Billboards;

// Seen from the x axis, the strip along z lies in the y-z plane, its sides at y = +-width / 2, and u
// runs from the first point to the second.
TEST_F(Billboards, StripSeenFromTheXAxis)
{
  viz3::SegmentBillboard s;
  EXPECT_TRUE(s.set_image("bb-atlas.f3", 0.0f));
  s.set_segment(Vector3{0, 0, -5}, Vector3{0, 0, 5}, 2.0f);
  s.set_color(Color(1.0f, 0.5f, 0.0f, 1.0f));
  sbtest::view_from(Vector3{10, 0, 0});
  EXPECT_FLOAT_EQ(viz3::SegmentBillboard::eye().x, 10.0f);
  bbtest::next_frame();

  Array<rhi::RenderPacket> opaque(&mem::tmp_mem()), list(&mem::tmp_mem());
  s.add_dynamic_packets(FixedName("default"), &opaque, &list);
  ASSERT_EQ(list.count(), 1u);
  EXPECT_EQ(opaque.count(), 0u);
  const rhi::RenderPacket& p = list[0];
  EXPECT_EQ(p.vertex_buffers[0], rhi::dynamic_data().vertex_buffer());
  EXPECT_EQ(p.vertex_stream_count, 1u);
  EXPECT_EQ(p.primitive_count, 2u);
  EXPECT_EQ(p.flags, 1u);
  EXPECT_EQ(p.index_buffer, rhi::InvalidHandle);
  EXPECT_EQ(p.texture_set, s.image().frame(0).texture_set);
  EXPECT_EQ(p.sampler_state, viz3::billboard_detail::shared_sampler_state());
  EXPECT_EQ(p.depth_stencil_state, viz3::billboard_detail::shared_depth_state());

  // (P - eye) x D = (-10, 0, -5) x (0, 0, 10) points along +y: P+ lies at y = 1.
  const float pos[6][3] = {{0, 1, -5}, {0, 1, 5}, {0, -1, 5}, {0, 1, -5}, {0, -1, 5}, {0, -1, -5}};
  const float uv[6][2] = {{0.5f, 0.5f}, {1, 0.5f}, {1, 1}, {0.5f, 0.5f}, {1, 1}, {0.5f, 1}};
  uint8_t want[144];
  for (int i = 0; i < 6; ++i) {
    const float f[5] = {pos[i][0], pos[i][1], pos[i][2], uv[i][0], uv[i][1]};
    const uint32_t color = 0xFF007FFFu;
    std::memcpy(want + i * 24, f, 20);
    std::memcpy(want + i * 24 + 20, &color, 4);
  }
  const uint8_t* got = bbtest::packet_bytes(p, 24);
  for (int i = 0; i < 6; ++i) {
    viz3::SegmentBillboard::Vertex v;
    std::memcpy(&v, got + i * 24, 24);
    EXPECT_NEAR(v.position[0], pos[i][0], 1e-6f) << i;
    EXPECT_NEAR(v.position[1], pos[i][1], 1e-6f) << i;
    EXPECT_NEAR(v.position[2], pos[i][2], 1e-6f) << i;
  }
  for (int i = 0; i < 6; ++i) EXPECT_EQ(std::memcmp(got + i * 24 + 12, want + i * 24 + 12, 12), 0) << i;

  // From the other side the strip turns over.
  sbtest::view_from(Vector3{-10, 0, 0});
  auto v = sbtest::strip_vertices(s);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_NEAR(v[0].position[1], -1.0f, 1e-6f);
  // Seen from above the sides run along x.
  sbtest::view_from(Vector3{0, 10, 0});
  v = sbtest::strip_vertices(s);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_NEAR(std::fabs(v[0].position[0]), 1.0f, 1e-6f);
  EXPECT_NEAR(v[0].position[1], 0.0f, 1e-6f);
  bbtest::next_frame();
}

// Degenerate and zero strips, rotated frames, a turned node and the colour scaled by the opacity.
TEST_F(Billboards, StripEdgeCases)
{
  // Aimed straight at the eye the cross products vanish: every corner lies on the segment's axis.
  viz3::SegmentBillboard aimed;
  aimed.set_image("bb-atlas.f0", 0.0f);
  aimed.set_segment(Vector3{0, 0, -5}, Vector3{0, 0, 5}, 2.0f);
  sbtest::view_from(Vector3{0, 0, 20});
  auto v = sbtest::strip_vertices(aimed);
  ASSERT_EQ(v.size(), 6u);
  for (const auto& q : v) {
    EXPECT_NEAR(q.position[0], 0.0f, 1e-5f);
    EXPECT_NEAR(q.position[1], 0.0f, 1e-5f);
  }

  // A zero segment with an image is skipped; its sphere keeps a radius of 0.0001.
  viz3::SegmentBillboard zero;
  zero.set_image("bb-atlas.f0", 0.0f);
  zero.set_segment(Vector3{1, 2, 3}, Vector3{1, 2, 3}, 1.0f);
  uint32_t packets = 9;
  sbtest::strip_vertices(zero, &packets);
  EXPECT_EQ(packets, 0u);
  Sphere sphere;
  zero.get_bounding_sphere(&sphere);
  EXPECT_FLOAT_EQ(sphere.radius, 0.0001f);

  // Turned half a circle about y, the node swaps P and Q along z; the box still runs low to high.
  viz3::SegmentBillboard turned;
  turned.set_image("bb-atlas.turned", 0.0f);
  turned.set_segment(Vector3{0, 0, -5}, Vector3{0, 0, 5}, 2.0f);
  turned.set_local_xform(Matrix4::translation_matrix(Vector3{1, 0, 0}) * Matrix4::rotation_y(3.14159265f));
  turned.get_world_xform();
  turned.get_bounding_sphere(&sphere);
  EXPECT_NEAR(sphere.centre.z, -5.0f, 1e-5f); // Q, the second point, is now at -5
  EXPECT_NEAR(sphere.centre.x, 1.0f, 1e-5f);
  EXPECT_NEAR(sphere.radius, 10.0f, 1e-5f);
  EXPECT_NEAR(sphere.radius_sq, 100.0f, 1e-3f);
  AABB box;
  turned.get_world_bounds(&box);
  EXPECT_NEAR(box.min_pt.z, -5.0f, 1e-5f);
  EXPECT_NEAR(box.max_pt.z, 5.0f, 1e-5f);
  EXPECT_NEAR(box.max_pt.x - box.min_pt.x, 0.0f, 1e-5f); // the width is not added
  sbtest::view_from(Vector3{10, 0, 0});
  v = sbtest::strip_vertices(turned);
  ASSERT_EQ(v.size(), 6u);
  EXPECT_NEAR(v[0].position[2], 5.0f, 1e-5f);  // P+ at the first point, now at +5
  EXPECT_NEAR(v[1].position[2], -5.0f, 1e-5f); // Q+
  // The rotated frame's u runs across the strip, v along it.
  const float uv[6][2] = {{0.75f, 0.5f}, {0.75f, 1}, {0.25f, 1}, {0.75f, 0.5f}, {0.25f, 1}, {0.25f, 0.5f}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].uv[0], uv[i][0]) << i;
    EXPECT_FLOAT_EQ(v[i].uv[1], uv[i][1]) << i;
  }

  // The opacity scales the colour too: white at 0.5 is 0x7F7F7F7F, where a billboard keeps 0x7FFFFFFF.
  viz3::SegmentBillboard s;
  viz3::Billboard b;
  s.set_opacity(0.5f);
  b.set_opacity(0.5f);
  EXPECT_EQ(s.packed_color(), 0x7F7F7F7Fu);
  EXPECT_EQ(b.packed_color(), 0x7FFFFFFFu);
  s.set_color(Color(2.0f, 0.5f, -1.0f, 1.0f));
  s.set_opacity(1.0f);
  EXPECT_EQ(s.packed_color(), 0xFF007FFFu);
  EXPECT_STREQ(s.type_name().c_str(), "viz3.SegmentBillboard");

  // The image's rate starts a looping animation over its frames.
  viz3::SegmentBillboard anim;
  anim.set_image("bb-atlas.f*", 8.0f);
  anim.set_segment(Vector3{0, 0, -1}, Vector3{0, 0, 1}, 1.0f);
  EXPECT_EQ(anim.animation().type(), uint32_t(AnimationLoop));
  EXPECT_TRUE(anim.animation().running());
  ASSERT_NE(anim.variant(), nullptr);
  EXPECT_EQ(anim.variant()->signature()[0], calc_hash("BLEND_ALPHA"));
  std::vector<float> us;
  for (int i = 0; i < 8; ++i) {
    v = sbtest::strip_vertices(anim);
    us.push_back(v.size() == 6 ? v[0].uv[0] + 2 * v[0].uv[1] : -1.0f);
    anim.animation().update(125.0f);
  }
  EXPECT_EQ(us, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.5f, 0.0f, 0.5f, 1.0f, 1.5f}));

  // No packet for a pass the variant lacks or without a transparent list.
  support::CaptureLog log;
  Array<rhi::RenderPacket> list(&mem::tmp_mem());
  anim.add_dynamic_packets(FixedName("shadow"), &list, &list);
  anim.add_dynamic_packets(FixedName("default"), &list, nullptr);
  EXPECT_EQ(list.count(), 0u);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "viz3.Material", "unknown pass \"shadow\" in variant"));
  bbtest::next_frame();
}
