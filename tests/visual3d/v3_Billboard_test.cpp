// Billboards: the vertices and the packet they hand the frame, their colours, frame animation, bounds
// and presets, on the render interface's device with the content's materials.
#include "visual3d/v3_Billboard.h"

#include "Core/core_HString.h"
#include "Core/core_Updatable.h"
#include "Core/core_Hash.h"
#include "Core/dbg_MessageLog.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "tests/visual3d/v3_BillboardFixture.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialPresetDesc.h"

namespace bbtest {

// Which of the four atlas frames (0.0 / 0.5 in u, 0 / 0.5 in v) a billboard draws now.
int drawn_frame(viz3::Billboard& b)
{
  Array<rhi::RenderPacket> list(&mem::tmp_mem());
  b.add_dynamic_packets(FixedName("default"), nullptr, &list);
  if (list.count() != 1) return -1;
  viz3::Billboard::Vertex v;
  std::memcpy(&v, packet_bytes(list[0], 36), sizeof v);
  return (v.uv[0] >= 0.5f ? 1 : 0) + (v.uv[1] >= 0.5f ? 2 : 0);
}

// A fragment program with the frame's slot, a depth slot from the global table and a per-billboard tint.
const char* const BillboardSoftFp = R"(
fragment_in
{
    float4 position : POSITION;
    float4 color : COLOR0;
    float2 uv : TEXCOORD0;
};
fragment_out
{
    float4 color : COLOR0;
};
blending_preset = alpha;
[unique, Object] property float4 Tint : "ui_hidden=yes" = float4(1, 1, 1, 1);
sampler2D Albedo;
sampler2D Depth;
fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = tex2D(Albedo, i.uv) * tex2D(Depth, i.uv) * i.color * Tint;
    return o;
}
)";

} // namespace bbtest

using bbtest::Billboards;
using bbtest::next_frame;
using bbtest::texture_handle;
using bbtest::drawn_frame;

// The blending signatures and the frame slot are the hashes of the names our materials use.
TEST_F(Billboards, SignatureWordsAreTheHashesOfTheMaterialsNames)
{
  EXPECT_EQ(calc_hash("BLEND_NONE"), 0xFD3B0C4Bu);
  EXPECT_EQ(calc_hash("BLEND_ALPHA"), 0xE9B69C76u);
  EXPECT_EQ(calc_hash("Albedo"), 0x2C3460D5u);
  EXPECT_EQ(viz3::billboard_detail::blend_signature(4), calc_hash("BLEND_ADDITIVE"));

  struct Case {
    uint32_t mode;
    const char* define;
    bool blended;
  };
  const Case cases[] = {{1, "BLEND_NONE", false}, {2, "BLEND_ALPHA", true}, {4, "BLEND_ADDITIVE", true}};
  for (const Case& c : cases) {
    viz3::Billboard b;
    viz3::MaterialVariant* v = b.set_blending(c.mode);
    ASSERT_NE(v, nullptr) << c.mode;
    EXPECT_EQ(v->signature_count(), 1u);
    EXPECT_EQ(v->signature()[0], calc_hash(c.define));
    EXPECT_EQ(v->find_pass(FixedName("default"))->is_blended(), c.blended) << c.mode;
  }
  support::CaptureLog log;
  viz3::Billboard none;
  EXPECT_EQ(none.set_blending(3), nullptr); // not a blending value
  EXPECT_EQ(none.variant(), nullptr);

  // An image on a billboard without a variant picks Alpha; one chosen before is kept.
  viz3::Billboard fresh;
  fresh.set_image("bb-atlas.f0");
  ASSERT_NE(fresh.variant(), nullptr);
  EXPECT_EQ(fresh.variant()->signature()[0], calc_hash("BLEND_ALPHA"));
  viz3::Billboard opaque;
  opaque.set_blending(1);
  opaque.set_image("bb-atlas.f0");
  EXPECT_EQ(opaque.variant()->signature()[0], calc_hash("BLEND_NONE"));
  EXPECT_STREQ(fresh.type_name().c_str(), "viz3.Billboard");
}

TEST_F(Billboards, ColourPacking)
{
  struct Case {
    Color c;
    float opacity;
    uint32_t packed;
  };
  const Case cases[] = {
      {{1.0f, 0.5f, 0.0f, 1.0f}, 0.5f, 0x7F007FFFu},
      {{1.0005f, -0.0005f, 0.5f, 1.0f}, 1.0f, 0xFF7F00FFu}, // just past the ends: kept, and still 255 / 0
      {{2.0f, -1.0f, 0.25f, 0.5f}, 1.0f, 0x7F3F00FFu},
      {{1.0f, 1.0f, 1.0f, 1.0f}, 0.5f, 0x7FFFFFFFu}, // the opacity scales alpha only
      {{1.0f, 1.0f, 1.0f, 1.0f}, 1.5f, 0xFFFFFFFFu},
  };
  for (const Case& k : cases) {
    viz3::Billboard b;
    b.set_color(k.c);
    b.set_opacity(k.opacity);
    EXPECT_EQ(b.packed_color(), k.packed) << std::hex << k.packed;
  }
  viz3::Billboard b;
  EXPECT_EQ(b.packed_color(), 0xFFFFFFFFu);
  b.set_opacity(1.5f);
  EXPECT_FLOAT_EQ(b.opacity(), 1.0f);
  b.set_opacity(-0.0005f);
  EXPECT_FLOAT_EQ(b.opacity(), -0.0005f);
  EXPECT_EQ(b.packed_color() >> 24, 0u);
}

// Four frames at 8 fps: every frame shows for 125 ms in a loop, a single run stops on the last, and a
// rate of 0 or a single frame shows frame 0.
TEST_F(Billboards, FrameAnimationShowsEveryFrame)
{
  viz3::Billboard loop;
  loop.set_image("bb-atlas.f*");
  ASSERT_EQ(loop.image().frame_count(), 4u);
  loop.set_animation(AnimationLoop, 8.0f);
  std::vector<int> shown;
  for (int t = 0; t < 1000; t += 25) {
    shown.push_back(drawn_frame(loop));
    loop.animation().update(25.0f);
  }
  std::vector<int> want;
  for (int t = 0; t < 1000; t += 25) want.push_back((t / 125) % 4);
  EXPECT_EQ(shown, want);
  // Steps that land exactly on the end start the next round on frame 0.
  loop.restart_animation();
  shown.clear();
  for (int i = 0; i < 8; ++i) {
    shown.push_back(drawn_frame(loop));
    loop.animation().update(125.0f);
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3}));

  viz3::Billboard once;
  once.set_image("bb-atlas.f*");
  once.set_animation(AnimationOnce, 8.0f);
  for (int i = 0; i < 30; ++i) once.animation().update(25.0f);
  EXPECT_EQ(drawn_frame(once), 3);
  EXPECT_FALSE(once.animation().running());
  once.restart_animation();
  EXPECT_EQ(drawn_frame(once), 0);
  once.animation().update(130.0f);
  once.stop_animation();
  // The core advances only running animations.
  Updatable::update_all(0.0f);
  Updatable::update_all(500.0f);
  EXPECT_EQ(drawn_frame(once), 1);
  once.reset_animation();
  EXPECT_EQ(drawn_frame(once), 0);

  viz3::Billboard still;
  still.set_image("bb-atlas.f*");
  still.set_animation(AnimationLoop, 0.0f);
  viz3::Billboard single;
  single.set_image("bb-atlas.f2");
  single.set_animation(AnimationLoop, 8.0f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(drawn_frame(still), 0);
    EXPECT_EQ(drawn_frame(single), 2);
    still.animation().update(100.0f);
    single.animation().update(100.0f);
  }
  bbtest::next_frame();
}

// The six vertices byte for byte and the packet around them.
TEST_F(Billboards, VerticesAndPacketAreExact)
{
  viz3::Billboard b;
  b.set_image("bb-atlas.f1");
  b.set_size(2.0f, 1.0f);
  b.set_pivot_y(0.25f);
  b.set_offset(0.5f);
  b.set_color(Color(1.0f, 0.5f, 0.0f, 1.0f));
  b.set_local_xform(Matrix4::translation_matrix(Vector3{1, 2, 3}) * Matrix4::rotation_y(0.7f));
  next_frame();

  Array<rhi::RenderPacket> opaque(&mem::tmp_mem()), transparent(&mem::tmp_mem());
  b.add_dynamic_packets(FixedName("default"), &opaque, &transparent);
  ASSERT_EQ(transparent.count(), 1u);
  EXPECT_EQ(opaque.count(), 0u);
  const rhi::RenderPacket& p = transparent[0];
  EXPECT_EQ(p.vertex_stream_count, 1u);
  EXPECT_EQ(p.vertex_buffers[0], rhi::dynamic_data().vertex_buffer());
  EXPECT_EQ(p.index_buffer, rhi::InvalidHandle);
  EXPECT_EQ(p.primitive, uint32_t(rhi::pkTriangleList));
  EXPECT_EQ(p.primitive_count, 2u);
  EXPECT_EQ(p.flags, 1u);
  EXPECT_EQ(p.texture_set, b.image().frame(0).texture_set);
  EXPECT_NE(p.texture_set, rhi::InvalidHandle);
  EXPECT_EQ(p.sampler_state, viz3::billboard_detail::shared_sampler_state());
  EXPECT_EQ(p.depth_stencil_state, viz3::billboard_detail::shared_depth_state());
  EXPECT_NE(p.pipeline_state, rhi::InvalidHandle);

  const float c[3] = {1, 2, 3};
  const float corner[6][2] = {{-1, 0.25f}, {1, 0.25f}, {1, -0.75f}, {-1, 0.25f}, {1, -0.75f}, {-1, -0.75f}};
  const float uv[6][2] = {{0.5f, 0}, {1, 0}, {1, 0.5f}, {0.5f, 0}, {1, 0.5f}, {0.5f, 0.5f}};
  uint8_t want[216];
  for (int i = 0; i < 6; ++i) {
    const float f[8] = {c[0], c[1], c[2], corner[i][0], corner[i][1], 0.5f, uv[i][0], uv[i][1]};
    const uint32_t color = 0xFF007FFFu;
    std::memcpy(want + i * 36, f, 32);
    std::memcpy(want + i * 36 + 32, &color, 4);
  }
  EXPECT_EQ(std::memcmp(bbtest::packet_bytes(p, 36), want, 216), 0);

  // A second billboard in the frame takes the next six vertices.
  b.add_dynamic_packets(FixedName("default"), &opaque, &transparent);
  ASSERT_EQ(transparent.count(), 2u);
  EXPECT_EQ(transparent[1].base_vertex, transparent[0].base_vertex + 6);

  // A rotated frame maps u along the quad's height: u runs down the left edge.
  viz3::Billboard r;
  r.set_image("bb-atlas.turned");
  Array<rhi::RenderPacket> list(&mem::tmp_mem());
  r.add_dynamic_packets(FixedName("default"), nullptr, &list);
  ASSERT_EQ(list.count(), 1u);
  const float turned[6][2] = {{0.25f, 1}, {0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1}, {0.75f, 0.5f}, {0.75f, 1}};
  for (int i = 0; i < 6; ++i) {
    viz3::Billboard::Vertex v;
    std::memcpy(&v, bbtest::packet_bytes(list[0], 36) + i * 36, 36);
    EXPECT_FLOAT_EQ(v.uv[0], turned[i][0]) << i;
    EXPECT_FLOAT_EQ(v.uv[1], turned[i][1]) << i;
  }
  next_frame();
}

TEST_F(Billboards, BoundsIgnoreRotationAndPivot)
{
  viz3::Billboard b;
  b.set_size(2.0f, 1.0f);
  b.set_pivot_y(3.0f);
  b.set_local_xform(Matrix4::translation_matrix(Vector3{4, 5, 6}) * Matrix4::rotation_x(1.0f));
  b.get_world_pos();
  Sphere s;
  b.get_bounding_sphere(&s);
  EXPECT_FLOAT_EQ(s.radius, 1.414f);
  EXPECT_FLOAT_EQ(s.radius_sq, 1.414f * 1.414f);
  EXPECT_FLOAT_EQ(s.centre.z, 6.0f);
  AABB box;
  b.get_world_bounds(&box);
  EXPECT_FLOAT_EQ(box.min_pt.x, 3.0f);
  EXPECT_FLOAT_EQ(box.max_pt.x, 5.0f);
  EXPECT_FLOAT_EQ(box.min_pt.y, 4.5f);
  EXPECT_FLOAT_EQ(box.max_pt.y, 5.5f);
  EXPECT_NEAR(box.max_pt.z - box.min_pt.z, 0.2f, 1e-5f);
}

// Nothing is appended for a pass the variant lacks, without a transparent list, or when the frame's
// ring has no room for six more vertices.
TEST_F(Billboards, NoPacketWithoutPassListOrRoom)
{
  viz3::Billboard b;
  b.set_image("bb-atlas.f0");
  Array<rhi::RenderPacket> opaque(&mem::tmp_mem()), list(&mem::tmp_mem());
  {
    support::CaptureLog log;
    b.add_dynamic_packets(FixedName("shadow"), &opaque, &list);
    EXPECT_EQ(list.count(), 0u);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "viz3.Material", "unknown pass \"shadow\" in variant"));
  }
  b.add_dynamic_packets(FixedName("default"), &opaque, nullptr);
  EXPECT_EQ(opaque.count(), 0u);

  next_frame();
  rhi::DynamicData& dd = rhi::dynamic_data();
  dd.vertex_data();
  const rhi::DynamicData::Entry& e = dd.vertex_entry(dd.current_vertex_index());
  ASSERT_NE(dd.alloc_vertices(e.size - e.used - 100, 1), rhi::DynamicData::AllocFailed);
  support::CaptureLog log;
  b.add_dynamic_packets(FixedName("default"), &opaque, &list);
  EXPECT_EQ(list.count(), 0u);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "rhi.DynamicData", "consider increasing vertex_mem_size"));
  next_frame();
  b.add_dynamic_packets(FixedName("default"), &opaque, &list);
  EXPECT_EQ(list.count(), 1u); // the next frame has room again
  next_frame();
}

// A preset billboard: the frame's texture goes to the "Albedo" slot, the global table fills the other
// slots, the set is made again only when the frame's texture changes, and the packets' Unique buffers go
// back to the preset when it is replaced, cleared or the billboard dies.
TEST_F(Billboards, PresetsTakeTheFrameAndTheGlobalTextures)
{
  tmp.write("shaders/fp-bbsoft.sl", bbtest::BillboardSoftFp);
  const std::string mat = R"(material {
    uid = "unit.bbsoft"
    pass { uid = "default" vprog_src = "shaders/vp-billboard.sl" fprog_src = "shaders/fp-bbsoft.sl" }
  })";
  ASSERT_NE(bbtest::register_material_text(mat, "unit.bbsoft"), nullptr);
  for (const char* uid : {"soft", "soft2"}) {
    const std::string text = std::string("preset { uid = \"") + uid + "\" material_uid = \"unit.bbsoft\" }";
    DataTree tree;
    DataParser parser;
    ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "p.tc"));
    v3_MaterialPreset d;
    ASSERT_TRUE(v3_MaterialPreset::da_desc().load(tree.root_node()->find_child("preset"), &d));
    auto* p = new viz3::MaterialPreset;
    MessageLog log;
    ASSERT_TRUE(p->build(d, &log));
    ASSERT_TRUE(viz3::Material::register_preset(p));
    p->resolve();
  }
  const rhi::Handle depth = texture_handle("bb-other");
  viz3::Billboard::set_global_texture("Depth", depth);
  viz3::Billboard::set_global_texture("Depth", depth); // the same entry again
  uint32_t depth_entries = 0;
  for (const auto& g : viz3::Billboard::global_textures()) depth_entries += g.name.hash() == calc_hash("Depth");
  EXPECT_EQ(depth_entries, 1u);

  rhi::Handle unique = rhi::InvalidHandle;
  {
    viz3::Billboard b;
    support::CaptureLog quiet;
    b.set_image("bb-atlas.f*");
    EXPECT_FALSE(b.set_preset(FixedName("unit.bbsoft"), FixedName("missing")));
    ASSERT_TRUE(b.set_preset(FixedName("unit.bbsoft"), FixedName("soft")));
    ASSERT_EQ(b.preset_packets().count(), 1u);
    const rhi::RenderPacket& own = b.preset_packets()[0];
    ASSERT_EQ(own.fragment_const_buffer_count, 1u);
    unique = own.fragment_const_buffers[0];
    ASSERT_NE(rhi::find_const_buffer(unique), nullptr);
    const float red[4] = {1, 0, 0, 1};
    b.set_prop(FixedName("Tint"), red);
    const rhi::ConstBuffer* cb = rhi::find_const_buffer(unique);
    float tint[4];
    std::memcpy(tint, cb->_value, 16);
    EXPECT_EQ(std::vector<float>(tint, tint + 4), std::vector<float>(red, red + 4));

    Array<rhi::RenderPacket> list(&mem::tmp_mem());
    b.add_dynamic_packets(FixedName("default"), nullptr, &list);
    ASSERT_EQ(list.count(), 1u);
    const rhi::Handle set = list[0].texture_set;
    EXPECT_EQ(set, b.preset_texture_set());
    const rhi::TextureSet* ts = rhi::get_texture_set(set);
    ASSERT_NE(ts, nullptr);
    ASSERT_EQ(ts->count, 2u);
    for (uint32_t s = 0; s < 2; ++s) {
      if (ts->sampler_name[s].hash() == calc_hash("Albedo")) EXPECT_EQ(ts->texture[s], texture_handle("bb-page"));
      else EXPECT_EQ(ts->texture[s], depth);
    }
    EXPECT_EQ(list[0].fragment_const_buffers[0], unique);
    EXPECT_EQ(list[0].flags, 1u);

    // Another frame of the same page keeps the set.
    b.set_animation(AnimationLoop, 8.0f);
    b.animation().update(130.0f);
    b.add_dynamic_packets(FixedName("default"), nullptr, &list);
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(list[1].texture_set, set);
    // A preset without the pass draws nothing and says nothing.
    support::CaptureLog log;
    b.add_dynamic_packets(FixedName("shadow"), nullptr, &list);
    EXPECT_EQ(list.count(), 2u);
    EXPECT_FALSE(log.contains("unknown pass"));

    // Replaced: the first preset's Unique buffer is gone.
    ASSERT_TRUE(b.set_preset(FixedName("unit.bbsoft"), FixedName("soft2")));
    EXPECT_EQ(rhi::find_const_buffer(unique), nullptr);
    EXPECT_EQ(b.preset_texture_set(), rhi::InvalidHandle);
    unique = b.preset_packets()[0].fragment_const_buffers[0];
    b.clear_preset();
    EXPECT_EQ(rhi::find_const_buffer(unique), nullptr);
    EXPECT_EQ(b.preset(), nullptr);
    ASSERT_TRUE(b.set_preset(FixedName("unit.bbsoft"), FixedName("soft")));
    unique = b.preset_packets()[0].fragment_const_buffers[0];
    ASSERT_NE(rhi::find_const_buffer(unique), nullptr);
  }
  EXPECT_EQ(rhi::find_const_buffer(unique), nullptr); // and at destruction
  next_frame();
}

// The per-view hook publishes the camera's axes to the billboard material's vertex program.
TEST_F(Billboards, UpdateViewPublishesTheCameraAxes)
{
  viz3::Billboard b;
  viz3::MaterialVariant* v = b.set_blending(2);
  ASSERT_NE(v, nullptr);
  cam::Camera camera;
  camera.look_at(Vector3{1, 0, 1});
  viz3::Billboard::update_view(&camera);
  viz3::MaterialVariant::RenderPass* rp = v->find_pass(FixedName("default"));
  const struct {
    const char* name;
    Vector3 axis;
  } axes[] = {{"BillboardNormal", camera.dir()}, {"BillboardUp", camera.up()}, {"BillboardRight", camera.right()}};
  for (const auto& a : axes) {
    const rhi::ShaderProp* prop = rp->vertex_program().find(calc_hash(a.name));
    ASSERT_NE(prop, nullptr) << a.name;
    const rhi::ConstBuffer* cb = rhi::find_const_buffer(rp->global_buffer(rhi::programVertex, prop->buffer));
    ASSERT_NE(cb, nullptr) << a.name;
    float got[3];
    std::memcpy(got, cb->_value + prop->reg * 16, 12);
    EXPECT_FLOAT_EQ(got[0], a.axis.x) << a.name;
    EXPECT_FLOAT_EQ(got[1], a.axis.y) << a.name;
    EXPECT_FLOAT_EQ(got[2], a.axis.z) << a.name;
  }
}

// Billboards of one variant share its packet: billboards of other blendings drawn in between, and a
// billboard changing its blending, each still draw with their own variant's pipeline.
TEST_F(Billboards, EachBlendingDrawsWithItsOwnVariantsPacket)
{
  viz3::Billboard alpha, none, additive, changing;
  alpha.set_blending(2);
  none.set_blending(1);
  additive.set_blending(4);
  changing.set_blending(2);
  for (viz3::Billboard* b : {&alpha, &none, &additive, &changing}) b->set_image("bb-atlas.f0");
  next_frame();

  auto pipeline_of = [](viz3::Billboard& b) {
    Array<rhi::RenderPacket> list(&mem::tmp_mem());
    b.add_dynamic_packets(FixedName("default"), nullptr, &list);
    return list.count() == 1 ? list[0].pipeline_state : rhi::InvalidHandle;
  };
  const rhi::Handle a = pipeline_of(alpha), n = pipeline_of(none), d = pipeline_of(additive);
  ASSERT_NE(a, rhi::InvalidHandle);
  ASSERT_NE(n, rhi::InvalidHandle);
  ASSERT_NE(d, rhi::InvalidHandle);
  EXPECT_NE(a, n);
  EXPECT_NE(a, d);
  EXPECT_NE(n, d);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(pipeline_of(none), n);
    EXPECT_EQ(pipeline_of(alpha), a);
    EXPECT_EQ(pipeline_of(additive), d);
  }
  EXPECT_EQ(pipeline_of(changing), a);
  changing.set_blending(1);
  EXPECT_EQ(pipeline_of(changing), n);
  changing.set_blending(4);
  EXPECT_EQ(pipeline_of(changing), d);
  EXPECT_EQ(pipeline_of(alpha), a);
  next_frame();
}
