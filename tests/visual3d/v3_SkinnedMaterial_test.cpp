// The content's skinned material on the render interface's device, headless: vertices follow the bone
// matrices of the "BoneWeight" palette by their four indices and weights.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Core/core_Matrix.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_MessageLog.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_VertexBuffer.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tools/pack/pack_Material.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialDesc.h"
#include "visual3d/v3_MaterialVariant.h"

namespace skinned_material_test {

using gpu::test::argb;

// Reads a content file whole, in binary so that no line ends are translated. A file that cannot be
// opened gives an empty string and no error here.
std::string skinned_content(const std::string& rel)
{
  std::ifstream f(std::string(TARNIS_CONTENT_DIR) + "/" + rel, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// 52 bytes, as the program's vertex input lays them out.
struct SkinnedVertex {
  // The offsets are 0 for the position, 12 for the normal, 24 for the texture coordinates, 32 for
  // the weights and 48 for the indices. Reordering or widening a field breaks the match with the
  // vertex input.
  float x, y, z;
  float nx, ny, nz;
  float u, v;
  float w[4];
  uint8_t bone[4];
};

Matrix4 skinned_shift(float x, float y) { return Matrix4::translation_matrix(Vector3{x, y, 0.0f}); }

// Installs the content shaders in the test's own directory, collects the material messages, and
// keeps the handles of the buffers and textures made by quad and draw until the tear-down destroys
// them.
class SkinnedMaterial : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    support::render_env();
    support::install_content_shaders(tmp.path());
    viz3::Material::set_message_log(&_messages);
  }
  void TearDown() override
  {
    // The materials hold a plain pointer to a member of this fixture, so it is cleared before the
    // fixture goes.
    viz3::Material::set_message_log(nullptr);
    for (rhi::Handle h : _vbs) rhi::destroy_vertex_buffer(h);
    for (rhi::Handle h : _textures) rhi::destroy_texture(h);
    support::InTempDirTest::TearDown();
  }

  std::string messages() const
  {
    std::string s;
    for (const auto& e : _messages.entries()) s += std::string(e.text) + "\n";
    return s;
  }

  // Takes the material from its text source to a registered one: parsed into a tree, loaded into a
  // v3_Material, copied pass by pass and pin by pin into a pack record, then written and
  // registered under uid. Checks are EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  viz3::Material* content_skinned(const char* uid)
  {
    const std::string text = skinned_content("materials/skinned.tc");
    DataTree tree;
    DataParser parser;
    EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "skinned.tc"));
    v3_Material m;
    EXPECT_TRUE(v3_Material::da_desc().load(tree.root_node()->find_child("material"), &m));
    pack::MaterialRecord r;
    r.uid = uid;
    for (const v3_MaterialPass& p : m.pass) r.passes.push_back({p.uid.c_str(), p.vprog_src.c_str(), p.fprog_src.c_str()});
    for (const v3_MaterialPin& p : m.pin) {
      pack::MaterialPinRecord pin{p.uid.c_str(), p.def_value.c_str(), {}};
      for (const v3_MaterialValue& v : p.value) pin.values.push_back({v.define.c_str(), v.display_name.c_str()});
      r.pins.push_back(pin);
    }
    const std::string bytes = pack::write_Material(r);
    return viz3::Material::register_block(bytes.data(), uint32_t(bytes.size()));
  }

  // A quad from (x0, y0) top left to (x1, y1) in clip space, every vertex on the same bones and weights.
  rhi::Handle quad(float x0, float y0, float x1, float y1, const uint8_t bones[4], const float weights[4])
  {
    auto v = [&](float x, float y) {
      SkinnedVertex s{x, y, 0.5f, 0, 0, -1, 0, 0, {weights[0], weights[1], weights[2], weights[3]},
                      {bones[0], bones[1], bones[2], bones[3]}};
      return s;
    };
    // Two triangles that share the diagonal from bottom left to top right, both wound clockwise on
    // screen; keep the winding the same if the corners are reordered.
    const SkinnedVertex q[6] = {v(x0, y0), v(x1, y0), v(x0, y1), v(x0, y1), v(x1, y0), v(x1, y1)};
    rhi::Handle h = rhi::InvalidHandle;
    rhi::create_vertex_buffer(&h, sizeof(q), q, rhi::usageStatic);
    _vbs.push_back(h);
    return h;
  }

  gpu::test::Image draw(const rhi::RenderPacket& packet) { return support::draw_into_texture(&packet, 1, _textures); }

  MessageLog _messages;
  std::vector<rhi::Handle> _vbs, _textures;
};

} // namespace skinned_material_test

using namespace skinned_material_test;

TEST_F(SkinnedMaterial, VerticesFollowTheirBonesByWeight)
{
  viz3::Material* m = content_skinned("unit.skinned");
  ASSERT_NE(m, nullptr);
  const uint32_t s[2] = {calc_hash("NONE"), calc_hash("BLEND_NONE")};
  // Opened before the variant is requested, so that what is logged while it is built can be
  // printed if none comes back.
  support::CaptureLog log;
  viz3::MaterialVariant* v = viz3::Material::get_variant(m, s, 2);
  ASSERT_NE(v, nullptr) << messages() << log.text();
  viz3::MaterialVariant::RenderPass* pass = v->find_pass(FixedName("default"));
  ASSERT_NE(pass, nullptr);
  const Matrix4 identity;
  // ViewProjection is set once on the pass, while World and the palette are set for each packet.
  // With both matrices identity, vertex positions are clip-space positions, and a shift of 1 is
  // half the target.
  ASSERT_TRUE(pass->set_prop(FixedName("ViewProjection"), identity.m));

  // The palette: slot 0 stays, slot 1 moves right by half the target, slot 62, the last, moves down by half.
  Matrix4 palette[63];
  palette[1] = skinned_shift(1.0f, 0.0f);
  palette[62] = skinned_shift(0.0f, -1.0f);
  const struct {
    const char* what;
    uint8_t bones[4];
    float weights[4];
    std::vector<gpu::test::Probe> probes; // the quad covers the top-left quarter unless moved
  } cases[] = {
      {"bone 0", {0, 1, 2, 3}, {1, 0, 0, 0}, {{4, 4, argb(1, 1, 1)}, {12, 4, argb(0, 0, 1)}}},
      {"bone 1", {1, 0, 0, 0}, {1, 0, 0, 0}, {{4, 4, argb(0, 0, 1)}, {12, 4, argb(1, 1, 1)}}},
      {"last slot", {0, 0, 0, 62}, {0, 0, 0, 1}, {{4, 4, argb(0, 0, 1)}, {4, 12, argb(1, 1, 1)}}},
      // Half on each: a quarter of the target to the right, so the middle columns are covered.
      {"half and half", {0, 1, 0, 0}, {0.5f, 0.5f, 0, 0}, {{1, 4, argb(0, 0, 1)}, {9, 4, argb(1, 1, 1)}, {13, 4, argb(0, 0, 1)}}},
  };
  for (const auto& c : cases) {
    rhi::RenderPacket p;
    ASSERT_TRUE(pass->fill_packet(&p));
    // The packet gets constant buffers of its own here, which the two set_unique_prop calls below
    // write to; they therefore come after this, and the release comes after the draw.
    pass->init_unique_cbuffers(p);
    ASSERT_TRUE(pass->set_unique_prop(FixedName("World"), identity.m, p));
    // Passes the first float of the array; the 63 matrices follow it in memory without gaps.
    ASSERT_TRUE(pass->set_unique_prop(FixedName("BoneWeight"), palette[0].m, p));
    p.vertex_stream_count = 1;
    p.vertex_buffers[0] = quad(-1, 1, 0, 0, c.bones, c.weights);
    p.primitive_count = 2;
    // EXPECT, so that a wrong picture still lets the buffers be released and the remaining cases
    // run.
    EXPECT_TRUE(gpu::test::pixels_match(draw(p), c.probes, 2)) << c.what;
    pass->release_unique_cbuffers(&p);
  }
}
