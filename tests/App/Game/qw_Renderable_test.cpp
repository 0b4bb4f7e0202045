// Renderables on the render interface's device: materials built from sources of our own in the case's
// folder, variants chosen by signature text, properties, textures and geometry, checked by pixels.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "App/Game/qw_Renderable.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_VisualScene.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"

namespace {

using gpu::test::argb;

// The position goes out unchanged with w = 1, so the geometry a case draws has to be in clip space
// already, and no transform needs setting first.
constexpr const char* RenderableVp = R"(
vertex_in { float3 position : POSITION; float2 uv : TEXCOORD0; };
vertex_out { float4 position : POSITION; float2 uv : TEXCOORD0; };
vertex_out main(vertex_in i)
{
    vertex_out o;
    o.position = float4(i.position, 1.0);
    o.uv = i.uv;
    return o;
}
)";

// COLOR picks the base colour; Tint is the packet's own.
constexpr const char* RenderableFp = R"(
fragment_in { float4 position : POSITION; float2 uv : TEXCOORD0; };
fragment_out { float4 color : COLOR0; };
[unique, Object] property float4 Tint = float4(1, 1, 1, 1);
fragment_out main(fragment_in i)
{
    fragment_out o;
#if COLOR == GREEN
    o.color = float4(0.0, 1.0, 0.0, 1.0) * Tint;
#else
    o.color = float4(1.0, 0.0, 0.0, 1.0) * Tint;
#endif
    return o;
}
)";

// The sampler's name matters: the case that binds a texture by sampler name uses "Map" as well, so
// rename both together.
constexpr const char* RenderableTexFp = R"(
fragment_in { float4 position : POSITION; float2 uv : TEXCOORD0; };
fragment_out { float4 color : COLOR0; };
sampler2D Map;
fragment_out main(fragment_in i)
{
    fragment_out o;
    o.color = tex2D(Map, i.uv);
    return o;
}
)";

// Both passes use the same two sources, so a pass that draws a different colour can only differ
// through its own packet or variant. COLOR falls back to RED, which is why a signature that
// doesn't set it draws red. The cases look the material up by the uid given at registration, not
// by the "x" written here.
constexpr const char* TwoPassMaterial = R"(
material {
  uid = "x"
  pass { uid = "default" vprog_src = "shaders/rtest.vs.sl" fprog_src = "shaders/rtest.fs.sl" }
  pass { uid = "second" vprog_src = "shaders/rtest.vs.sl" fprog_src = "shaders/rtest.fs.sl" }
  pin {
    uid = "COLOR"
    def_value = "RED"
    value { define = "RED" display_name = "red" }
    value { define = "GREEN" display_name = "green" }
  }
}
)";

// One pass and no pins, so the cases assign it without a signature.
constexpr const char* TexturedMaterial = R"(
material {
  uid = "x"
  pass { uid = "default" vprog_src = "shaders/rtest.vs.sl" fprog_src = "shaders/rtest_tex.fs.sl" }
}
)";

void write_renderable_file(const std::string& path, const char* text)
{
  // The parent folder has to exist before the stream opens, since an ofstream creates files but
  // not directories.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary, so the text is flushed and the file closed by the end of this
  // statement, before a material can ask for the source.
  std::ofstream(path) << text;
}

class RenderableTest : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    // The base set-up goes first because the paths below are relative and resolve against whatever
    // current folder it leaves.
    support::TextureCaseTest::SetUp();
    write_renderable_file("shaders/rtest.vs.sl", RenderableVp);
    write_renderable_file("shaders/rtest.fs.sl", RenderableFp);
    write_renderable_file("shaders/rtest_tex.fs.sl", RenderableTexFp);
  }

  // Each case registers its materials under uids of its own, so variants built by one do not leak into another.
  uint32_t two_pass(const char* uid)
  {
    // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and don't
    // compile in a function that returns one. The same holds in draw().
    EXPECT_NE(support::register_material_text(TwoPassMaterial, uid), nullptr);
    // The hash of the uid is the key that assign_material takes.
    return calc_hash(uid);
  }

  // The packet over a blue clear, no depth, read back.
  static gpu::test::Image draw(const rhi::RenderPacket& packet)
  {
    rhi::RenderSceneDesc d;
    for (int k = 0; k < 4; ++k) d.targets[0].clear_color[k] = gpu::test::blue[k];
    d.depth_target = rhi::InvalidHandle;
    rhi::Handle scene = rhi::InvalidHandle, pl = rhi::InvalidHandle;
    EXPECT_NE(rhi::create_packet_lists(&scene, d, 1, &pl), rhi::InvalidHandle);
    // The scene is submitted before its list is recorded. The list is then begun, filled and
    // destroyed before the scene closes, and the picture is read only after that.
    rhi::submit_scene(scene);
    rhi::PacketList::begin(pl, 0, 0, 0, 0);
    rhi::submit_packet(pl, packet);
    rhi::destroy_packet_list(pl);
    rhi::close_scene(scene);
    // This ends the frame, so each call to draw() uses up one frame and a case may call it
    // repeatedly.
    return support::end_frame_with_screenshot();
  }

  static uint32_t centre(const gpu::test::Image& img) { return img.at(img.width / 2, img.height / 2); }
};

TEST_F(RenderableTest, SignatureTextChoosesTheVariantAndUnknownOptionsChangeNothing)
{
  const uint32_t uid = two_pass("rtest.sig");
  struct Case {
    const char* signature;
    uint32_t colour;
  };
  // A missing or empty signature gives the default, RED. An unknown option is skipped without
  // spoiling what follows it: "NOPE=1; COLOR=GREEN" still turns green. The trailing newline in the
  // last row must not become part of the value.
  const Case cases[] = {
      {nullptr, gpu::test::kRed},
      {"", gpu::test::kRed},
      {"NOPE=GREEN", gpu::test::kRed},
      {"COLOR=GREEN", gpu::test::kGreen},
      {"NOPE=1; COLOR=GREEN", gpu::test::kGreen},
      {"COLOR=RED\n", gpu::test::kRed},
  };
  // The reference: the variant chosen with no signature at all, which the rows below are compared
  // with.
  qw::Renderable plain;
  ASSERT_TRUE(plain.assign_material(uid, nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signature ? c.signature : "(none)");
    qw::Renderable r;
    ASSERT_TRUE(r.assign_material(uid, c.signature));
    EXPECT_TRUE(r.is_assigned());
    EXPECT_EQ(r.pass_count(), 2u);
    // Variants are compared by pointer. Rows expecting red must share the reference variant, even
    // when they spell out COLOR=RED, and rows expecting green must have another one.
    EXPECT_EQ(r.variant() == plain.variant(), c.colour == gpu::test::kRed);
    r.set_unit_quad_geometry();
    // Unique buffers hold zeros until their defaults are written.
    r.reset_props();
    EXPECT_EQ(centre(draw(r.get_packet())), c.colour);
  }
}

TEST_F(RenderableTest, AMissingMaterialLeavesTheRenderableUnassigned)
{
  qw::Renderable r;
  EXPECT_FALSE(r.assign_material(calc_hash("rtest.absent"), "COLOR=GREEN"));
  EXPECT_FALSE(r.is_assigned());
  EXPECT_EQ(r.pass_count(), 0u);
  // The probe has to be in place before get_packet(), whose assertion on an unassigned renderable
  // it is there to catch.
  support::AssertProbe probe;
  r.get_packet();
  EXPECT_TRUE(probe.reported("_mat_assigned"));
}

TEST_F(RenderableTest, PropertiesReachEveryPassButOnlyTheFirstIsHandedOutAndTextured)
{
  qw::Renderable r;
  ASSERT_TRUE(r.assign_material(two_pass("rtest.props"), "COLOR=GREEN"));
  r.set_unit_quad_geometry();
  const float half[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  // Tint multiplies the base colour, so green (0, 1, 0) becomes (0, 0.5, 0). Half of 255 is 127.5,
  // which no byte holds exactly, hence the 2 given to the comparisons.
  r.set_prop("Tint", half);
  EXPECT_TRUE(gpu::test::pixels_match(draw(r.get_packet()), {{8, 8, argb(0, 0.5f, 0)}}, 2));
  EXPECT_TRUE(gpu::test::pixels_match(draw(r.pass(1).packet), {{8, 8, argb(0, 0.5f, 0)}}, 2));
  // Addresses are compared, so get_packet() has to hand out the first pass's own packet and not a
  // copy.
  EXPECT_EQ(&r.get_packet(), &r.pass(0).packet);

  // Tint returns to its default of all ones, and full green in the second pass shows that the
  // reset goes beyond the first.
  r.reset_props();
  EXPECT_EQ(centre(draw(r.pass(1).packet)), gpu::test::kGreen);

  // px lives only until the lambda returns, so this relies on create_texture being done with the
  // pixels by then.
  const rhi::Handle white = [] {
    const uint32_t px = 0xFFFFFFFFu;
    rhi::TextureDesc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = d.height = 1;
    d.data[0] = &px;
    return rhi::create_texture(d);
  }();
  // This material samples no texture, so only the packets' handles are checked from here on and
  // nothing more is drawn.
  r.set_texture(white);
  r.set_depth_stencil_state(rhi::DepthStencilDesc::make(false, false, 3));
  EXPECT_NE(r.pass(0).packet.texture_set, rhi::InvalidHandle);
  EXPECT_NE(r.pass(0).packet.depth_stencil_state, rhi::InvalidHandle);
  EXPECT_EQ(r.pass(1).packet.texture_set, rhi::InvalidHandle);
  EXPECT_EQ(r.pass(1).packet.depth_stencil_state, rhi::InvalidHandle);
  // The renderable lets go of its texture set before the texture in it is destroyed.
  r.release();
  rhi::destroy_texture(white);
}

TEST_F(RenderableTest, TexturesAndSamplersGoToTheFirstPass)
{
  ASSERT_NE(support::register_material_text(TexturedMaterial, "rtest.tex"), nullptr);
  // Left half red, right half green; point sampling keeps the halves apart.
  const uint32_t px[2] = {0xFFFF0000u, 0xFF00FF00u};
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = 2;
  td.height = 1;
  td.data[0] = px;
  const rhi::Handle tex = rhi::create_texture(td);
  ASSERT_NE(tex, rhi::InvalidHandle);

  qw::Renderable r;
  ASSERT_TRUE(r.assign_material(calc_hash("rtest.tex")));
  r.set_unit_quad_geometry();
  rhi::SamplerStateDesc sd;
  sd.samplers[0] = rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfNearest, rhi::sfNearest, rhi::smNone);
  sd.count = 1;
  r.set_sampler_state(sd);
  r.set_texture_list(1, &tex);
  const gpu::test::Image img = draw(r.get_packet());
  // Samples are taken two pixels in from each side, well inside the red and green halves.
  EXPECT_TRUE(gpu::test::pixels_match(img, {{2, img.height / 2, 0xFFFF0000u}, {img.width - 3, img.height / 2, 0xFF00FF00u}}));

  // The same texture named for its sampler.
  rhi::TextureSetDesc named;
  named.count = 1;
  named.texture[0] = tex;
  named.sampler_name[0] = FixedName("Map");
  r.set_textures(named);
  // The set is looked up through the packet's handle, so this checks what a draw would use and not
  // the description passed in.
  EXPECT_EQ(rhi::get_texture_set(r.get_packet().texture_set)->sampler_name[0].hash(), calc_hash("Map"));
  r.release();
  rhi::destroy_texture(tex);
}

TEST_F(RenderableTest, TheBoxAfterTheQuadSwitchesEveryPass)
{
  qw::Renderable r;
  ASSERT_TRUE(r.assign_material(two_pass("rtest.box")));
  r.set_quad_geometry();
  EXPECT_EQ(r.pass(1).packet.primitive_count, 2u);
  EXPECT_EQ(r.pass(1).packet.vertex_buffers[0], qw::Renderable::quad_buffer());
  // Two triangles of three vertices, each vertex 12 bytes: 72 bytes in all, room for three floats
  // of position and no texture coordinates.
  EXPECT_EQ(rhi::find_vertex_buffer(qw::Renderable::quad_buffer())->size, 6u * 12u);
  r.set_box_geometry();
  for (uint32_t i = 0; i < r.pass_count(); ++i) {
    EXPECT_EQ(r.pass(i).packet.primitive_count, 12u);
    EXPECT_EQ(r.pass(i).packet.vertex_buffers[0], qw::Renderable::box_buffer());
    // Still one stream: the box replaces the quad's buffer and isn't added beside it.
    EXPECT_EQ(r.pass(i).packet.vertex_stream_count, 1u);
  }
  // Twelve triangles with three vertices each make 36, so corners are repeated and not shared.
  EXPECT_EQ(rhi::find_vertex_buffer(qw::Renderable::box_buffer())->size, 36u * 12u);

  // Buffers are shared: a second renderable gets the same ones.
  qw::Renderable other;
  // The material was registered above, so its hash is enough here; two_pass() would register it
  // again.
  ASSERT_TRUE(other.assign_material(calc_hash("rtest.box")));
  other.set_box_geometry();
  EXPECT_EQ(other.get_packet().vertex_buffers[0], r.get_packet().vertex_buffers[0]);
  other.set_all_passes(0);
  EXPECT_EQ(other.pass(1).packet.cull_mode, 0u);
}

TEST_F(RenderableTest, TheUnitQuadCoversTheTargetWithItsTextureCoordinates)
{
  // The quad with uv: (0, 0) top-left; the textured program shows it through a 2 x 2 texture.
  ASSERT_NE(support::register_material_text(TexturedMaterial, "rtest.uv"), nullptr);
  // Rows run from the top: red and green, then white and black.
  const uint32_t px[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFFFFFFFFu, 0xFF000000u};
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 2;
  td.data[0] = px;
  const rhi::Handle tex = rhi::create_texture(td);
  qw::Renderable r;
  ASSERT_TRUE(r.assign_material(calc_hash("rtest.uv")));
  r.set_unit_quad_geometry();
  rhi::SamplerStateDesc sd;
  sd.samplers[0] = rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saWrap, rhi::sfNearest, rhi::sfNearest, rhi::smNone);
  r.set_sampler_state(sd);
  r.set_texture(tex);
  const gpu::test::Image img = draw(r.get_packet());
  const uint32_t w = img.width, h = img.height;
  // The four corner pixels prove two things at once. A quad that fell short would show the blue
  // clear, and a flipped u or v would swap the colours.
  EXPECT_TRUE(gpu::test::pixels_match(
      img, {{0, 0, 0xFFFF0000u}, {w - 1, 0, 0xFF00FF00u}, {0, h - 1, 0xFFFFFFFFu}, {w - 1, h - 1, 0xFF000000u}}));
  r.release();
  rhi::destroy_texture(tex);
}

TEST_F(RenderableTest, ReleaseGivesBackItsStatesAndMayBeRepeated)
{
  const uint32_t uid = two_pass("rtest.release");
  // Both counts are taken before the renderable exists and compared as differences, so entries
  // left by others don't matter.
  const uint32_t sets_before = rhi::texture_set_registry_count();
  const uint32_t depth_before = rhi::shared_depth_stencil_count();
  const uint32_t px = 0xFF123456u;
  rhi::TextureDesc td;
  td.format = rhi::tfA8R8G8B8;
  td.width = td.height = 1;
  td.data[0] = &px;
  const rhi::Handle tex = rhi::create_texture(td);
  {
    qw::Renderable r;
    ASSERT_TRUE(r.assign_material(uid));
    r.set_unit_quad_geometry();
    r.set_texture(tex);
    // A state no other case asks for, so the shared cache shows it coming and going.
    r.set_depth_stencil_state(rhi::DepthStencilDesc::make(true, false, 7));
    // One set, not two, although the material has two passes: only the first is textured.
    EXPECT_EQ(rhi::texture_set_registry_count(), sets_before + 1);
    EXPECT_EQ(rhi::shared_depth_stencil_count(), depth_before + 1);
    support::AssertProbe probe;
    r.release();
    // The second call finds nothing left to give back and must raise no assertion, which the
    // probe's count of 0 confirms.
    r.release();
    EXPECT_EQ(probe.count(), 0u);
    EXPECT_FALSE(r.is_assigned());
    EXPECT_FALSE(r.has_geometry());
    EXPECT_EQ(r.pass_count(), 0u);
    EXPECT_EQ(r.variant(), nullptr);
    // Back to the starting counts after two releases, so nothing was kept and nothing was given
    // back twice.
    EXPECT_EQ(rhi::texture_set_registry_count(), sets_before);
    EXPECT_EQ(rhi::shared_depth_stencil_count(), depth_before);
  }
  rhi::destroy_texture(tex);
}

} // namespace
