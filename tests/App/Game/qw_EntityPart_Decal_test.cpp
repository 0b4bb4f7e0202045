// Decal parts on the render device with the content's "rp.decal": the render set-up, the projector box,
// images, directions, the constants draw_all writes into each packet, the packets it records, and the
// pixels the pass leaves on a flat surface.
#include "App/Game/qw_EntityPart_Decal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Engine/Game/g_Entity.h"
#include "render-dx11/rhi_TextureImage.h"
#include "tests/App/Game/qw_DeferredPartsFixture.h"
#include "tests/support/support_CaptureLog.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TextureAtlas3.h"
#include "visual3d/v3_MaterialVariant.h"

namespace {

using game::Handle;
using Decal = qw::EntityPart::Decal;

// `floats` is how many floats of the constant are read back: 1 for a scalar, 2 for a pair, 4 for a
// colour or rectangle, 16 for a matrix.
std::vector<float> decal_value(const qw::Renderable& r, const char* name, uint32_t floats)
{
  return support::renderable_prop(r, name, floats);
}

::testing::AssertionResult close_to(const std::vector<float>& got, const std::vector<float>& want, float tol = 1e-4f)
{
  return support::floats_near(got, want, tol);
}

// Runs the decal class in a world of its own, with its textures in a small package built in
// memory. The package has to be loaded and the depth texture set before a case spawns decals,
// because they take both by name or handle. Tear-down goes the other way: the world stops first,
// then the depth handle is dropped, then the package that owns it is unloaded.
class DecalParts : public qwdeferred::DeferredPartsTest {
protected:
  void SetUp() override
  {
    DeferredPartsTest::SetUp();
    support::install_content_shaders({"gbuffer.slh", "rp-decal.vs.sl", "rp-decal.fs.sl"});
    // Materials outlive the packages and cases: registered once for the binary.
    static bool material = [] {
      // The static's initialiser runs in the first case's SetUp only, so a failure to register is
      // reported there and not repeated by later cases.
      EXPECT_NE(support::register_material_text(support::content_file("materials/rp.decal.tc"), "rp.decal"), nullptr);
      return true;
    }();
    (void)material;
    // This is the image a decal gets when it names none. Being one texel wide, it makes the blur
    // offset 1.3 / 1 = 1.3.
    _textures.add("Texture3", "stone_white", pack::write_Texture3(pack::texture_from_argb(1, 1, {0xFFFFFFFFu})),
                  pack::Texture3Version);
    // Two uses: a decal image whose width of 256 gives a blur offset other than the default, and
    // the depth texture of the cases that look at no pixels.
    _textures.add("Texture3", "wide", pack::write_Texture3(pack::texture_from_argb(256, 128, std::vector<uint32_t>(256 * 128, 0xFF00FF00u))),
                  pack::Texture3Version);
    // An atlas of two regions on one page: red on the left half, blue on the right.
    rhi::register_texture_atlas_class();
    std::vector<uint32_t> page(64, 0xFFFF0000u);
    // Texels 0 to 31 stay red and 32 to 63 turn blue, so the edge falls at u = 0.5, where the two
    // atlas regions meet.
    std::fill(page.begin() + 32, page.end(), 0xFF0000FFu);
    _textures.add("Texture3", "decal-page", pack::write_Texture3(pack::texture_from_argb(64, 1, page)), pack::Texture3Version);
    pack::TextureAtlas3Desc atlas;
    atlas.pages = {"decal-page"};
    atlas.images = {{"left", 0, 0.0f, 0.0f, 0.5f, 1.0f, 0}, {"right", 0, 0.5f, 0.0f, 1.0f, 1.0f, 0}};
    _textures.add("TextureAtlas3", "decal-atlas", pack::write_TextureAtlas3(atlas), pack::TextureAtlas3Version);
    ASSERT_TRUE(_textures.load());
    // The handle belongs to the package, so it can be looked up only after the load and must not
    // be used after the unload.
    depth = Decal::texture_named("wide");
    Decal::set_gbuffer(depth);
    world.start({Decal::get_part_class()});
  }
  void TearDown() override
  {
    // The live decals go before the textures they refer to. The base class stops the world again
    // afterwards, so stopping has to stand being done twice.
    world.stop();
    Decal::set_gbuffer(rhi::InvalidHandle);
    _textures.unload();
    DeferredPartsTest::TearDown();
  }
  // `members` is the text of the part's members separated by semicolons, empty for the defaults.
  // `at` is the transform to spawn at, and `entity`, when given, receives the owner, which a case
  // needs to move or destroy it.
  Handle spawn_decal(const std::string& members = "", const Matrix4& at = Matrix4(), Handle* entity = nullptr)
  {
    return world.spawn_part("qw.Decal", members, entity, at);
  }
  qw::DecalPart_inst* inst(Handle part) { return Decal::instance(part); }
  // Returns the number of packets recorded. The default G-buffer is larger than the view on
  // purpose, so that the scale between them is not 1 and a mix-up of the two sizes shows.
  uint32_t draw(uint32_t gw = 2048, uint32_t gh = 1024, uint32_t vw = 1280, uint32_t vh = 720)
  {
    return record(&Decal::draw_all, gw, gh, vw, vh);
  }

  rhi::Handle depth = rhi::InvalidHandle;
  support::TestPackage _textures{"decal-textures"};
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

  // Builds the projector from the node and the size. draw_all reads what this leaves, so a case
  // that changes a node has to update before it draws.
  Decal::get_part_class()->update(0.0f);
  // A 2 x 2 x 1 box whose near face lies at the node: centre half a unit along z.
  const Matrix4 expect = Matrix4::translation_matrix(Vector3{0, 0, 0.5f}) * Matrix4::scale_matrix(Vector3{2, 2, 1});
  EXPECT_TRUE(close_to(qwdeferred::matrix_floats(p->_projector), qwdeferred::matrix_floats(expect)));

  ASSERT_EQ(draw(), 1u);
  const qw::Renderable& r = p->_renderable;
  // The part of the G-buffer that the view covers: 1280 / 2048 = 0.625 and 720 / 1024 = 0.703125.
  EXPECT_TRUE(close_to(decal_value(r, "UV_Proj_K", 2), {0.625f, 0.703125f}));
  EXPECT_TRUE(close_to(decal_value(r, "FillColor", 4), {1, 1, 1, 128.0f / 255.0f}));
  EXPECT_TRUE(close_to(decal_value(r, "ContourColor", 4), {1, 1, 1, 128.0f / 255.0f}));
  EXPECT_TRUE(close_to(decal_value(r, "ImageTexCoord", 4), {0, 1, 0, 1}));
  EXPECT_TRUE(close_to(decal_value(r, "ImageBlurTexCoordOffset", 1), {1.3f}));
  // Matrices apply from right to left: the projector takes the unit box to the world, then the
  // view takes it to the camera.
  const Matrix4 wv = camera.get_view() * p->_projector;
  EXPECT_TRUE(close_to(decal_value(r, "WorldView", 16), qwdeferred::matrix_floats(wv)));
  EXPECT_TRUE(close_to(decal_value(r, "WorldViewProj", 16), qwdeferred::matrix_floats(camera.projection() * wv), 1e-3f));
  Matrix4 inv;
  ASSERT_TRUE(wv.invert(&inv));
  // The inverse of WorldView takes a view-space position back into the box, so a projector that
  // cannot be inverted cannot be drawn.
  EXPECT_TRUE(close_to(decal_value(r, "View2Obj", 16), qwdeferred::matrix_floats(inv), 1e-3f));

  support::CaptureLog log;
  Decal::get_part_class()->dump(part, 2);
  // The match is on the exact text, including the leading spaces and the different number of
  // decimals for the middle size.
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
    // The variant must differ from the plain decal's, which shows that the option reached the
    // material and not just the signature text.
    EXPECT_NE(p->_renderable.variant(), inst(plain)->_renderable.variant()) << c.members;
  }
}

TEST_F(DecalParts, DirectionsShapeTheBox)
{
  // Straight down: the box hangs below the node, width along x, height along z.
  const Handle down = spawn_decal("width = 4 ; height = 2 ; thickness = 3 ; offset = 1", Matrix4::translation_matrix(Vector3{1, 5, 2}));
  // Given with length 2 to show that the direction is stored normalised, as (0, -1, 0).
  Decal::set_direction(down, 0, -2, 0);
  qw::DecalPart_inst* p = inst(down);
  EXPECT_EQ(p->_direction, (Vector3{0, -1, 0}));
  Decal::update_projector(*p);
  const Vector3 centre = p->_projector.translation();
  // The centre lies offset plus half the thickness along the direction: 1 + 3 / 2 = 2.5 below the
  // node's y of 5.
  EXPECT_TRUE(close_to({centre.x, centre.y, centre.z}, {1, 5 - 2.5f, 2}));
  const Vector3 ax = p->_projector.column(0), ay = p->_projector.column(1), az = p->_projector.column(2);
  // The columns carry the box's sizes as their lengths. Only the magnitude is checked for width
  // and height, since either sign covers the same box; the depth axis must point along the
  // direction.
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
  // A quarter turn about y takes the node's z axis to +x, and that is kept as the direction from
  // creation on.
  EXPECT_TRUE(close_to({q->_direction.x, q->_direction.y, q->_direction.z}, {1, 0, 0}));
  Decal::set_xform(free, Matrix4::rotation_x(1.5707964f));
  Decal::update_projector(*q);
  const Vector3 c = q->_projector.translation();
  // Half the default thickness of 1 along the stored +x, although the node has since been turned
  // about x. Only the box's axes follow the new transform.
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
  // The offset is 1.3 texels of the image's width, here 1.3 / 256, about 0.0051.
  EXPECT_NEAR(p->_blur_offset, 1.3f / 256.0f, 1e-7f);
  rhi::TextureImage flipped;
  flipped.assign(Decal::texture_named("stone_white"), 0.0f, 1.0f, 1.0f, 0.0f, false);
  Decal::set_image(part, flipped);
  Decal::get_part_class()->update(0.0f);
  ASSERT_EQ(draw(), 1u);
  // The constant holds start and extent for u, then for v. Here v runs from 1 to 0, so its start
  // is 1 and its extent -1; an unflipped image gives 0, 1, 0, 1.
  EXPECT_TRUE(close_to(decal_value(p->_renderable, "ImageTexCoord", 4), {0, 1, 1, -1}));
  EXPECT_TRUE(close_to(decal_value(p->_renderable, "ImageBlurTexCoordOffset", 1), {1.3f}));
  Decal::set_colors(part, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f);
  // No update comes between: the colours are written into the packet by each draw_all, not by the
  // update.
  ASSERT_EQ(draw(), 1u);
  EXPECT_TRUE(close_to(decal_value(p->_renderable, "FillColor", 4), {0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_TRUE(close_to(decal_value(p->_renderable, "ContourColor", 4), {0.5f, 0.6f, 0.7f, 0.8f}));
}

TEST_F(DecalParts, WhatIsNotDrawn)
{
  EXPECT_EQ(draw(), 0u) << "no live decal";
  const Handle a = spawn_decal();
  // With no thickness the box's depth axis has zero length, so its matrix has no inverse.
  const Handle flat = spawn_decal("thickness = 0");
  Decal::get_part_class()->update(0.0f);
  {
    support::CaptureLog log;
    EXPECT_EQ(draw(), 1u) << "the singular one is skipped";
    // The second draw is there for the log: it skips the same decal again but must not add another
    // message.
    EXPECT_EQ(draw(), 1u);
    EXPECT_EQ(log.count("singular projector"), 1u) << "reported once";
  }
  // Without the depth texture nothing lands; setting it rebinds the live decals.
  Decal::set_gbuffer(rhi::InvalidHandle);
  EXPECT_EQ(draw(), 0u);
  const rhi::Handle set_before = inst(a)->_renderable.pass(0).packet.texture_set;
  EXPECT_EQ(set_before, rhi::InvalidHandle) << "no set made with a missing texture";
  Decal::set_gbuffer(depth);
  // The new set must exist as soon as the depth texture is set, before any update or draw.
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
  // Taken before the removal, so the count can be seen to fall by exactly one; the loop below then
  // makes sure that the child gone is this decal's node and not a neighbour.
  const uint32_t children = entity_node->_children.count();
  ASSERT_TRUE(game::Entity::remove_part(entity, part));
  EXPECT_EQ(p->_node._parent, nullptr);
  EXPECT_EQ(entity_node->_children.count(), children - 1);
  for (uint32_t i = 0; i < entity_node->_children.count(); ++i) EXPECT_NE(entity_node->_children[i], &p->_node);

}

// Draws decals onto a flat surface 10 units ahead and compares pixels. The surface's own depth
// texture replaces the one set by the base class, and starting the surface also moves the camera
// to the origin, looking along +z. In tear-down the depth handle is dropped before the surface
// destroys its texture.
class DecalPixels : public DecalParts {
protected:
  static constexpr uint32_t Side = qwdeferred::FlatSurface::Side;
  void SetUp() override
  {
    DecalParts::SetUp();
    _surface.start(camera);
    ASSERT_NE(_surface.depth, rhi::InvalidHandle);
    Decal::set_gbuffer(_surface.depth);
  }
  void TearDown() override
  {
    Decal::set_gbuffer(rhi::InvalidHandle);
    _surface.stop();
    DecalParts::TearDown();
  }
  gpu::test::Image frame(float clear)
  {
    // Needed before every frame, or a decal whose entity has moved would be drawn at its old
    // place.
    Decal::get_part_class()->update(0.0f);
    return _surface.frame(&Decal::draw_all, camera, clear);
  }
  // The screen rectangle of the decal's 2 x 2 square on the surface around the centre.
  void rect_of(const Vector3& centre, float& x0, float& y0, float& x1, float& y1)
  {
    // The default width and height of 2 reach 1 unit to each side of the centre, and the square
    // faces the camera. Projection may swap the order of the corners, hence the min and max below.
    Vector2 a, b;
    camera.project(centre + Vector3{-1, 1, 0}, int32_t(Side), int32_t(Side), &a);
    camera.project(centre + Vector3{1, -1, 0}, int32_t(Side), int32_t(Side), &b);
    x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  }
  // Probes inside the rectangle (1 pixel in) take `in`, outside (1 pixel out) `out`.
  ::testing::AssertionResult tints(const gpu::test::Image& img, const Vector3& centre, uint32_t in, uint32_t out)
  {
    float x0, y0, x1, y1;
    rect_of(centre, x0, y0, x1, y1);
    std::vector<gpu::test::Probe> probes;
    const float mx = (x0 + x1) * 0.5f, my = (y0 + y1) * 0.5f;
    for (float t : {0.0f, 0.5f, 1.0f}) {
      // Three steps from edge to edge, 1.5 pixels in so that rounding down stays inside. For edges
      // at 100 and 156 they are 101.5, 128 and 154.5, read at pixels 101, 128 and 154.
      const float x = x0 + 1.5f + (x1 - x0 - 3.0f) * t, y = y0 + 1.5f + (y1 - y0 - 3.0f) * t;
      probes.push_back({uint32_t(x), uint32_t(my), in});
      probes.push_back({uint32_t(mx), uint32_t(y), in});
    }
    // A decal near the border can push a probe off the picture, so those are dropped; the corner
    // pixel below is checked in any case.
    for (const Vector2 p : {Vector2{x0 - 2.0f, my}, Vector2{x1 + 2.0f, my}, Vector2{mx, y0 - 2.0f}, Vector2{mx, y1 + 2.0f}})
      if (p.x >= 0 && p.y >= 0 && p.x < Side && p.y < Side) probes.push_back({uint32_t(p.x), uint32_t(p.y), out});
    probes.push_back({2, 2, out});
    return gpu::test::pixels_match(img, probes, 3);
  }

  qwdeferred::FlatSurface _surface;
};

TEST_F(DecalPixels, ADecalTintsTheSurfaceInsideItsBoxOnly)
{
  // Red, opaque: over black alpha-blended it shows red; taken from white it leaves cyan.
  Handle entity = game::InvalidHandle;
  // With offset -1 and thickness 2 the box's centre falls on the node, so at z = 10 it spans 9 to
  // 11 and the surface cuts through its middle.
  const char* red = "thickness = 2 ; offset = -1 ; fill_color = #FF0000FF ; contour_color = #FF0000FF";
  const Handle part = spawn_decal(red, Matrix4::translation_matrix(Vector3{0, 0, 10}), &entity);
  ASSERT_NE(part, game::InvalidHandle);
  EXPECT_TRUE(tints(frame(0.0f), {0, 0, 10}, gpu::test::argb(1, 0, 0), gpu::test::argb(0, 0, 0)));
  // It follows its node.
  game::Entity::set_position(entity, 1.5f, -0.5f, 10.0f);
  EXPECT_TRUE(tints(frame(0.0f), {1.5f, -0.5f, 10}, gpu::test::argb(1, 0, 0), gpu::test::argb(0, 0, 0)));
  game::Entity::destroy(entity);
  // Clears the red decal away before the next one is spawned on the same spot, where both would
  // otherwise mix in one picture.
  game::Entity::update(0.0f);

  const Handle sub = spawn_decal(std::string(red) + " ; is_subtractive = yes", Matrix4::translation_matrix(Vector3{0, 0, 10}), &entity);
  // Cleared to white because subtracting from black would leave nothing to see.
  EXPECT_TRUE(tints(frame(1.0f), {0, 0, 10}, gpu::test::argb(0, 1, 1), gpu::test::argb(1, 1, 1)));
  ASSERT_NE(sub, game::InvalidHandle);
  game::Entity::destroy(entity);
  game::Entity::update(0.0f);

  // An atlas region: only the right half of the page shows, white times blue.
  spawn_decal("thickness = 2 ; offset = -1 ; image = \"decal-atlas.right\" ; fill_color = #FFFFFFFF ; contour_color = #FFFFFFFF",
              Matrix4::translation_matrix(Vector3{0, 0, 10}));
  // The probes at the left edge must be blue as well: the region is stretched over the whole
  // square, and a decal that took the full page would show red there.
  EXPECT_TRUE(tints(frame(0.0f), {0, 0, 10}, gpu::test::argb(0, 0, 1), gpu::test::argb(0, 0, 0)));
}

} // namespace
