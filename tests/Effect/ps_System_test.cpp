// The particle-system node: life and dying, bounds, the material choice, the texture set, and the
// vertices it writes for its particles.
#include "Effect/ps_System.h"

#include <cmath>

#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "tests/Effect/ps_SystemFixture.h"
#include "tests/support/support_AssertProbe.h"

namespace pssys {

using pstest::GlowSystem;
using pstest::packet_vertices;

const char* const SysPlainDesc = R"(particle_system { max_particle_count = 64; texture { image = "pt-white"; blending = Alpha }
  point_emitter { rate = 20; particle_life_time { min = 0.5; max = 0.5 } } })";

// Records are placed by hand: a block is taken and particles added to it.
ps::Particle& sys_add(GlowSystem& s, const Vector3& pos)
{
  ps::Particle& p = s._memory.add();
  std::memset(static_cast<void*>(&p), 0, sizeof p);
  p._pos = pos;
  p._color = {1, 1, 1, 1};
  p._size = Vector2{0.5f, 0.25f};
  p._scale = Vector2{2.0f, 1.0f};
  p._spin = 1.0f;
  p._age_rate = 1.0f;
  p._alive = 1;
  return p;
}

void sys_expect_pos(const ps::System::Vertex& v, const Vector3& want, const char* what)
{
  EXPECT_NEAR(v.pos[0], want.x, 1e-5f) << what;
  EXPECT_NEAR(v.pos[1], want.y, 1e-5f) << what;
  EXPECT_NEAR(v.pos[2], want.z, 1e-5f) << what;
}

class SystemNode : public pstest::ParticleCase {
protected:
  // The system's packets of one render of the default pass.
  uint32_t render(ps::System& s)
  {
    _opaque.clear();
    _transparent.clear();
    s.add_dynamic_packets(FixedName("default"), &_opaque, &_transparent);
    return _opaque.count() + _transparent.count();
  }
  const rhi::RenderPacket& packet() const { return _transparent.count() ? _transparent[0] : _opaque[0]; }

  Array<rhi::RenderPacket> _opaque{&mem::tmp_mem()}, _transparent{&mem::tmp_mem()};
};

} // namespace pssys

using namespace pssys;

// The life is counted down until an update of more milliseconds than it has left, which starts the
// dying phase and leaves the life as it was. Dying, the system keeps stepping its particles without
// emitting; once the last one is gone it is back in state 0 without memory or texture set, and still
// in the scene.
TEST_F(SystemNode, LifeRunsOutThenTheSystemDiesOut)
{
  GlowSystem s;
  describe(s, SysPlainDesc);
  _scene->add(&s);
  s.set_active(true, 1000);
  EXPECT_EQ(s.state(), ps::System::StateActive);
  EXPECT_TRUE(s.enabled());
  s.update_ms(400);
  EXPECT_EQ(s.life_ms(), 600u);
  s.update_ms(100);
  const uint32_t live = s.particle_count();
  EXPECT_GT(live, 0u);
  EXPECT_EQ(render(s), 1u);
  EXPECT_NE(s.texture_set(), rhi::InvalidHandle);
  s.update_ms(700); // more than the 500 left
  EXPECT_TRUE(s.is_dying());
  EXPECT_EQ(s.life_ms(), 500u);
  // No emission while dying: the count only falls.
  uint32_t before = s.particle_count();
  for (int i = 0; i < 5 && s.has_particles(); ++i) {
    s.update_ms(50);
    EXPECT_LE(s.particle_count(), before);
    before = s.particle_count();
    if (s.has_particles()) {
      EXPECT_EQ(s.state(), ps::System::StateActive | ps::System::StateDying);
      EXPECT_TRUE(s._memory.has_block());
    }
  }
  for (int i = 0; i < 20 && s.state(); ++i) s.update_ms(50);
  EXPECT_EQ(s.state(), 0u);
  EXPECT_FALSE(s.enabled());
  EXPECT_FALSE(s._memory.has_block());
  EXPECT_EQ(s.texture_set(), rhi::InvalidHandle);
  EXPECT_EQ(s.texture_set_key(), rhi::InvalidHandle);
  ASSERT_EQ(s.scenes().count(), 1u);
  EXPECT_EQ(s.scenes()[0], _scene);
  // Started again, it runs as before.
  s.set_active(true, 1000);
  s.update_ms(100);
  EXPECT_GT(s.particle_count(), 0u);
}

// The sphere and box sit on the world position with the radius; a radius at or below 1e-6 asserts.
TEST_F(SystemNode, BoundsFollowTheWorldPositionAndRadius)
{
  NullNode3D parent;
  GlowSystem s;
  parent.attach(&s);
  parent.set_local_xform(Matrix4::translation_matrix(Vector3{1, 2, 3}));
  s.set_local_xform(Matrix4::translation_matrix(Vector3{0, 0, 4}));
  Sphere sp;
  s.get_bounding_sphere(&sp);
  EXPECT_EQ(sp.radius, 10.0f); // the default
  s.set_bound_radius(2.5f);
  EXPECT_TRUE(s._flags & Node3D::FlagSphereCached);
  EXPECT_TRUE(s._flags & Node3D::FlagBoundsCached);
  EXPECT_EQ(s._bsphere.centre.x, 1.0f);
  EXPECT_EQ(s._bsphere.centre.z, 7.0f);
  EXPECT_EQ(s._bsphere.radius_sq, 6.25f);
  EXPECT_EQ(s._world_aabb.min_pt.x, -1.5f);
  EXPECT_EQ(s._world_aabb.max_pt.y, 4.5f);
  EXPECT_EQ(s._world_aabb.max_pt.z, 9.5f);
  support::AssertProbe probe;
  s.set_bound_radius(1e-7f);
  EXPECT_EQ(probe.count(), 1u);
  EXPECT_EQ(s.bound_radius(), 1e-7f);
  parent.release_children();
}

// Without a material uid the blending picks the built-in "particle" preset; with one, the preset of
// the description, and each property reaches every pass as four floats (missing numbers 0).
TEST_F(SystemNode, MaterialComesFromTheBlendingOrTheDescription)
{
  struct Row {
    const char* blending;
    const char* preset;
    bool additive;
  };
  for (const Row& r : {Row{"Opaque", "opaque", false}, Row{"Alpha", "alpha", false}, Row{"Additive", "additive", true}}) {
    GlowSystem s;
    describe(s, std::string("particle_system { texture { image = \"pt-white\"; blending = ") + r.blending + " } }");
    ASSERT_NE(s.material(), nullptr) << r.blending;
    EXPECT_EQ(s.material()->uid().hash(), calc_hash(r.preset));
    EXPECT_EQ(s.material()->material_uid().hash(), calc_hash("particle"));
    EXPECT_EQ(s.additive(), r.additive);
    EXPECT_EQ(s.packets().count(), s.material()->pass_count());
  }

  // A material of our own with one property, drawn through its packets' Unique buffer.
  tmp.write("shaders/fp-pttint.sl", R"(fragment_in { float4 position : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
fragment_out { float4 color : COLOR0; };
[unique, Material] property float4 Tint = float4(1, 1, 1, 1);
fragment_out main(fragment_in i) { fragment_out o; o.color = Tint; return o; })");
  ASSERT_NE(support::register_material_text(R"(material { uid = "unit.pttint"
    pass { uid = "default" vprog_src = "shaders/vp-particle.sl" fprog_src = "shaders/fp-pttint.sl" } })",
                                            "unit.pttint"),
            nullptr);
  ASSERT_NO_FATAL_FAILURE(pstest::register_preset_text(R"(preset { uid = "tinted" material_uid = "unit.pttint" })"));
  GlowSystem s;
  describe(s, R"(particle_system { max_particle_count = 4; material { material_uid = "unit.pttint"; preset_uid = "tinted";
    prop { uid = "Tint"; value = "0, 1,0.5" } } texture { image = "pt-white" } })");
  ASSERT_NE(s.material(), nullptr);
  EXPECT_EQ(s.material()->uid().hash(), calc_hash("tinted"));
  EXPECT_FALSE(s.additive());
  s.set_active(true, 1000);
  sys_add(s, Vector3{0, 0, 10});
  support::WorldFrame frame(32);
  _scene->add(&s);
  look(Vector3{0, 0, 0}, Vector3{0, 0, 10});
  const gpu::test::Image img = frame.draw(_camera);
  // (0, 1, 0.5) and a fourth value of 0: green and half blue where the quad is.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{16, 16, 0x00FF7F}}, 2));
}

// Rendering again and again with the same image keeps one texture set; a new image makes one new set.
// The set binds the image at "Albedo" and the global "Depth" texture at "Depth".
TEST_F(SystemNode, TextureSetIsCachedAndBindsAlbedoAndDepth)
{
  tmp.write("shaders/fp-ptdepth.sl", R"(fragment_in { float4 position : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
fragment_out { float4 color : COLOR0; };
sampler2D Albedo;
sampler2D Depth;
fragment_out main(fragment_in i) { fragment_out o; o.color = tex2D(Albedo, i.uv) * tex2D(Depth, i.uv); return o; })");
  ASSERT_NE(support::register_material_text(R"(material { uid = "unit.ptdepth"
    pass { uid = "default" vprog_src = "shaders/vp-particle.sl" fprog_src = "shaders/fp-ptdepth.sl" } })",
                                            "unit.ptdepth"),
            nullptr);
  ASSERT_NO_FATAL_FAILURE(pstest::register_preset_text(R"(preset { uid = "soft" material_uid = "unit.ptdepth" })"));
  const rhi::Handle red = pstest::texture_handle("pt-red"), white = pstest::texture_handle("pt-white");
  ps::System::set_global_texture(FixedName("Depth"), white);
  ps::System::set_global_texture(calc_hash("Depth"), red); // the same entry, replaced
  uint32_t entries = 0;
  for (const auto& g : ps::System::global_textures()) entries += g.hash == calc_hash("Depth");
  EXPECT_EQ(entries, 1u);

  GlowSystem s;
  support::CaptureLog quiet;
  describe(s, R"(particle_system { max_particle_count = 4; material { material_uid = "unit.ptdepth"; preset_uid = "soft" }
    texture { image = "pt-white" } })");
  ASSERT_NE(s.material(), nullptr);
  s.set_active(true, 1000);
  sys_add(s, Vector3{0, 0, 10});
  const uint32_t sets = rhi::texture_set_registry_count();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(render(s), 1u);
    rhi::dynamic_data().next_frame();
  }
  EXPECT_EQ(rhi::texture_set_registry_count(), sets + 1);
  const rhi::Handle first = s.texture_set();
  EXPECT_EQ(s.texture_set_key(), white);
  const rhi::TextureSet* ts = rhi::get_texture_set(first);
  ASSERT_NE(ts, nullptr);
  ASSERT_EQ(ts->count, 2u);
  EXPECT_EQ(ts->texture[0], white); // Albedo: the image
  EXPECT_EQ(ts->texture[1], red);   // Depth: the global binding
  EXPECT_EQ(packet().texture_set, first);

  s._image.construct("pt-red");
  render(s);
  rhi::dynamic_data().next_frame();
  render(s);
  rhi::dynamic_data().next_frame();
  EXPECT_EQ(rhi::texture_set_registry_count(), sets + 1); // the old one went when the new one came
  EXPECT_EQ(s.texture_set_key(), red);
  ASSERT_NE(rhi::get_texture_set(s.texture_set()), nullptr);
  EXPECT_EQ(rhi::get_texture_set(s.texture_set())->texture[0], red);
  ps::System::set_global_texture(calc_hash("Depth"), rhi::InvalidHandle);
}

// A texture the system's material binds is not loaded (no effects package, no depth texture yet): the
// system draws nothing and makes no set, instead of asserting on a set with an empty slot; once the
// texture is there it draws.
TEST_F(SystemNode, AMissingTextureDrawsNothingUntilItIsThere)
{
  tmp.write("shaders/fp-ptsoft.sl", R"(fragment_in { float4 position : POSITION; float4 color : COLOR0; float2 uv : TEXCOORD0; };
fragment_out { float4 color : COLOR0; };
sampler2D Albedo;
sampler2D SoftDepth;
fragment_out main(fragment_in i) { fragment_out o; o.color = tex2D(Albedo, i.uv) * tex2D(SoftDepth, i.uv); return o; })");
  ASSERT_NE(support::register_material_text(R"(material { uid = "unit.ptsoft"
    pass { uid = "default" vprog_src = "shaders/vp-particle.sl" fprog_src = "shaders/fp-ptsoft.sl" } })",
                                            "unit.ptsoft"),
            nullptr);
  ASSERT_NO_FATAL_FAILURE(pstest::register_preset_text(R"(preset { uid = "softer" material_uid = "unit.ptsoft" })"));
  GlowSystem s;
  support::CaptureLog quiet; // the missing texture is told once a run
  describe(s, R"(particle_system { max_particle_count = 4; material { material_uid = "unit.ptsoft"; preset_uid = "softer" }
    texture { image = "pt-white" } })");
  ASSERT_NE(s.material(), nullptr);
  s.set_active(true, 1000);
  sys_add(s, Vector3{0, 0, 10});
  const uint32_t sets = rhi::texture_set_registry_count();
  {
    support::AssertProbe probe;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(render(s), 0u);
      rhi::dynamic_data().next_frame();
    }
    EXPECT_EQ(probe.count(), 0u);
  }
  EXPECT_EQ(s.texture_set(), rhi::InvalidHandle);
  EXPECT_EQ(rhi::texture_set_registry_count(), sets);

  ps::System::set_global_texture(FixedName("SoftDepth"), pstest::texture_handle("pt-red"));
  EXPECT_EQ(render(s), 1u);
  rhi::dynamic_data().next_frame();
  EXPECT_NE(s.texture_set(), rhi::InvalidHandle);
  ps::System::set_global_texture(FixedName("SoftDepth"), rhi::InvalidHandle);
}

// One particle per orientation: its six vertices, the corners c0 c1 c2 c0 c2 c3 with the frame's
// texture corners. The camera is turned (looking along +X, right is -Z), so Camera and Velocity show
// it, while Horizontal lies in XZ and Vertical in XY whatever the camera.
TEST_F(SystemNode, VerticesPerOrientation)
{
  struct Row {
    const char* orientation;
    Vector3 vel;
    Vector3 c[4];
  };
  const Row rows[] = {
      {"Camera", {0, 0, 0}, {{1, 1.75f, 2}, {1, 1.75f, 4}, {1, 2.25f, 4}, {1, 2.25f, 2}}},
      {"Velocity", {0, 0, -5}, {{1, 1, 3.25f}, {1, 3, 3.25f}, {1, 3, 2.75f}, {1, 1, 2.75f}}},
      // Too short to say a direction: along (0, 1, 0), which the turned camera shows upright.
      {"Velocity", {0, 0, 0.0001f}, {{1, 1.75f, 2}, {1, 1.75f, 4}, {1, 2.25f, 4}, {1, 2.25f, 2}}},
      {"Horizontal", {0, 0, 0}, {{2, 2, 2.75f}, {0, 2, 2.75f}, {0, 2, 3.25f}, {2, 2, 3.25f}}},
      {"Vertical", {0, 0, 0}, {{2, 1.75f, 3}, {0, 1.75f, 3}, {0, 2.25f, 3}, {2, 2.25f, 3}}},
  };
  cam::Camera turned;
  turned.set_axes(Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, -1}, Vector3{-5, 0, 0});
  ps::System::set_camera(&turned);
  EXPECT_EQ(ps::System::current_camera(), &turned);
  for (const Row& r : rows) {
    GlowSystem s;
    describe(s, std::string("particle_system { max_particle_count = 4; particle_orientation = ") + r.orientation +
                    "; texture { image = \"pt-white\"; blending = Additive } }");
    s.set_active(true, 1000);
    sys_add(s, Vector3{1, 2, 3})._vel = r.vel;
    ASSERT_EQ(render(s), 1u) << r.orientation;
    EXPECT_EQ(packet().primitive_count, 2u);
    EXPECT_EQ(packet().vertex_buffers[0], rhi::dynamic_data().vertex_buffer());
    const ps::System::Vertex* v = packet_vertices(packet());
    const int corner[6] = {0, 1, 2, 0, 2, 3};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 6; ++k) {
      sys_expect_pos(v[k], r.c[corner[k]], r.orientation);
      EXPECT_EQ(v[k].uv[0], uv[corner[k]][0]);
      EXPECT_EQ(v[k].uv[1], uv[corner[k]][1]);
      EXPECT_EQ(v[k].color, 0xFFFFFFFFu);
    }
    rhi::dynamic_data().next_frame();
  }
  ps::System::reset_camera();
  EXPECT_EQ(ps::System::current_camera(), ps::default_camera());
}

// The rest of the per-particle vertex rules, each on one particle drawn Vertical (so the corners do not
// depend on the camera): rotation by rotation x spin, animation cells, the colour clamp, the tint, and
// the offsets.
TEST_F(SystemNode, VertexRules)
{
  auto setup = [&](GlowSystem& s, const std::string& extra) {
    describe(s, "particle_system { max_particle_count = 8; particle_orientation = Vertical; " + extra + " }");
    s.set_active(true, 1000);
  };
  {
    SCOPED_TRACE("rotated");
    GlowSystem s;
    setup(s, "texture { image = \"pt-white\"; blending = Alpha }");
    ps::Particle& p = sys_add(s, Vector3{1, 2, 3});
    p._rotation = 1.5707963f;
    p._spin = -1.0f; // a quarter turn clockwise
    ASSERT_EQ(render(s), 1u);
    const ps::System::Vertex* v = packet_vertices(packet());
    sys_expect_pos(v[0], Vector3{0.5f, 1.5f, 3}, "c0");
    sys_expect_pos(v[2], Vector3{1.5f, 2.5f, 3}, "c2");
    rhi::dynamic_data().next_frame();
  }
  {
    SCOPED_TRACE("cells");
    GlowSystem s;
    setup(s, "texture { image = \"pt-sheet\"; blending = Alpha } animation { enabled = true; frame_rate = 10 }");
    ASSERT_TRUE(s.anim_enabled());
    sys_add(s, Vector3{0, 0, 0})._frame = 17.9f; // 17 mod 16: cell 1, column 1 of row 0
    sys_add(s, Vector3{0, 0, 0})._frame = 6.0f;  // column 2 of row 1
    ASSERT_EQ(render(s), 1u);
    const ps::System::Vertex* v = packet_vertices(packet());
    EXPECT_FLOAT_EQ(v[0].uv[0], 0.25f); // c0: sL, tA = t0 + (row + 1) dt
    EXPECT_FLOAT_EQ(v[0].uv[1], 0.25f);
    EXPECT_FLOAT_EQ(v[2].uv[0], 0.5f); // c2: sR, tB = t0 + row dt
    EXPECT_FLOAT_EQ(v[2].uv[1], 0.0f);
    EXPECT_FLOAT_EQ(v[6].uv[0], 0.5f);
    EXPECT_FLOAT_EQ(v[6].uv[1], 0.5f);
    EXPECT_FLOAT_EQ(v[8].uv[1], 0.25f);
    rhi::dynamic_data().next_frame();
  }
  struct ColourRow {
    const char* blending;
    float intensity;
    ps::Rgba colour;
    uint32_t packed;
  };
  const ColourRow colours[] = {
      {"Alpha", 1.0f, {1.0005f, -0.0005f, 0.5f, 1.0f}, 0xFF7F00FFu}, // inside the clamp's slack
      {"Alpha", 1.0f, {1.5f, -0.5f, 0.0f, 2.0f}, 0xFF0000FFu},
      {"Alpha", 0.5f, {1, 1, 1, 1}, 0x7FFFFFFFu},    // the tint fades alpha alone
      {"Additive", 0.5f, {1, 1, 1, 1}, 0x7F7F7F7Fu}, // and every channel when additive
  };
  for (const ColourRow& c : colours) {
    SCOPED_TRACE(c.blending);
    GlowSystem s;
    setup(s, std::string("texture { image = \"pt-white\"; blending = ") + c.blending + " }");
    s.set_intensity(c.intensity);
    sys_add(s, Vector3{0, 0, 0})._color = c.colour;
    ASSERT_EQ(render(s), 1u);
    EXPECT_EQ(packet_vertices(packet())[0].color, c.packed);
    rhi::dynamic_data().next_frame();
  }
  {
    SCOPED_TRACE("offsets");
    cam::Camera turned;
    turned.set_axes(Vector3{1, 0, 0}, Vector3{0, 1, 0}, Vector3{0, 0, -1}, Vector3{-5, 0, 0});
    ps::System::set_camera(&turned);
    for (bool host : {false, true}) {
      GlowSystem s;
      setup(s, std::string("host_space = ") + (host ? "true" : "false") +
                   "; particle_offset = 2; texture { image = \"pt-white\"; blending = Alpha }");
      s.set_local_xform(Matrix4::translation_matrix(Vector3{10, 0, 0}));
      sys_add(s, Vector3{1, 2, 3});
      ASSERT_EQ(render(s), 1u);
      // Two metres towards the eye along its forward axis, plus the node's place in host space.
      sys_expect_pos(packet_vertices(packet())[0], Vector3{host ? 10.0f : 0.0f, 1.75f, 3}, host ? "host" : "world");
      rhi::dynamic_data().next_frame();
    }
    ps::System::reset_camera();
  }
}

// With sorting on, particles are drawn farthest first from the current camera, their keys holding the
// squared distances; without it, in memory order.
TEST_F(SystemNode, SortedParticlesDrawFarthestFirst)
{
  for (bool sorted : {true, false}) {
    GlowSystem s;
    describe(s, std::string("particle_system { max_particle_count = 8; particle_orientation = Vertical; sorted_particles = ") +
                    (sorted ? "true" : "false") + "; texture { image = \"pt-white\"; blending = Alpha } }");
    s.set_active(true, 1000);
    const float z[] = {5, 20, 10, 1, 20, 7};
    for (float d : z) sys_add(s, Vector3{0, 0, d});
    ASSERT_EQ(render(s), 1u);
    const ps::System::Vertex* v = packet_vertices(packet());
    const float want_sorted[] = {20, 20, 10, 7, 5, 1};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(v[6 * k].pos[2], sorted ? want_sorted[k] : z[k]) << k;
    if (sorted) {
      for (uint32_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(s._memory.particles()[k]._sort_key, want_sorted[k] * want_sorted[k]);
    }
    rhi::dynamic_data().next_frame();
  }
  // A long run in an order that drives a middle-pivot quicksort quadratic still sorts.
  GlowSystem s;
  describe(s, R"(particle_system { max_particle_count = 4000; sorted_particles = true; texture { image = "pt-white" } })");
  s.set_active(true, 1000);
  for (uint32_t i = 0; i < 4000; ++i) sys_add(s, Vector3{0, 0, float(i % 2 ? i : 4000 - i)});
  ASSERT_EQ(render(s), 1u);
  const ps::Particle* p = s._memory.particles();
  for (uint32_t i = 1; i < 4000; ++i) ASSERT_GE(p[i - 1]._sort_key, p[i]._sort_key) << i;
  rhi::dynamic_data().next_frame();
}

// A ring without room for the particles: the message, nothing drawn, and the next frame draws again.
// A system without a material, or without particles, draws nothing.
TEST_F(SystemNode, NoRoomNoMaterialOrNoParticlesDrawNothing)
{
  GlowSystem fresh;
  EXPECT_EQ(fresh.material(), nullptr);
  EXPECT_EQ(render(fresh), 0u);

  GlowSystem s;
  describe(s, SysPlainDesc);
  s.set_active(true, 1000);
  EXPECT_EQ(render(s), 0u); // no particle yet
  for (int i = 0; i < 3; ++i) sys_add(s, Vector3{0, 0, 5});
  rhi::DynamicData& dd = rhi::dynamic_data();
  const rhi::DynamicData::Entry& e = dd.vertex_entry(dd.current_vertex_index());
  ASSERT_NE(dd.alloc_vertices(e.size - e.used - 2 * ps::System::BytesPerParticle, ps::System::VertexSize),
            rhi::DynamicData::AllocFailed);
  {
    support::CaptureLog log;
    EXPECT_EQ(render(s), 0u);
    EXPECT_TRUE(log.contains("failed to alloc 432 bytes for particles")) << log.text();
  }
  dd.next_frame();
  EXPECT_EQ(render(s), 1u);
  EXPECT_EQ(packet().primitive_count, 6u);
  dd.next_frame();
}
