// Decal parts on the render device with the content's "rp.decal": the render set-up, the projector box,
// images, directions, the constants draw_all writes into each packet and the packets it records.
#include "App/Game/qw_EntityPart_Decal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Driver/RHI-Common/rhi_PacketList.h"
#include "Engine/Game/g_EngineParts.h"
#include "Engine/Game/g_Entity.h"
#include "Engine/Game/g_EntityPrototype.h"
#include "Engine/Game/g_PartRegistry.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_SceneQueue.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureImage.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderScene.h"
#include "tests/support/support_VisualScene.h"
#include "tools/pack/pack_Texture3.h"
#include "visual3d/cam_Camera.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:xmalloc\n"; }

namespace {

using game::Handle;
using Decal = qw::EntityPart::Decal;

// A unique property of the renderable's first pass, read back from its packet's constant buffers.
std::vector<float> decal_value(const qw::Renderable& r, const char* name, uint32_t floats)
{
  const viz3::MaterialVariant::RenderPass* rp = r.variant()->get_pass(0);
  const rhi::RenderPacket& packet = r.get_packet();
  for (uint32_t kind = 0; kind < 2; ++kind) {
    const auto& prog = kind ? rp->fragment_program() : rp->vertex_program();
    const rhi::ShaderProp* sp = prog.find(calc_hash(name));
    if (!sp) continue;
    const rhi::Handle cb = kind ? packet.fragment_const_buffers[sp->buffer] : packet.vertex_const_buffers[sp->buffer];
    const rhi::ConstBuffer* b = rhi::find_const_buffer(cb);
    if (!b || !b->_value) return {};
    const float* f = reinterpret_cast<const float*>(b->_value + sp->reg * 16) + (sp->type <= 2 ? sp->comp : 0);
    return std::vector<float>(f, f + floats);
  }
  return {};
}

::testing::AssertionResult close_to(const std::vector<float>& got, const std::vector<float>& want, float tol = 1e-4f)
{
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "size " << got.size() << " != " << want.size();
  for (size_t i = 0; i < got.size(); ++i)
    if (!(std::fabs(got[i] - want[i]) <= tol))
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " != " << want[i];
  return ::testing::AssertionSuccess();
}

std::vector<float> matrix_floats(const Matrix4& m) { return std::vector<float>(m.m, m.m + 16); }

class DecalParts : public support::TextureCaseTest {
protected:
  void SetUp() override
  {
    support::TextureCaseTest::SetUp();
    support::install_content_shaders({"gbuffer.slh", "rp-decal.vs.sl", "rp-decal.fs.sl"});
    // Materials outlive the packages and cases: registered once for the binary.
    static bool material = [] {
      EXPECT_NE(support::register_material_text(support::content_file("materials/rp.decal.tc"), "rp.decal"), nullptr);
      return true;
    }();
    (void)material;
    _textures.add("Texture3", "stone_white", pack::write_Texture3(pack::texture_from_argb(1, 1, {0xFFFFFFFFu})),
                  pack::Texture3Version);
    _textures.add("Texture3", "wide", pack::write_Texture3(pack::texture_from_argb(256, 128, std::vector<uint32_t>(256 * 128, 0xFF00FF00u))),
                  pack::Texture3Version);
    ASSERT_TRUE(_textures.load());
    depth = Decal::texture_named("wide");
    Decal::set_gbuffer(depth);

    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
    game::Entity::register_part_class(Decal::get_part_class());
    game::Entity::initialize(nullptr);
    camera.set_fov(60.0f);
    camera.set_clip_planes(0.5f, 200.0f);
    camera.set_position(Vector3{0, 5, -10});
    camera.look_at(Vector3{0, 0, 0});
  }
  void TearDown() override
  {
    game::Entity::destroy_all();
    game::Entity::update(0.0f);
    game::reset_part_classes();
    game::reset_prototypes();
    game::restore_engine_part_classes();
    Decal::set_gbuffer(rhi::InvalidHandle);
    _textures.unload();
    support::TextureCaseTest::TearDown();
  }
  Handle spawn_decal(const std::string& members = "", const Matrix4& at = Matrix4(), Handle* entity = nullptr)
  {
    const std::string type = "decal" + std::to_string(++_types);
    const std::string text = "entity { type = \"" + type + "\" part { type = \"qw.Decal\" ; id = \"decal\" " + members + " } }";
    _trees.push_back(std::make_unique<DataTree>());
    DataParser parser;
    EXPECT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), *_trees.back(), DataParser::FormatText, "decal"));
    EXPECT_TRUE(game::Entity::add_prototype(_trees.back()->root_node()->child(0)));
    Handle e = game::InvalidHandle, part = game::InvalidHandle;
    game::Entity::spawn(&e, FixedName(type.c_str()), at);
    game::Entity::find_part(&part, e, FixedName("decal"));
    if (entity) *entity = e;
    return part;
  }
  qw::DecalPart_inst* inst(Handle part) { return Decal::instance(part); }
  // draw_all into a fresh list; the packets it recorded.
  uint32_t draw(uint32_t gw = 2048, uint32_t gh = 1024, uint32_t vw = 1280, uint32_t vh = 720)
  {
    rhi::Handle scene = rhi::InvalidHandle, list = rhi::InvalidHandle;
    rhi::RenderSceneDesc d;
    EXPECT_NE(rhi::create_packet_lists(&scene, d, 1, &list), rhi::InvalidHandle);
    rhi::submit_scene(scene);
    rhi::PacketList::begin(list, 0, 0, 0, 0);
    Decal::draw_all(list, gw, gh, vw, vh, &camera);
    const uint32_t n = rhi::find_packet_list(list)->packet_count;
    rhi::destroy_packet_list(list);
    rhi::close_scene(scene);
    support::end_frame_with_screenshot();
    return n;
  }

  cam::Camera camera;
  rhi::Handle depth = rhi::InvalidHandle;
  support::TestPackage _textures{"decal-textures"};
  std::vector<std::unique_ptr<DataTree>> _trees;
  int _types = 0;
};

TEST_F(DecalParts, DefaultsAndTheirConstants)
{
  const Handle part = spawn_decal();
  qw::DecalPart_inst* p = inst(part);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->_renderable.is_assigned());
  da::String256 sig;
  p->_renderable.variant()->signature_text(&sig);
  char want[124];
  Decal::signature(*p->_desc, want, sizeof want);
  EXPECT_STREQ(want, "BLENDING=BLENDING_ALPHA; BLUR=BLUR_NONE; ");
  EXPECT_EQ(p->_image_texture, Decal::texture_named("stone_white"));
  EXPECT_EQ(p->_renderable.pass(0).packet.depth_stencil_state != rhi::InvalidHandle, true);

  Decal::get_part_class()->update(0.0f);
  // A 2 x 2 x 1 box whose near face lies at the node: centre half a unit along z.
  const Matrix4 expect = Matrix4::translation_matrix(Vector3{0, 0, 0.5f}) * Matrix4::scale_matrix(Vector3{2, 2, 1});
  EXPECT_TRUE(close_to(matrix_floats(p->_projector), matrix_floats(expect)));

  ASSERT_EQ(draw(), 1u);
  const qw::Renderable& r = p->_renderable;
  EXPECT_TRUE(close_to(decal_value(r, "UV_Proj_K", 2), {0.625f, 0.703125f}));
  EXPECT_TRUE(close_to(decal_value(r, "FillColor", 4), {1, 1, 1, 128.0f / 255.0f}));
  EXPECT_TRUE(close_to(decal_value(r, "ContourColor", 4), {1, 1, 1, 128.0f / 255.0f}));
  EXPECT_TRUE(close_to(decal_value(r, "ImageTexCoord", 4), {0, 1, 0, 1}));
  EXPECT_TRUE(close_to(decal_value(r, "ImageBlurTexCoordOffset", 1), {1.3f}));
  const Matrix4 wv = camera.get_view() * p->_projector;
  EXPECT_TRUE(close_to(decal_value(r, "WorldView", 16), matrix_floats(wv)));
  EXPECT_TRUE(close_to(decal_value(r, "WorldViewProj", 16), matrix_floats(camera.projection() * wv), 1e-3f));
  Matrix4 inv;
  ASSERT_TRUE(wv.invert(&inv));
  EXPECT_TRUE(close_to(decal_value(r, "View2Obj", 16), matrix_floats(inv), 1e-3f));

  support::CaptureLog log;
  Decal::get_part_class()->dump(part, 2);
  EXPECT_TRUE(log.contains("  size : 2.00 x 2.000000 x 1.00\n")) << log.text();
}

TEST_F(DecalParts, OptionsPickTheirVariant)
{
  struct Case {
    const char* members;
    const char* signature;
  };
  const Case cases[] = {
      {"is_subtractive = yes", "BLENDING=BLENDING_SUBTRACTIVE; BLUR=BLUR_NONE; "},
      {"blur = yes", "BLENDING=BLENDING_ALPHA; BLUR=BLUR_4TAP; "},
      {"is_subtractive = yes ; blur = yes", "BLENDING=BLENDING_SUBTRACTIVE; BLUR=BLUR_4TAP; "},
  };
  const Handle plain = spawn_decal();
  for (const Case& c : cases) {
    qw::DecalPart_inst* p = inst(spawn_decal(c.members));
    ASSERT_NE(p, nullptr) << c.members;
    char sig[124];
    Decal::signature(*p->_desc, sig, sizeof sig);
    EXPECT_STREQ(sig, c.signature);
    ASSERT_TRUE(p->_renderable.is_assigned()) << c.members;
    EXPECT_NE(p->_renderable.variant(), inst(plain)->_renderable.variant()) << c.members;
  }
}

TEST_F(DecalParts, DirectionsShapeTheBox)
{
  // Straight down: the box hangs below the node, width along x, height along z.
  const Handle down = spawn_decal("width = 4 ; height = 2 ; thickness = 3 ; offset = 1", Matrix4::translation_matrix(Vector3{1, 5, 2}));
  Decal::set_direction(down, 0, -2, 0);
  qw::DecalPart_inst* p = inst(down);
  EXPECT_EQ(p->_direction, (Vector3{0, -1, 0}));
  Decal::update_projector(*p);
  const Vector3 centre = p->_projector.translation();
  EXPECT_TRUE(close_to({centre.x, centre.y, centre.z}, {1, 5 - 2.5f, 2}));
  const Vector3 ax = p->_projector.column(0), ay = p->_projector.column(1), az = p->_projector.column(2);
  EXPECT_NEAR(std::fabs(ax.x), 4.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(ay.z), 2.0f, 1e-4f);
  EXPECT_TRUE(close_to({az.x, az.y, az.z}, {0, -3, 0}));

  // A zero direction keeps the one before, with a warning.
  {
    support::CaptureLog log;
    Decal::set_direction(down, 0, 0, 0);
    EXPECT_TRUE(log.contains(LogLevel::Warning, Decal::Channel, "too short")) << log.text();
  }
  EXPECT_EQ(p->_direction, (Vector3{0, -1, 0}));
  EXPECT_TRUE(p->_flags & qw::DecalPart_inst::DirectionSet);

  // Without a direction: offset along the node's z at creation, axes following the node now.
  Handle entity = game::InvalidHandle;
  const Handle free = spawn_decal("", Matrix4::rotation_y(1.5707964f), &entity);
  qw::DecalPart_inst* q = inst(free);
  EXPECT_TRUE(close_to({q->_direction.x, q->_direction.y, q->_direction.z}, {1, 0, 0}));
  Decal::set_xform(free, Matrix4::rotation_x(1.5707964f));
  Decal::update_projector(*q);
  const Vector3 c = q->_projector.translation();
  EXPECT_TRUE(close_to({c.x, c.y, c.z}, {0.5f, 0, 0}));
  const Vector3 fz = q->_projector.column(2);
  const Vector3 now = q->_node.get_world_xform().column(2);
  EXPECT_TRUE(close_to({fz.x, fz.y, fz.z}, {now.x, now.y, now.z}));
}

TEST_F(DecalParts, ImagesGiveTheRectangleAndTheBlurOffset)
{
  const Handle part = spawn_decal("image = \"wide\"");
  qw::DecalPart_inst* p = inst(part);
  EXPECT_EQ(p->_image_texture, Decal::texture_named("wide"));
  EXPECT_NEAR(p->_blur_offset, 1.3f / 256.0f, 1e-7f);
  rhi::TextureImage flipped;
  flipped.assign(Decal::texture_named("stone_white"), 0.0f, 1.0f, 1.0f, 0.0f, false);
  Decal::set_image(part, flipped);
  Decal::get_part_class()->update(0.0f);
  ASSERT_EQ(draw(), 1u);
  EXPECT_TRUE(close_to(decal_value(p->_renderable, "ImageTexCoord", 4), {0, 1, 1, -1}));
  EXPECT_TRUE(close_to(decal_value(p->_renderable, "ImageBlurTexCoordOffset", 1), {1.3f}));
  Decal::set_colors(part, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f);
  ASSERT_EQ(draw(), 1u);
  EXPECT_TRUE(close_to(decal_value(p->_renderable, "FillColor", 4), {0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_TRUE(close_to(decal_value(p->_renderable, "ContourColor", 4), {0.5f, 0.6f, 0.7f, 0.8f}));
}

TEST_F(DecalParts, WhatIsNotDrawn)
{
  EXPECT_EQ(draw(), 0u) << "no live decal";
  const Handle a = spawn_decal();
  const Handle flat = spawn_decal("thickness = 0");
  Decal::get_part_class()->update(0.0f);
  {
    support::CaptureLog log;
    EXPECT_EQ(draw(), 1u) << "the singular one is skipped";
    EXPECT_EQ(draw(), 1u);
    EXPECT_EQ(log.count("singular projector"), 1u) << "reported once";
  }
  // Without the depth texture nothing lands; setting it rebinds the live decals.
  Decal::set_gbuffer(rhi::InvalidHandle);
  EXPECT_EQ(draw(), 0u);
  const rhi::Handle set_before = inst(a)->_renderable.pass(0).packet.texture_set;
  Decal::set_gbuffer(depth);
  EXPECT_NE(inst(a)->_renderable.pass(0).packet.texture_set, set_before);
  EXPECT_EQ(draw(), 1u);
  (void)flat;
}

TEST_F(DecalParts, ADestroyedDecalLeavesItsEntity)
{
  Handle entity = game::InvalidHandle;
  const Handle part = spawn_decal("", Matrix4(), &entity);
  qw::DecalPart_inst* p = inst(part);
  Node3D* entity_node = p->_node._parent;
  ASSERT_NE(entity_node, nullptr);
  const uint32_t children = entity_node->_children.count();
  ASSERT_TRUE(game::Entity::remove_part(entity, part));
  EXPECT_EQ(p->_node._parent, nullptr);
  EXPECT_EQ(entity_node->_children.count(), children - 1);
  for (uint32_t i = 0; i < entity_node->_children.count(); ++i) EXPECT_NE(entity_node->_children[i], &p->_node);

}

} // namespace
