// The content's tinted program pair drawn on the device: from its sources through the shader cache's
// build path, and from the shader set the content build makes of it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/dbg_MessageLog.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_ShaderCache.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_PipelineState.h"
#include "render-dx11/rhi_ShaderCompiler.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_ShaderSource.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "resources/rc_Resource.h"
#include "shader-language/sl_CodeWriter.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/support/support_Record.h"
#include "tools/pack/pack_ShaderSet.h"
#include "tools/pack/pack_ShaderSetBuilder.h"

namespace rhi_ContentShaders_test_local {

using gpu::test::argb;

// A file that cannot be opened yields an empty string and no error, which is why the vertex text
// is asserted to be non-empty before use.
std::string content_file(const std::string& name)
{
  std::ifstream f(std::string(TARNIS_CONTENT_DIR) + "/shaders/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int g_compiles = 0;
// Sits in ShaderCache's compiler hook and forwards to the real compiler, so a rise in g_compiles
// shows that a binary was compiled and not loaded. The count is global because a free function has
// nowhere else to keep it.
bool counting_compiler(uint32_t platform, uint32_t kind, const char* name, const char* source, const char* include_dir,
                       Array<uint8_t>& out, MessageLog& log)
{
  ++g_compiles;
  return rhi::compile_program(platform, kind, name, source, include_dir, out, log);
}

// Sixteen bytes that must match the vertex program's input layout: three floats of position, then
// four bytes read as 0..1, so 128 arrives as about 0.502.
struct PairVertex {
  float x, y, z;
  uint8_t rgba[4];
};

// Tests run in a temporary directory because ShaderCache writes to the relative folder
// _shader_cache. The fixture turns program names into pipeline states, draws with them and keeps
// the buffer handles for TearDown.
class ContentShaders : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
  }
  void TearDown() override
  {
    // The compiler hook is static and the tests leave it counting or null, so it goes back to the
    // real one here, even after a failed ASSERT. The temporary directory goes last.
    for (rhi::Handle h : _cbs) rhi::destroy_const_buffer(h);
    for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
    rhi::ShaderCache::set_compiler(&rhi::compile_program);
    support::InTempDirTest::TearDown();
  }

  // Programs are found by name, so they must already be in the cache folder or the table. The
  // handle starts out invalid and callers assert on it, which is how a failed creation shows.
  rhi::Handle state(const rhi::VertexLayout& layout, const char* vp, const char* fp)
  {
    rhi::PipelineStateDesc d;
    d.vprog_layout.assign(layout);
    d.set_programs(vp, fp);
    rhi::Handle h = rhi::InvalidHandle;
    rhi::create_pipeline_state(&h, d);
    return h;
  }

  // The triangle over the target's top-left half in one colour, the tint written where its property says.
  gpu::test::Image draw(rhi::Handle ps, const uint8_t rgba[4], uint32_t tint_buffer, uint32_t tint_reg,
                        const float tint[4])
  {
    // In the 32 x 32 target this covers the pixels where x + y is below about 32: (20, 6) and (6,
    // 20) are inside, (28, 28) is not.
    const float xy[3][2] = {{-1, 1}, {1, 1}, {-1, -1}};
    std::vector<PairVertex> v(3);
    for (int i = 0; i < 3; ++i) v[i] = {xy[i][0], xy[i][1], 0.5f, {rgba[0], rgba[1], rgba[2], rgba[3]}};
    rhi::Handle vb = rhi::InvalidHandle;
    rhi::create_vertex_buffer(&vb, uint32_t(v.size() * sizeof(PairVertex)), v.data(), rhi::usageStatic);
    _vbs.push_back(vb);
    rhi::Handle fcb = rhi::InvalidHandle;
    // The buffer index and register come from the program's own property data, so the draw follows
    // the layout the shader build chose; the tint fills one register of four floats.
    rhi::create_fragment_const_buffer(&fcb, ps, tint_buffer);
    EXPECT_NE(fcb, rhi::InvalidHandle);
    _cbs.push_back(fcb);
    EXPECT_TRUE(rhi::set_const_data(fcb, tint_reg, 1, tint));

    gpu::test::Env& e = support::render_env();
    gpu::Ref<gpu::Texture2D> target = gpu::test::make_target(32, 32);
    gpu::Ref<gpu::RenderTargetView> rtv = gpu::test::make_rtv(target.get());
    gpu::DeviceContext& c = *e.context;
    gpu::test::bind_target(c, rtv.get(), nullptr, 32, 32);
    const float clear[4] = {0, 0, 1, 1};
    c.clear_render_target_view(rtv.get(), clear);
    rhi::bind_pipeline_state(ps, 0, &c);
    rhi::bind_vertex_buffer(vb, 0, 0, sizeof(PairVertex), &c);
    gpu::Buffer* pslots[8] = {};
    rhi::apply_const_buffer(fcb, &c, pslots);
    c.ps_set_constant_buffers(0, 8, pslots);
    c.draw(3, 0);
    // The read-back comes before clear_state, which then drops the context's hold on the target
    // and buffers so that the next draw starts from default state.
    gpu::test::Image img = gpu::test::read_back(target.get());
    c.clear_state();
    return img;
  }

  std::vector<rhi::Handle> _cbs, _vbs;
};

const uint8_t orange[4] = {255, 128, 0, 255};
// Orange times this tint is (1, 128/255 * 0.5, 0), about (1, 0.251, 0), which the tests compare
// with (1, 0.25, 0). No blue is left, so it cannot be mistaken for the clear colour.
const float half_green[4] = {1.0f, 0.5f, 1.0f, 1.0f};

} // namespace rhi_ContentShaders_test_local
using namespace rhi_ContentShaders_test_local;

TEST_F(ContentShaders, ThePairFromItsSourcesThroughTheCacheFolder)
{
  MessageLog log;
  rhi::ShaderSource::set_message_buffer(&log);
  rhi::ShaderSource vs("tint.vs.sl"), fs("tint.fs.sl");
  const std::string vtext = content_file("tint.vs.sl"), ftext = content_file("tint.fs.sl");
  ASSERT_FALSE(vtext.empty());
  InMemStream vin(vtext.data(), uint32_t(vtext.size())), fin(ftext.data(), uint32_t(ftext.size()));
  ASSERT_TRUE(vs.build(rhi::programVertex, nullptr, 0, vin));
  ASSERT_TRUE(fs.build(rhi::programFragment, nullptr, 0, fin));
  // The message buffer is static and points at the local log, so it is unset as soon as both
  // builds are done.
  rhi::ShaderSource::set_message_buffer(nullptr);
  ASSERT_EQ(log.entries().count(), 0u);
  sl::Text vhlsl, fhlsl;
  ASSERT_TRUE(vs.generate(rhi::platformDX11, vhlsl));
  ASSERT_TRUE(fs.generate(rhi::platformDX11, fhlsl));
  EXPECT_NE(std::string(fhlsl.c_str()).find("cbuffer FP_Buffer0_t : register(b0)"), std::string::npos);

  ASSERT_EQ(fs.prop_count(), 1u);
  const rhi::ShaderProp& tint = fs.props()[0];
  EXPECT_STREQ(tint.name.c_str(), "tint");
  EXPECT_EQ(tint.scope, rhi::scopeShared);
  EXPECT_EQ(fs.cbuffer_scope(tint.buffer), rhi::scopeShared);

  // The hook must be in place before the two builds, whose compiles are the only ones expected:
  // the count is still 2 after both states are made and drawn.
  g_compiles = 0;
  rhi::ShaderCache::set_compiler(&counting_compiler);
  rhi::ShaderCache::build(rhi::programVertex, "vp-test-pair", vhlsl.c_str());
  rhi::ShaderCache::build(rhi::programFragment, "fp-test-pair", fhlsl.c_str());
  EXPECT_EQ(g_compiles, 2);
  EXPECT_TRUE(std::ifstream("_shader_cache/pc-dx11/fp-test-pair.bin").good());
  uint32_t kind = 0, size = 0;
  EXPECT_FALSE(rhi::ShaderCache::table_entry("fp-test-pair", &kind, &size)); // nothing but the folder holds it

  const rhi::Handle ps = state(vs.layout(), "vp-test-pair", "fp-test-pair");
  ASSERT_NE(ps, rhi::InvalidHandle);
  // Vertex colour times tint inside, the clear colour outside.
  const uint32_t inside = argb(1.0f, 0.25f, 0.0f), outside = argb(0, 0, 1);
  EXPECT_TRUE(gpu::test::pixels_match(draw(ps, orange, tint.buffer, tint.reg, half_green),
                                      {{4, 4, inside}, {20, 6, inside}, {6, 20, inside}, {28, 28, outside}}, 2));

  // Another start: the binaries come from the folder; the hook is not asked again.
  const rhi::Handle again = state(vs.layout(), "vp-test-pair", "fp-test-pair");
  ASSERT_NE(again, rhi::InvalidHandle);
  // A white tint leaves the vertex colour as it is, so 128 comes out as about 0.502, next to the
  // expected 0.5.
  const float white[4] = {1, 1, 1, 1};
  const uint8_t grey[4] = {128, 128, 128, 255};
  EXPECT_TRUE(gpu::test::pixels_match(draw(again, grey, tint.buffer, tint.reg, white),
                                      {{4, 4, argb(0.5f, 0.5f, 0.5f)}, {28, 28, outside}}, 2));
  EXPECT_EQ(g_compiles, 2);
}

TEST_F(ContentShaders, TheBuiltSetPublishesWhatPipelineStatesNeed)
{
  std::vector<pack::ShaderSetSource> sources;
  std::string error;
  // It captures nothing, so the unary plus at the call can turn it into a function pointer.
  // Returning false tells the parser that the file cannot be read.
  auto read = [](const std::string& path, std::string* bytes) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
  };
  const std::string desc_path = std::string(TARNIS_CONTENT_DIR) + "/shaders/tint.shaders";
  ASSERT_TRUE(pack::parse_ShaderSetDescription(desc_path, content_file("tint.shaders"), +read, &sources, &error)) << error;
  ASSERT_EQ(sources.size(), 2u);
  pack::ShaderSetDesc desc;
  ASSERT_TRUE(pack::build_ShaderSet(sources, &rhi::compile_program, &desc, &error)) << error;

  // From here the set travels as packed content: the description is serialised, wrapped in a
  // record with its type name and version, and loaded back from memory.
  const std::string bytes = support::record_bytes("ShaderSet", pack::ShaderSetVersion, pack::write_ShaderSet(desc));
  rhi::ShaderSet set("test-tint-set");
  InMemStream in(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(set.load(in));
  const rhi::ShaderProgram* vp = set.find_program(rhi::programVertex, "vp-tint");
  const rhi::ShaderProgram* fp = set.find_program(rhi::programFragment, "fp-tint");
  ASSERT_TRUE(vp && fp);
  // Two elements, as in PairVertex, the second being the colour as normalised bytes; another
  // layout would not fit the vertices drawn below.
  EXPECT_EQ(vp->layout.elem_count(), 2u);
  EXPECT_EQ(vp->layout.elem_format(1), uint32_t(rhi::vfUInt8N));
  ASSERT_EQ(fp->props.count(), 1u);
  ASSERT_EQ(fp->buffers.count(), 1u);
  EXPECT_EQ(fp->buffers[0].reg_count, 1u);
  EXPECT_EQ(fp->buffers[0].scope, rhi::scopeShared);
  EXPECT_EQ(fp->props[0].value[3], 1.0f);
  EXPECT_STREQ(fp->props[0].buffer_name.c_str(), "Material");
  EXPECT_EQ(fp->target_count, 1u);

  // Published into the table: the states are made with no compiler and no folder.
  rhi::ShaderCache::set_compiler(nullptr);
  const rhi::Handle ps = state(vp->layout, "vp-tint", "fp-tint");
  ASSERT_NE(ps, rhi::InvalidHandle);
  const uint32_t inside = argb(1.0f, 0.25f, 0.0f);
  EXPECT_TRUE(gpu::test::pixels_match(draw(ps, orange, fp->props[0].buffer, fp->props[0].reg, half_green),
                                      {{4, 4, inside}, {28, 28, argb(0, 0, 1)}}, 2));
}

TEST(ShaderSetDescription, RefusedDescriptions)
{
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"vertex vp-a\n", "set/a.shaders:1: error: expected \"vertex|fragment <program name> <file>\""},
      {"# only words\n\ngeometry gp-a a.sl\n", "set/a.shaders:3: error: unknown program kind \"geometry\" (vertex or fragment)"},
      {"vertex vp-a ../a.sl\n", "set/a.shaders:1: error: the file \"../a.sl\" must lie beside the description"},
      {"vertex vp-a /etc/a.sl\n", "set/a.shaders:1: error: the file \"/etc/a.sl\" must lie beside the description"},
      {"vertex vp-a missing.sl\n", "set/a.shaders:1: error: cannot read \"missing.sl\""},
      {"# nothing\n", "set/a.shaders:1: error: no programs"},
  };
  // Knows a single file, and by its full path: the parser has to put the description's folder in
  // front of the name.
  auto read = [](const std::string& path, std::string* bytes) {
    if (path != "set/present.sl") return false;
    *bytes = "x";
    return true;
  };
  for (const Case& c : cases) {
    std::vector<pack::ShaderSetSource> out;
    std::string error;
    EXPECT_FALSE(pack::parse_ShaderSetDescription("set/a.shaders", c.text, +read, &out, &error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
  std::vector<pack::ShaderSetSource> out;
  std::string error;
  // Text after # is dropped from an entry too, so the file name read here is just present.sl.
  ASSERT_TRUE(pack::parse_ShaderSetDescription("set/a.shaders", "fragment fp-x present.sl # the one\n", +read, &out, &error));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].kind, uint32_t(rhi::programFragment));
  EXPECT_EQ(out[0].name, "fp-x");
  EXPECT_EQ(out[0].text, "x");

  // A program that does not build names its file.
  pack::ShaderSetProgram p;
  // The undeclared name nope makes the compile fail.
  EXPECT_FALSE(pack::build_ShaderSetProgram({2, "fp-bad", "bad.sl", "float4 main() : SV_Target0 { return nope; }", {}},
                                            &rhi::compile_program, &p, &error));
  EXPECT_NE(error.find("bad.sl"), std::string::npos) << error;
}
