// Material variants and their render passes on the render interface's device, headless: programs from
// our content's sources through the shader cache, or from a shader set the content library wrote.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Core/core_Matrix.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_ShaderCompiler.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "Core/core_HString.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "resources/rc_Resource.h"
#include "resources/rc_ResourceCache.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_VisualScene.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_Material.h"
#include "tools/pack/pack_ShaderSet.h"
#include "tools/pack/pack_ShaderSetBuilder.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"

namespace v3_MaterialVariant_test_local {

using gpu::test::argb;

using support::content_file;
using support::register_material;

// The content's "mesh" material, registered under another uid so each test has its own.
viz3::Material* content_mesh(const char* uid, const char* file = "materials/mesh.tc")
{
  return support::register_material_text(content_file(file), uid, file);
}

// Order counts: a signature holds one hash per pin, in pin order, so {"NONE", "BLEND_NONE"} is the
// LIGHTING choice followed by the BLEND choice.
std::vector<uint32_t> sig(std::initializer_list<const char*> defines)
{
  std::vector<uint32_t> out;
  for (const char* d : defines) out.push_back(calc_hash(d));
  return out;
}

// Not reset by the fixture, so a test that checks it sets it to zero just before the get_variant
// call it measures.
int g_variant_compiles = 0;
// Has the parameters and result of rhi::compile_program so that it can stand in as the shader
// cache's compiler. It counts before it compiles, so a failed compile counts too.
bool variant_counting_compiler(uint32_t platform, uint32_t kind, const char* name, const char* source,
                               const char* include_dir, Array<uint8_t>& out, MessageLog& log)
{
  ++g_variant_compiles;
  return rhi::compile_program(platform, kind, name, source, include_dir, out, log);
}

// Eight floats, 32 bytes without padding. quad() uploads the array as raw bytes, so the order of
// the fields is the layout the vertex program reads.
struct MeshVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};

const float identity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Reads the buffer's copy in main memory, not the device. A register is 16 bytes, so reg 2 starts
// at byte 32. An unknown handle or a buffer without values gives an empty vector, which fails the
// caller's comparison instead of crashing; the caller must keep reg and floats within the buffer.
std::vector<float> register_values(rhi::Handle cb, uint32_t reg, uint32_t floats)
{
  const rhi::ConstBuffer* b = rhi::find_const_buffer(cb);
  if (!b || !b->_value) return {};
  const float* f = reinterpret_cast<const float*>(b->_value + reg * 16);
  return std::vector<float>(f, f + floats);
}

// Tests write shaders and find the shader cache by relative paths, so they depend on the directory
// the base class sets up. Buffers and textures made through the helpers are collected here and
// destroyed at the end, while packets must be released by the test that filled them.
class MaterialVariants : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    support::install_content_shaders();
    // The compiler hook outlives the test, so TearDown puts the plain compiler back; otherwise
    // later tests in the process would go on counting here.
    rhi::ShaderCache::set_compiler(&variant_counting_compiler);
    viz3::Material::set_message_log(&_messages);
  }
  void TearDown() override
  {
    // The log is a member of the fixture, so the material class must let go of the pointer before
    // the fixture is destroyed.
    viz3::Material::set_message_log(nullptr);
    rhi::ShaderCache::set_compiler(&rhi::compile_program);
    for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
    for (rhi::Handle h : _textures) rhi::destroy_texture(h);
    support::InTempDirTest::TearDown();
  }

  // One entry per line. Tests search this text for expected errors and print it when a variant
  // unexpectedly fails to build.
  std::string messages() const
  {
    std::string s;
    for (const auto& e : _messages.entries()) s += std::string(e.text) + "\n";
    return s;
  }

  // A quad from (x0, y0) top left to (x1, y1) in clip space, facing -z.
  rhi::Handle quad(float x0, float y0, float x1, float y1)
  {
    // Depth 0.5 lies in the middle of the clip range. All corners share the texture coordinate (0,
    // 0), so a textured quad shows one texel's colour throughout.
    auto v = [](float x, float y) { return MeshVertex{x, y, 0.5f, 0, 0, -1, 0, 0}; };
    // Two triangles, top left, top right, bottom left and then bottom left, top right, bottom
    // right. Both run clockwise on screen, so culling treats them alike.
    const MeshVertex q[6] = {v(x0, y0), v(x1, y0), v(x0, y1), v(x0, y1), v(x1, y0), v(x1, y1)};
    rhi::Handle h = rhi::InvalidHandle;
    rhi::create_vertex_buffer(&h, sizeof(q), q, rhi::usageStatic);
    _vbs.push_back(h);
    return h;
  }

  // The packet of the pass over the quad, World the identity.
  rhi::RenderPacket packet(viz3::MaterialVariant::RenderPass& pass, rhi::Handle vb)
  {
    // The steps build on each other: the packet is filled from the pass, its unique buffers get
    // their defaults, and then World is written over its default. The caller has to hand the
    // buffers back with release_unique_cbuffers.
    rhi::RenderPacket p;
    EXPECT_TRUE(pass.fill_packet(&p));
    pass.init_unique_cbuffers(p);
    EXPECT_TRUE(pass.set_unique_prop(FixedName("World"), identity16, p));
    p.vertex_stream_count = 1;
    p.vertex_buffers[0] = vb;
    // Counted in triangles, so 2 covers the six vertices of quad().
    p.primitive_count = 2;
    return p;
  }

  gpu::test::Image draw(const std::vector<rhi::RenderPacket>& packets)
  {
    return support::draw_into_texture(packets.data(), uint32_t(packets.size()), _textures);
  }

  MessageLog _messages;
  std::vector<rhi::Handle> _vbs, _textures;
};

} // namespace v3_MaterialVariant_test_local
using namespace v3_MaterialVariant_test_local;

// Checks that variants are cached by signature: the first request compiles, the second returns the
// same pointer with the compile count still at 8, and a different signature makes a separate
// variant.
TEST_F(MaterialVariants, TheSameSignatureIsBuiltOnce)
{
  viz3::Material* m = content_mesh("unit.once");
  ASSERT_NE(m, nullptr);
  g_variant_compiles = 0;
  std::vector<uint32_t> s = sig({"NONE", "BLEND_NONE"});
  viz3::MaterialVariant* v = viz3::Material::get_variant(m, s.data(), 2);
  ASSERT_NE(v, nullptr) << messages();
  EXPECT_EQ(g_variant_compiles, 8); // four passes of two programs
  EXPECT_EQ(viz3::Material::get_variant(m, s.data(), 2), v);
  EXPECT_EQ(g_variant_compiles, 8);
  EXPECT_EQ(m->variant_count(), 1u);
  EXPECT_EQ(v->material(), m);
  da::String256 text;
  v->signature_text(&text);
  EXPECT_STREQ(text.c_str(), "NONE-BLEND_NONE");

  ASSERT_EQ(v->pass_count(), 4u);
  // Passes keep a fixed order, which other tests rely on when they use an index: 0 is the forward
  // pass, 1 the shadow pass and 3 the silhouette pass.
  EXPECT_EQ(v->find_pass(FixedName("shadow")), v->get_pass(1));
  EXPECT_EQ(v->find_pass(FixedName("silhouette")), v->get_pass(3));
  support::CaptureLog log;
  // An unknown name gives null and a warning rather than a fallback pass, so callers have to check
  // the result.
  EXPECT_EQ(v->find_pass(FixedName("outline")), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "viz3.Material", "unknown pass \"outline\" in variant"));
  EXPECT_NE(v->get_pass(0)->pipeline_state(), rhi::InvalidHandle);
  EXPECT_FALSE(v->get_pass(0)->is_blended());
  EXPECT_FALSE(v->get_pass(0)->from_shader_set());

  // Another signature is another variant; blending comes from the fragment program's render state.
  std::vector<uint32_t> alpha = sig({"NONE", "BLEND_ALPHA"});
  viz3::MaterialVariant* b = viz3::Material::get_variant(m, alpha.data(), 2);
  ASSERT_NE(b, nullptr) << messages();
  EXPECT_NE(b, v);
  EXPECT_TRUE(b->find_pass(FixedName("default"))->is_blended());
  EXPECT_FALSE(b->find_pass(FixedName("shadow"))->is_blended());
  rhi::RenderPacket p;
  ASSERT_TRUE(b->get_pass(0)->fill_packet(&p));
  // Bit 0 of the flags is set on the packet of a blended pass, matching is_blended() above.
  EXPECT_EQ(p.flags & 1u, 1u);
  // Needed even though init_unique_cbuffers was not called: a filled packet has to be released
  // whether or not it is drawn.
  b->get_pass(0)->release_unique_cbuffers(&p);
}

// Two ways to ask wrongly: too few values for the pins, and the right number with a value its pin
// does not have. Both give null and leave the variant count at 1.
TEST_F(MaterialVariants, SignatureLengthsAndUnknownValues)
{
  viz3::Material* m = content_mesh("unit.lengths");
  std::vector<uint32_t> s = sig({"NONE", "BLEND_NONE"});
  ASSERT_NE(viz3::Material::get_variant(m, s.data(), 2), nullptr) << messages();

  support::CaptureLog log;
  // A variant of two values exists already and the one value passed equals its first, so a
  // comparison that stopped at the shorter length would match it by mistake.
  EXPECT_EQ(viz3::Material::get_variant(m, s.data(), 1), nullptr); // never the variant of two
  EXPECT_TRUE(log.contains(LogLevel::Error, "viz3.Material",
                           "signature length mismatch in \"unit.lengths\"\n  mat.variant  : 2\n  requested    : 1"));
  EXPECT_TRUE(log.contains("signature of 1 values for material \"unit.lengths\" with 2 pins, refused"));
  EXPECT_EQ(m->variant_count(), 1u);


  // The content's LIGHTING pin has no PERPIXEL value. The material receives hashes, so the message
  // can print just "<hashed>" for it, followed by the values that would have been valid.
  std::vector<uint32_t> bogus = sig({"PERPIXEL", "BLEND_NONE"});
  EXPECT_EQ(viz3::Material::get_variant(m, bogus.data(), 2), nullptr);
  // Build errors arrive in the material's message log, while the length errors above went to the
  // general log; hence the two places searched in this test.
  const std::string text = messages();
  char none_line[64];
  // The hash is computed here rather than written out, in the same eight upper-case hex digits the
  // message uses.
  std::snprintf(none_line, sizeof(none_line), "    \"NONE\" (%08X)", calc_hash("NONE"));
  for (const std::string& want : {std::string("unknown value \"<hashed>\" for pin \"LIGHTING\""),
                                  std::string("  valid values are:"), std::string(none_line),
                                  std::string("failed to build vertex-prog"),
                                  std::string("failed to construct \"default\"-pass of material \"unit.lengths\"")})
    EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
  EXPECT_EQ(m->variant_count(), 1u); // the failed one was taken out again
}

// First checks how a program's name is made from path and signature, then that the same choices
// reach the shader source as defines.
TEST_F(MaterialVariants, ProgramNamesAndPinDefines)
{
  // No passes are needed, because program_name works from the pins and the signature alone.
  viz3::Material* m = register_material(
      {"unit.names", {}, {{"LIGHTING", "", {{"PERVERTEX", ""}, {"PERPIXEL", ""}}}, {"BUMP", "", {{"NOBUMP", ""}}}}});
  // The name is the file name without directory and extension, then "---", then the chosen values
  // joined by "-". Both kinds of slash end a directory. A hash unknown to its pin is left out, so
  // {"OTHER", "NOBUMP"} gives "vp-x---NOBUMP".
  struct Case {
    const char* path;
    std::vector<const char*> defines;
    const char* name;
  } cases[] = {
      {"fx/mesh.vp", {"PERPIXEL", "NOBUMP"}, "mesh---PERPIXEL-NOBUMP"},
      {"mesh.vp", {"PERVERTEX", "NOBUMP"}, "mesh---PERVERTEX-NOBUMP"},
      {"a\\b\\vp-x.sl", {"OTHER", "NOBUMP"}, "vp-x---NOBUMP"},
      {"noext", {"PERPIXEL", "NOBUMP"}, "noext---PERPIXEL-NOBUMP"},
  };
  for (const Case& k : cases) {
    std::vector<uint32_t> s;
    for (const char* d : k.defines) s.push_back(calc_hash(d));
    viz3::ShaderName out;
    viz3::Material::program_name(m, k.path, s.data(), uint32_t(s.size()), &out);
    EXPECT_STREQ(out.c_str(), k.name);
  }
  // Without pins there is no signature, so the "---" is dropped too and the bare file name
  // remains.
  viz3::Material* bare = register_material({"unit.bare", {}, {}});
  viz3::ShaderName out;
  viz3::Material::program_name(bare, "shaders/vp-mesh.sl", nullptr, 0, &out);
  EXPECT_STREQ(out.c_str(), "vp-mesh");

  // The values count from 1 in pin order and the pin names its choice.
  tmp.write("shaders/fp-defines.sl", R"(fragment_in { float4 position : POSITION; };
fragment_out { float4 color : COLOR0; };
#if PERVERTEX == 1 && PERPIXEL == 2 && LIGHTING == PERPIXEL && NOBUMP == 1 && BUMP == NOBUMP
[shared, Material] property float4 defines_ok = float4(0, 1, 0, 1);
#endif
fragment_out main(fragment_in i) { fragment_out o; o.color = float4(1, 1, 1, 1); return o; }
)");
  viz3::Material* d = register_material({"unit.defines",
                                               {{"default", "shaders/vp-mesh.sl", "shaders/fp-defines.sl", 0}},
                                               {{"LIGHTING", "", {{"PERVERTEX", ""}, {"PERPIXEL", ""}}},
                                                {"BUMP", "", {{"NOBUMP", ""}}}}});
  // vp-mesh tests LIGHTING == PERVERTEX, which these defines answer with the other branch.
  std::vector<uint32_t> s = sig({"PERPIXEL", "NOBUMP"});
  support::CaptureLog log;
  viz3::MaterialVariant* v = viz3::Material::get_variant(d, s.data(), 2);
  ASSERT_NE(v, nullptr) << messages() << log.text();
  // The property is declared inside the #if, so finding it in the compiled program proves that all
  // five conditions held.
  EXPECT_NE(v->get_pass(0)->fragment_program().find(calc_hash("defines_ok")), nullptr);
  uint32_t kind = 0, size = 0;
  // A program built from source gets no table entry under its name; what it leaves behind is the
  // compiled file in the cache directory.
  EXPECT_FALSE(rhi::ShaderCache::table_entry("fp-defines---PERPIXEL-NOBUMP", &kind, &size));
  EXPECT_TRUE(std::ifstream("_shader_cache/pc-dx11/fp-defines---PERPIXEL-NOBUMP.bin").good());
}

// Follows one Global and one Shared property through their buffers, and shows that the result of
// set_prop tells whether the property is declared, not whether its value was written.
TEST_F(MaterialVariants, GlobalPropertiesAreWrittenSharedOnesAreNot)
{
  viz3::Material* m = content_mesh("unit.props");
  std::vector<uint32_t> s = sig({"PERVERTEX", "BLEND_NONE"});
  viz3::MaterialVariant* v = viz3::Material::get_variant(m, s.data(), 2);
  ASSERT_NE(v, nullptr) << messages();
  viz3::MaterialVariant::RenderPass* pass = v->get_pass(0);
  // The lookup goes by name hash and yields the buffer index and register, which global_buffer,
  // shared_buffer and register_values need to find the value.
  const rhi::ShaderProp* ambient = pass->vertex_program().find(calc_hash("AmbientColor"));
  const rhi::ShaderProp* diffuse = pass->fragment_program().find(calc_hash("DiffuseColor"));
  ASSERT_TRUE(ambient && diffuse);
  rhi::Handle global = pass->global_buffer(rhi::programVertex, ambient->buffer);
  rhi::Handle shared = pass->shared_buffer(rhi::programFragment, diffuse->buffer);
  ASSERT_NE(global, rhi::InvalidHandle);
  ASSERT_NE(shared, rhi::InvalidHandle);
  // Global buffers wait for their publisher; Shared ones start from the defaults.
  EXPECT_EQ(register_values(global, ambient->reg, 4), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(register_values(shared, diffuse->reg, 4), (std::vector<float>{1, 1, 1, 1}));

  const float dim[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // The forward and silhouette passes declare it, the shadow and G-buffer passes do not: written where
  // declared, and reported as not everywhere.
  EXPECT_FALSE(v->set_prop(FixedName("AmbientColor"), dim));
  EXPECT_EQ(register_values(global, ambient->reg, 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  const float red[4] = {1, 0, 0, 1};
  // True because the pass declares the property, yet the buffer checked two lines down is still
  // white: set_prop leaves Shared values alone.
  EXPECT_TRUE(pass->set_prop(FixedName("DiffuseColor"), red));
  EXPECT_FALSE(v->set_prop(FixedName("DiffuseColor"), red)); // the shadow pass has no such property
  EXPECT_EQ(register_values(shared, diffuse->reg, 4), (std::vector<float>{1, 1, 1, 1}));
  EXPECT_FALSE(v->set_prop(FixedName("NoSuchThing"), red));

  const float bright[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  // Reaches the passes without naming a material or variant. The forward and silhouette passes
  // have separate vertex buffers, so both are read back.
  viz3::Material::set_global_prop(FixedName("AmbientColor"), bright);
  EXPECT_EQ(register_values(global, ambient->reg, 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
  rhi::Handle silhouette_global = v->get_pass(3)->global_buffer(rhi::programVertex, ambient->buffer);
  EXPECT_EQ(register_values(silhouette_global, ambient->reg, 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
  // No pass declares the name, so nothing took the value and the result is false.
  EXPECT_FALSE(viz3::Material::set_global_prop(FixedName("NoSuchThing"), bright));
}

// Two packets of one pass must not share unique values: writing to one leaves the other at its
// defaults, and releasing both brings the pool back to where it was.
TEST_F(MaterialVariants, UniqueBuffersBelongToThePackets)
{
  tmp.write("shaders/fp-three.sl", R"(fragment_in { float4 position : POSITION; };
fragment_out { float4 color : COLOR0; };
[unique, A] property float4 a = float4(1, 0, 0, 1);
[unique, B] property float4 b = float4(0, 1, 0, 1);
[unique, C] property float4 c = float4(0, 0, 1, 1);
fragment_out main(fragment_in i) { fragment_out o; o.color = a + b + c; return o; }
)");
  // The fragment program puts a, b and c in three separate unique blocks, so a packet needs three
  // fragment buffers besides the vertex program's World.
  viz3::Material* m = register_material(
      {"unit.three", {{"default", "shaders/vp-mesh.sl", "shaders/fp-three.sl", 0}}, {{"LIGHTING", "", {{"NONE", ""}, {"PERVERTEX", ""}}}}});
  std::vector<uint32_t> s = sig({"NONE"});
  viz3::MaterialVariant* v = viz3::Material::get_variant(m, s.data(), 1);
  ASSERT_NE(v, nullptr) << messages();
  viz3::MaterialVariant::RenderPass* pass = v->get_pass(0);
  // Taken after the variant is built, so its own global and shared buffers are already counted and
  // the difference is due to the packets.
  const uint32_t before = rhi::const_buffer_pool().used();
  rhi::RenderPacket p[2];
  for (rhi::RenderPacket& k : p) {
    ASSERT_TRUE(pass->fill_packet(&k));
    pass->init_unique_cbuffers(k);
  }
  EXPECT_EQ(p[0].fragment_const_buffer_count, 3u);
  EXPECT_EQ(rhi::const_buffer_pool().used(), before + 2 * (3 + 1)); // three fragment buffers and World each
  EXPECT_NE(p[0].fragment_const_buffers[1], p[1].fragment_const_buffers[1]);
  const rhi::ShaderProp* b = pass->fragment_program().find(calc_hash("b"));
  ASSERT_NE(b, nullptr);
  // The property's buffer index also serves as the index into the packet's fragment buffers, and
  // the packet starts from the default written in the shader.
  EXPECT_EQ(register_values(p[1].fragment_const_buffers[b->buffer], b->reg, 4), (std::vector<float>{0, 1, 0, 1}));
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_TRUE(pass->set_unique_prop(FixedName("b"), grey, p[1]));
  EXPECT_EQ(register_values(p[1].fragment_const_buffers[b->buffer], b->reg, 4),
            (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
  EXPECT_EQ(register_values(p[0].fragment_const_buffers[b->buffer], b->reg, 4), (std::vector<float>{0, 1, 0, 1}));
  EXPECT_FALSE(pass->set_unique_prop(FixedName("nothing"), grey, p[1]));
  support::CaptureLog log;
  // The result is true because the property exists in the pass, but the call logs a message
  // instead of writing.
  EXPECT_TRUE(pass->set_unique_prop(FixedName("ViewProjection"), identity16, p[1])); // Global: not written here
  EXPECT_TRUE(log.contains("uid.c_str() = "));
  for (rhi::RenderPacket& k : p) pass->release_unique_cbuffers(&k);
  EXPECT_EQ(rhi::const_buffer_pool().used(), before);
  // Releasing also clears the handles in the packet, so it no longer refers to buffers that went
  // back to the pool.
  EXPECT_EQ(p[0].fragment_const_buffers[0], rhi::InvalidHandle);
}

// The first pass builds and the second fails on its missing fragment source, so there are already
// buffers and a pipeline state to undo when the variant is given up.
TEST_F(MaterialVariants, AFailedBuildGivesBackWhatItMade)
{
  viz3::Material* m = register_material({"unit.broken",
                                               {{"default", "shaders/vp-mesh.sl", "shaders/fp-mesh.sl", 0},
                                                {"shadow", "shaders/vp-mesh.sl", "shaders/fp-missing.sl", 0}},
                                               {{"LIGHTING", "", {{"NONE", ""}}}, {"BLEND", "", {{"BLEND_NONE", ""}}}}});
  // Counted after registration and before the build, so both pools must return to exactly these
  // numbers.
  const uint32_t buffers = rhi::const_buffer_pool().used(), states = rhi::pipeline_state_pool().used();
  std::vector<uint32_t> s = sig({"NONE", "BLEND_NONE"});
  EXPECT_EQ(viz3::Material::get_variant(m, s.data(), 2), nullptr);
  EXPECT_EQ(rhi::const_buffer_pool().used(), buffers);
  EXPECT_EQ(rhi::pipeline_state_pool().used(), states);
  const std::string text = messages();
  EXPECT_NE(text.find("file \"shaders/fp-missing.sl\" doesn't exist"), std::string::npos) << text;
  EXPECT_NE(text.find("failed to construct shader-src from \"shaders/fp-missing.sl\""), std::string::npos);
  EXPECT_NE(text.find("failed to build fragment-prog"), std::string::npos);
  // The shadow pass uses the same vertex program as the first pass, which does build, so the blame
  // must fall on the fragment program alone.
  EXPECT_EQ(text.find("failed to build vertex-prog"), std::string::npos);
  EXPECT_NE(text.find("failed to construct \"shadow\"-pass of material \"unit.broken\", signature : NONE-BLEND_NONE"),
            std::string::npos);
}

TEST_F(MaterialVariants, TheTwoHundredFiftySeventhVariantIsRefused)
{
  // No passes: variants cost no programs, so the limit is cheap to reach.
  pack::MaterialRecord r{"unit.many", {}, {}};
  // Three pins of eight values give 512 possible signatures, twice the limit of 256.
  for (const char* pin : {"P0", "P1", "P2"}) {
    pack::MaterialPinRecord p{pin, "", {}};
    for (int v = 0; v < 8; ++v) p.values.push_back({std::string(pin) + "_V" + std::to_string(v), ""});
    r.pins.push_back(p);
  }
  viz3::Material* m = register_material(r);
  std::vector<viz3::MaterialVariant*> made;
  for (uint32_t i = 0; i < 256; ++i) {
    std::vector<uint32_t> s;
    // Writes i in base 8, lowest digit first, one digit per pin, so no signature repeats. For
    // example 83 = 3 + 2 * 8 + 1 * 64 gives P0_V3, P1_V2, P2_V1.
    for (uint32_t p = 0, k = i; p < 3; ++p, k /= 8) s.push_back(calc_hash(("P" + std::to_string(p) + "_V" + std::to_string(k % 8)).c_str()));
    made.push_back(viz3::Material::get_variant(m, s.data(), 3));
    ASSERT_NE(made.back(), nullptr) << i;
  }
  support::CaptureLog log;
  // This is number 256 in the same scheme, 0 + 0 * 8 + 4 * 64. The loop got no further than P2_V3,
  // so the signature is new and cannot be answered from the existing variants.
  std::vector<uint32_t> last = sig({"P0_V0", "P1_V0", "P2_V4"});
  EXPECT_EQ(viz3::Material::get_variant(m, last.data(), 3), nullptr);
  EXPECT_TRUE(log.contains("has 256 variants already"));
  EXPECT_EQ(m->variant(0), made[0]); // nothing moved
  EXPECT_EQ(m->variant(255), made[255]);
  EXPECT_TRUE(made[0]->set_prop(FixedName("x"), identity16)); // no passes: all of none declare it
}

// Draws one packet several times while the projection changes in between, reading one pixel on
// either side of the target's middle.
TEST_F(MaterialVariants, PixelsOfThePassFilledQuad)
{
  viz3::Material* m = content_mesh("unit.pixels");
  std::vector<uint32_t> s = sig({"NONE", "BLEND_NONE"});
  viz3::MaterialVariant* v = viz3::Material::get_variant(m, s.data(), 2);
  ASSERT_NE(v, nullptr) << messages();
  viz3::MaterialVariant::RenderPass* pass = v->find_pass(FixedName("default"));
  ASSERT_TRUE(pass->set_prop(FixedName("ViewProjection"), identity16));

  // The left half: the Shared default colour, white, over the blue behind.
  rhi::RenderPacket p = packet(*pass, quad(-1, 1, 0, -1));
  EXPECT_TRUE(gpu::test::pixels_match(draw({p}), {{3, 8, argb(1, 1, 1)}, {12, 8, argb(0, 0, 1)}}, 2));

  // ViewProjection moves it right by half the target.
  Matrix4 shift = Matrix4::translation_matrix(Vector3{1.0f, 0.0f, 0.0f});
  // The packet is not filled again: it refers to the pass's own global buffer, so the new matrix
  // takes effect on the next draw. Clip space is 2 wide, so a shift of 1 takes the quad from -1..0
  // to 0..1.
  ASSERT_TRUE(pass->set_prop(FixedName("ViewProjection"), shift.m));
  EXPECT_TRUE(gpu::test::pixels_match(draw({p}), {{3, 8, argb(0, 0, 1)}, {12, 8, argb(1, 1, 1)}}, 2));

  // A later material of the same uid takes the table entry; the earlier one's variant still draws,
  // and still gets the published values.
  viz3::Material* later = content_mesh("unit.pixels");
  ASSERT_NE(later, m);
  EXPECT_EQ(viz3::Material::find(calc_hash("unit.pixels")), later);
  // Back to the identity, so the quad must return to the left half although the lookup by uid now
  // finds the other material.
  viz3::Material::set_global_prop(FixedName("ViewProjection"), identity16);
  EXPECT_TRUE(gpu::test::pixels_match(draw({p}), {{3, 8, argb(1, 1, 1)}, {12, 8, argb(0, 0, 1)}}, 2));
  pass->release_unique_cbuffers(&p);
}

// Checks the lit colour against ambient + light * cosine, with the cosine taken between the quad's
// normal and the direction back to the light.
TEST_F(MaterialVariants, PerVertexLightingFollowsTheShaderFormula)
{
  viz3::Material* m = content_mesh("unit.lit");
  std::vector<uint32_t> s = sig({"PERVERTEX", "BLEND_NONE"});
  viz3::MaterialVariant* v = viz3::Material::get_variant(m, s.data(), 2);
  ASSERT_NE(v, nullptr) << messages();
  viz3::MaterialVariant::RenderPass* pass = v->get_pass(0);
  const float ambient[4] = {0.2f, 0.1f, 0.0f, 1.0f}, light[4] = {0.5f, 0.25f, 0.5f, 1.0f};
  // The quad faces -z; a light shining along +z hits it head on, one at 60 degrees by half.
  const float head_on[4] = {0, 0, 1, 0}, slanted[4] = {0.8660254f, 0, 0.5f, 0};
  // Not every pass declares these (the shadow pass has its own projection): set where declared.
  for (const auto& [name, value] : {std::pair{"ViewProjection", identity16}, {"AmbientColor", ambient}, {"DominantLightColor", light}})
    ASSERT_TRUE(pass->set_prop(FixedName(name), value)) << name;
  rhi::RenderPacket p = packet(*pass, quad(-1, 1, 1, -1));
  struct Case {
    const float* dir;
    float lit;
  } cases[] = {{head_on, 1.0f}, {slanted, 0.5f}};
  for (const Case& k : cases) {
    ASSERT_TRUE(pass->set_prop(FixedName("DominantLightDir"), k.dir));
    // Head on this gives (0.7, 0.35, 0.5), and slanted (0.45, 0.225, 0.25). The normal is the same
    // at every corner, so both sampled pixels must have the same colour.
    const uint32_t want = argb(0.2f + 0.5f * k.lit, 0.1f + 0.25f * k.lit, 0.0f + 0.5f * k.lit);
    EXPECT_TRUE(gpu::test::pixels_match(draw({p}), {{8, 8, want}, {2, 13, want}}, 2)) << k.lit;
  }
  pass->release_unique_cbuffers(&p);
}

// Follows a variant built from a shader set through the set's whole life: chosen over the sources,
// failing where the set lacks a program, outliving the set, and finally replaced by a variant
// built from source.
TEST_F(MaterialVariants, AShaderSetNamedAfterTheMaterialOverridesTheSources)
{
  // The same program names, but the set's fragment program paints everything orange.
  const std::string orange = R"(fragment_in { float4 position : POSITION; float4 shade : COLOR0; float2 uv : TEXCOORD0; };
fragment_out { float4 color : COLOR0; };
[shared, Material] property float4 DiffuseColor = float4(1, 1, 1, 1);
fragment_out main(fragment_in i) { fragment_out o; o.color = float4(1.0, 0.5, 0.0, 1.0) * DiffuseColor; return o; }
)";
  // Kind 1 is a vertex program and 2 a fragment program. Both passes share the vertex program, so
  // three entries do for two passes. The vertex source gets its pin defines by hand, numbered from
  // 1 as the material would number them, so NONE is 1 and the PERVERTEX branch is off.
  std::vector<pack::ShaderSetSource> sources = {
      {1, "vp-mesh---NONE-BLEND_NONE", "vp-mesh.sl", "#define LIGHTING 1\n#define NONE 1\n#define PERVERTEX 2\n" + content_file("shaders/vp-mesh.sl"), {}},
      {2, "fp-mesh---NONE-BLEND_NONE", "fp-orange.sl", orange, {}},
      {2, "fp-mesh_shadow---NONE-BLEND_NONE", "fp-mesh_shadow.sl", content_file("shaders/fp-mesh_shadow.sl"), {}},
  };
  pack::ShaderSetDesc desc;
  std::string error;
  ASSERT_TRUE(pack::build_ShaderSet(sources, &rhi::compile_program, &desc, &error)) << error;
  const std::string bytes = support::record_bytes("ShaderSet", pack::ShaderSetVersion, pack::write_ShaderSet(desc));
  InMemStream in(bytes.data(), uint32_t(bytes.size()));
  // The set is found by having the material's uid as its name, and has to exist before the variant
  // is requested.
  ASSERT_TRUE(rhi::ShaderSet::pool().construct("unit.setmat", "unit", in));

  // The forward and the old black shadow pass only, so the set stays small.
  viz3::Material* m = support::register_material(support::mesh_material("unit.setmat"));
  g_variant_compiles = 0;
  std::vector<uint32_t> s = sig({"NONE", "BLEND_NONE"});
  viz3::MaterialVariant* v = viz3::Material::get_variant(m, s.data(), 2);
  ASSERT_NE(v, nullptr) << messages();
  EXPECT_EQ(g_variant_compiles, 0); // nothing built from source
  viz3::MaterialVariant::RenderPass* pass = v->get_pass(0);
  EXPECT_TRUE(pass->from_shader_set());
  // Set through the global call because both passes take their projection from outside; it stays
  // in force for the second draw further down.
  ASSERT_TRUE(viz3::Material::set_global_prop(FixedName("ViewProjection"), identity16));
  rhi::RenderPacket p = packet(*pass, quad(-1, 1, 1, -1));
  EXPECT_TRUE(gpu::test::pixels_match(draw({p}), {{8, 8, argb(1.0f, 0.5f, 0.0f)}}, 2));
  pass->release_unique_cbuffers(&p);

  // A set without the programs of a signature fails that variant, with the names in the messages.
  support::CaptureLog log;
  std::vector<uint32_t> lit = sig({"PERVERTEX", "BLEND_NONE"});
  // While the set exists a missing program is an error, with no fallback to the sources, even
  // though they could supply it.
  EXPECT_EQ(viz3::Material::get_variant(m, lit.data(), 2), nullptr);
  EXPECT_TRUE(log.contains("vprog \"vp-mesh---PERVERTEX-BLEND_NONE\" not found in shader-set \"unit.setmat\""));
  rhi::ShaderSet::pool().destroy_resource(calc_hash("unit.setmat"));

  // The set goes with its package while the variant lives on: the pass keeps what it read of the
  // programs, and still draws.
  const rhi::ShaderProp* diffuse = pass->fragment_program().find(calc_hash("DiffuseColor"));
  ASSERT_NE(diffuse, nullptr);
  EXPECT_STREQ(diffuse->name.c_str(), "DiffuseColor");
  EXPECT_GT(pass->vertex_program().layout->elem_count(), 0u);
  rhi::RenderPacket again = packet(*pass, quad(-1, 1, 1, -1));
  EXPECT_TRUE(gpu::test::pixels_match(draw({again}), {{8, 8, argb(1.0f, 0.5f, 0.0f)}}, 2));
  pass->release_unique_cbuffers(&again);

  // Asked for again without the set (a material revived by a later package), the signature gets passes
  // built from the sources; the orange variant stays for whoever still draws with it.
  viz3::MaterialVariant* plain = viz3::Material::get_variant(m, s.data(), 2);
  ASSERT_NE(plain, nullptr) << messages();
  EXPECT_NE(plain, v);
  EXPECT_FALSE(plain->get_pass(0)->from_shader_set());
  // From here on the signature resolves to the source-built variant, and asking again does not
  // build a third.
  EXPECT_EQ(viz3::Material::get_variant(m, s.data(), 2), plain);
  EXPECT_TRUE(v->get_pass(0)->from_shader_set());
}

// Takes a texture from a package in memory, through the acquirer, to the pixels of a drawn quad.
TEST_F(MaterialVariants, TheTexturedMaterialGetsItsTextureThroughTheAcquirer)
{
  // The game's hook over the resource cache: a texture by name from the loaded packages.
  struct CacheAcquirer : viz3::TextureAcquirer {
    rhi::Texture* acquire(const char* name) override
    {
      // The cache returns a general resource, so the cast holds because the lookup is limited to
      // the "Texture3" class.
      return static_cast<rhi::Texture*>(ResourceCache::instance().get(FixedName("Texture3"), HString(name)));
    }
  } acquirer;
  // The cache has to be initialized and the texture class registered before the package loads, or
  // its texture entry would have no class to build it.
  ResourceCache::instance().initialize();
  rhi::Texture::register_class();
  pack::PackageWriter w;
  // All 16 texels have one colour, so the expected pixels do not depend on filtering or on the
  // quad's single texture coordinate.
  w.add("Texture3", "unit.moss", pack::write_Texture3(pack::texture_from_argb(4, 4, std::vector<uint32_t>(16, 0xFF00C040u))),
        pack::Texture3Version);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream in(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(ResourceCache::instance().load_package_once(in, "unit-textures"));

  viz3::Material::set_texture_acquirer(&acquirer);
  rhi::Texture* moss = viz3::Material::acquire_texture("unit.moss");
  support::CaptureLog log;
  rhi::Texture* none = viz3::Material::acquire_texture("unit.nothing");
  // The acquirer is a local object, so it is taken out before the assertions; a failed ASSERT
  // returns at once and would leave the material class with a dangling pointer.
  viz3::Material::set_texture_acquirer(nullptr);
  ASSERT_NE(moss, nullptr);
  EXPECT_EQ(none, nullptr);

  viz3::Material* m = content_mesh("unit.textured", "materials/mesh_tex.tc");
  std::vector<uint32_t> s = sig({"NONE", "BLEND_NONE"});
  viz3::MaterialVariant* v = viz3::Material::get_variant(m, s.data(), 2);
  ASSERT_NE(v, nullptr) << messages();
  viz3::MaterialVariant::RenderPass* pass = v->get_pass(0);
  ASSERT_EQ(pass->sampler_count(), 1u);
  EXPECT_STREQ(pass->samplers()[0].name.c_str(), "DiffuseMap");
  ASSERT_TRUE(pass->set_prop(FixedName("ViewProjection"), identity16));

  rhi::TextureSetDesc set;
  set.count = 1;
  set.texture[0] = moss->get_handle();
  // The set pairs texture and sampler by name, so the name is taken from the pass itself to be
  // sure it matches the shader.
  set.sampler_name[0] = pass->samplers()[0].name;
  rhi::RenderPacket p = packet(*pass, quad(-1, 1, 1, -1));
  p.texture_set = rhi::create_texture_set(set);
  EXPECT_TRUE(gpu::test::pixels_match(draw({p}), {{8, 8, 0xFF00C040u}, {1, 14, 0xFF00C040u}}, 2));
  rhi::release_texture_set(p.texture_set);
  pass->release_unique_cbuffers(&p);
  // Unloaded last, because the texture set above refers to a texture from this package.
  ResourceCache::instance().unload_package("unit-textures");
}
