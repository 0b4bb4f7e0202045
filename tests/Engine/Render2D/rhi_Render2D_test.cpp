// Batches, their order and the vertices the image, frame and shape operations write.
#include "Engine/Render2D/rhi_Render2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "render-dx11/rhi_Texture.h"
#include "tests/Engine/Render2D/r2d_Fixture.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"

using r2d_test::image_vertices;
using r2d_test::line_vertices;
using r2d_test::module;

namespace rhi_Render2D_test_local {

// Adds nothing of its own: the tests reach texture(), frame(), begin_frame(), end_frame(),
// end_pass() and _textures through the shared fixture.
class Batches : public r2d_test::Render2DTest {};

constexpr uint32_t white = 0xFFFFFFFFu;

} // namespace rhi_Render2D_test_local
using namespace rhi_Render2D_test_local;

// Four draws that differ in layer, kind or blend give four batches. Drawn last, layer 7 must still
// sort first; within layer 3 the alpha images come next, then the additive ones, then the lines.
TEST_F(Batches, SortedFarLayerFirstThenImagesBeforeLinesThenBlendThenTexture)
{
  Render2D& r = module();
  const Render2D::ImageFrame f = frame(texture(8, 8));
  r.begin();
  // Call order is the reverse of the drawing order.
  r.draw_rect(0, 0, 10, 10, 3, white, false, 0);
  r.draw_image(&f, 0, 0, 8, 8, 3, 1, 1, 1, 1, Additive);
  r.draw_image(&f, 0, 0, 8, 8, 3, 1, 1, 1, 1, Alpha);
  r.draw_image(&f, 0, 0, 8, 8, 7, 1, 1, 1, 1, Alpha);
  ASSERT_EQ(r.sorted_batch_count(), 4u);
  // Strictly less, not less or equal: two batches with the same key would have no fixed order
  // between them.
  for (uint32_t i = 1; i < 4; ++i) EXPECT_LT(r.sorted_key(i - 1), r.sorted_key(i));
  const auto* far = static_cast<const ImageBatch*>(r.sorted_batch(0));
  ASSERT_EQ(far->type(), Drawable2D::Image);
  EXPECT_EQ(far->layer(), 7u);
  EXPECT_EQ(r.sorted_batch(1)->parameter(), uint32_t(Alpha));
  EXPECT_EQ(r.sorted_batch(2)->parameter(), uint32_t(Additive));
  EXPECT_EQ(r.sorted_batch(3)->type(), Drawable2D::Line);
  // The same combination finds the same batch.
  EXPECT_EQ(r.get_batch(7, f.texture, Alpha), far);
  // The lookup takes layer and parameter, the same 3 and 0 that draw_rect was given, and must
  // return the batch that draw filled rather than a new one.
  EXPECT_EQ(r.get_line_batch(3, 0), r.sorted_batch(3));
}

TEST_F(Batches, TheInvalidTextureHasNoIndexAndNoTextureSet)
{
  Render2D& r = module();
  EXPECT_EQ(r.texture_index(rhi::InvalidHandle), NoTextureIndex);
  // Asking for the batch creates it without any vertices, which is why the sorted count further
  // down is still zero.
  ImageBatch* b = r.get_batch(5, rhi::InvalidHandle, Alpha);
  rhi::Handle set = 0;
  b->texture_set(&set);
  EXPECT_EQ(set, rhi::InvalidHandle);
  // A batch nothing was drawn into is not in the order yet.
  EXPECT_EQ(r.sorted_batch_count(), 0u);
}

// 300 is more than an 8-bit index can tell apart. Layer and blend are the same for all the images,
// so the texture alone has to split them into 300 batches.
TEST_F(Batches, ThreeHundredTexturesKeepTheirOwnIndexSetAndBatch)
{
  Render2D& r = module();
  std::vector<Render2D::ImageFrame> frames;
  for (int i = 0; i < 300; ++i) frames.push_back(frame(texture(2, 2)));
  r.begin();
  for (const Render2D::ImageFrame& f : frames) r.draw_image(&f, 0, 0, 2, 2, 10, 1, 1, 1, 1, Alpha);
  ASSERT_EQ(r.sorted_batch_count(), 300u);
  std::set<uint32_t> indices;
  std::set<rhi::Handle> sets;
  for (uint32_t i = 0; i < 300; ++i) {
    const auto* b = static_cast<const ImageBatch*>(r.sorted_batch(i));
    EXPECT_NE(b->texture_index(), NoTextureIndex);
    indices.insert(b->texture_index());
    // Reset on each pass, so that a texture_set() call that wrote nothing would fail the check
    // below instead of passing with the previous batch's set.
    rhi::Handle s = rhi::InvalidHandle;
    b->texture_set(&s);
    ASSERT_NE(s, rhi::InvalidHandle) << i;
    const rhi::TextureSet* ts = rhi::get_texture_set(s);
    ASSERT_NE(ts, nullptr);
    sets.insert(s);
    EXPECT_EQ(image_vertices(b).size(), 6u);
  }
  EXPECT_EQ(indices.size(), 300u);
  // The way back: texture to index, index to set, and the set's first slot must hold the texture
  // we started from. Two textures sharing an index would fail here for one of them.
  for (const Render2D::ImageFrame& f : frames) {
    const rhi::TextureSet* ts = rhi::get_texture_set(r.texture_set_of(r.texture_index(f.texture)));
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->texture[0], f.texture);
    EXPECT_EQ(r.texture_at(r.texture_index(f.texture)), f.texture);
  }
  EXPECT_EQ(r.texture_at(NoTextureIndex), rhi::InvalidHandle);
  EXPECT_EQ(sets.size(), 300u);
  // The 256th texture has an index of its own, never "no texture".
  EXPECT_NE(r.texture_index(frames[255].texture), r.texture_index(rhi::InvalidHandle));
}

TEST_F(Batches, ThreeThousandQuadsInOneBatchAreAllKept)
{
  Render2D& r = module();
  const Render2D::ImageFrame f = frame(texture(4, 4));
  r.begin();
  // Quads lie 100 to a row, so quad 2999 stands at x 99, y 29, which the last two checks rely on.
  for (int i = 0; i < 3000; ++i) r.draw_image(&f, float(i % 100), float(i / 100), 1, 1, 10, 1, 1, 1, 1, Alpha);
  ASSERT_EQ(r.sorted_batch_count(), 1u);
  const auto* b = static_cast<const ImageBatch*>(r.sorted_batch(0));
  // A quad takes two triangles and is not split between batches, so the odd last slot stays empty.
  // At 2730 quads to a batch the first holds 5460 triangles and the other 270 quads go to the
  // continuation.
  EXPECT_EQ(b->primitive_count(), ImageBatch::MaxTriangles - 1); // whole quads only
  ASSERT_NE(b->continuation(), nullptr);
  // The continuation carries the same hash as its head but does not show up as a second sorted
  // batch.
  EXPECT_EQ(b->continuation()->hash(), b->hash());
  const std::vector<Vertex2DPTC> v = image_vertices(b);
  // 3000 quads of 6 vertices: image_vertices() has to gather the continuation's vertices after
  // those of the head.
  ASSERT_EQ(v.size(), 18000u);
  // The last quad is the one drawn last.
  EXPECT_FLOAT_EQ(v[17999].x, 99 - 0.5f);
  EXPECT_FLOAT_EQ(v[17999].y, -(29 + 1 + 0.5f));
}

TEST_F(Batches, DrawImageWritesTwoTrianglesHalfAPixelLeftAndDown)
{
  Render2D& r = module();
  const rhi::Handle t = texture(16, 16);
  const Render2D::ImageFrame f = frame(t, 0.25f, 0.5f, 0.75f, 1.0f);
  r.draw_image(&f, 10, 20, 5, 6, 8, 1.0f, 0.5f, 0.0f, 1.0f, Alpha); // image operations draw outside a pass
  ASSERT_EQ(r.sorted_batch_count(), 1u);
  const std::vector<Vertex2DPTC> v = image_vertices(r.sorted_batch(0));
  ASSERT_EQ(v.size(), 6u);
  // x is 10 - 0.5. Vertex y is the negated screen y, so 20 becomes -(20 + 0.5). The opposite
  // corner adds the size first: 10 + 5 - 0.5 and -(20 + 6 + 0.5).
  EXPECT_FLOAT_EQ(v[0].x, 9.5f);
  EXPECT_FLOAT_EQ(v[0].y, -20.5f);
  EXPECT_FLOAT_EQ(v[2].x, 14.5f);
  EXPECT_FLOAT_EQ(v[2].y, -26.5f);
  // Depth grows with the layer by 0.5 / 255 a step from 0.5, so layer 8 lies at about 0.5157.
  EXPECT_FLOAT_EQ(v[0].z, 0.5f + 8 * 0.5f / 255);
  // Green 0.5 gives 127.5, which is cut to 0x7F and not rounded up to 0x80.
  EXPECT_EQ(v[0].color, 0xFF007FFFu); // red in the low byte
  // Triangles (TL, TR, BR) and (TL, BR, BL).
  const float want_u[6] = {0.25f, 0.75f, 0.75f, 0.25f, 0.75f, 0.25f};
  const float want_v[6] = {0.5f, 0.5f, 1.0f, 0.5f, 1.0f, 1.0f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(v[i].u, want_u[i]) << i;
    EXPECT_FLOAT_EQ(v[i].v, want_v[i]) << i;
  }
}

// Vertices 0 and 2 are the top left and bottom right corners. On a rotated frame the horizontal
// mirror swaps v and leaves u alone: the top left corner goes from (0.9, 0.2) to (0.9, 0.8).
TEST_F(Batches, MirrorsAndRotatedFramesPickTheirCornerCoordinates)
{
  Render2D& r = module();
  const rhi::Handle t = texture(16, 16);
  struct Case {
    bool rotated;
    uint32_t mirror;
    float tl_u, tl_v, br_u, br_v;
  };
  const Case cases[] = {
      {false, MirrorNone, 0.1f, 0.2f, 0.9f, 0.8f}, {false, MirrorHorz, 0.9f, 0.2f, 0.1f, 0.8f},
      {false, MirrorVert, 0.1f, 0.8f, 0.9f, 0.2f}, {false, MirrorBoth, 0.9f, 0.8f, 0.1f, 0.2f},
      {true, MirrorNone, 0.9f, 0.2f, 0.1f, 0.8f},  {true, MirrorHorz, 0.9f, 0.8f, 0.1f, 0.2f},
  };
  for (const Case& c : cases) {
    // Without this the quads of the earlier cases would still be in the batch, and the vertex
    // count of 6 would not hold.
    r.clear_batches();
    const Render2D::ImageFrame f = frame(t, 0.1f, 0.2f, 0.9f, 0.8f, c.rotated);
    r.draw_image(&f, 0, 0, 10, 10, 1, 1, 1, 1, 1, Alpha, c.mirror);
    const std::vector<Vertex2DPTC> v = image_vertices(r.sorted_batch(0));
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].u, c.tl_u) << c.rotated << c.mirror;
    EXPECT_FLOAT_EQ(v[0].v, c.tl_v) << c.rotated << c.mirror;
    EXPECT_FLOAT_EQ(v[2].u, c.br_u) << c.rotated << c.mirror;
    EXPECT_FLOAT_EQ(v[2].v, c.br_v) << c.rotated << c.mirror;
  }
}

// The tile count is the whole part of span / 32 plus one, and the tiles shrink to fit. 100 gives 3
// + 1 tiles of 25; 96, an exact multiple, still gives 3 + 1 tiles of 24; a span of 0 gives one
// tile of no width.
TEST_F(Batches, TilesStretchToCoverTheSpanExactly)
{
  Render2D& r = module();
  const Render2D::ImageFrame f = frame(texture(32, 32));
  struct Case {
    float span;
    size_t tiles;
    float width;
  };
  for (const Case& c : {Case{100, 4, 25}, Case{96, 4, 24}, Case{0, 1, 0}}) {
    r.clear_batches();
    const float rect[4] = {0, 10, 10 + c.span, 16}; // top, left, right, bottom: one row
    r.draw_image_tiled(&f, rect, 1, 1, 1, 1, 1);
    const std::vector<Vertex2DPTC> v = image_vertices(r.sorted_batch(0));
    ASSERT_EQ(v.size(), c.tiles * 6) << c.span;
    for (size_t t = 0; t < c.tiles; ++t) {
      // Vertex 0 of each quad is its top left corner and vertex 1 its top right, so start and
      // width together show that neighbours meet without gap or overlap.
      EXPECT_FLOAT_EQ(v[t * 6].x, 10 + float(t) * c.width - 0.5f) << c.span;
      EXPECT_FLOAT_EQ(v[t * 6 + 1].x - v[t * 6].x, c.width) << c.span;
    }
  }
}

// A 200x100 image goes into a 100x100 box. Fit scales by 0.5 to 100x50 and centres it, leaving 25
// above and below. Fill keeps scale 1 and shows the middle 100 of 200 columns, u 0.25 to 0.75.
// Stretch shows the whole image over the whole box.
TEST_F(Batches, FitFillAndStretchPlaceAndCropTheImage)
{
  Render2D& r = module();
  const Render2D::ImageFrame f = frame(texture(200, 100));
  struct Case {
    uint32_t mode;
    float left, top, right, bottom, u0, u1;
  };
  const Case cases[] = {
      {FitFit, 0, 25, 100, 75, 0, 1},
      {FitFill, 0, 0, 100, 100, 0.25f, 0.75f},
      {FitStretch, 0, 0, 100, 100, 0, 1},
  };
  for (const Case& c : cases) {
    r.clear_batches();
    r.draw_image_fitted(&f, 0, 0, 100, 100, 1, 1, 1, 1, 1, Alpha, c.mode);
    const std::vector<Vertex2DPTC> v = image_vertices(r.sorted_batch(0));
    ASSERT_EQ(v.size(), 6u) << c.mode;
    // Adding the half pixel back, and negating y, turns vertex positions into box coordinates
    // again.
    EXPECT_FLOAT_EQ(v[0].x + 0.5f, c.left) << c.mode;
    EXPECT_FLOAT_EQ(-v[0].y - 0.5f, c.top) << c.mode;
    EXPECT_FLOAT_EQ(v[2].x + 0.5f, c.right) << c.mode;
    EXPECT_FLOAT_EQ(-v[2].y - 0.5f, c.bottom) << c.mode;
    EXPECT_FLOAT_EQ(v[0].u, c.u0) << c.mode;
    EXPECT_FLOAT_EQ(v[2].u, c.u1) << c.mode;
  }
}

// Three images stand for eight pieces: one corner serves four corners, the top edge also the
// bottom, and the left edge also the right.
TEST_F(Batches, AFrameOfThreeImagesMirrorsTheRestOntoWholePixels)
{
  Render2D& r = module();
  const rhi::Handle t = texture(64, 64);
  const Render2D::ImageFrame corner = frame(t, 0, 0, 0.25f, 0.25f), top = frame(t, 0.25f, 0, 0.5f, 0.25f),
                             left = frame(t, 0, 0.25f, 0.25f, 0.5f);
  Render2D::FrameOptions o;
  // The position is fractional on purpose of the check below: every vertex must still land on a
  // whole pixel once the half pixel offset is taken out.
  o.x = 10.3f, o.y = 20.6f, o.width = 101, o.height = 77;
  o.topleft_corner = &corner, o.top_horz = &top, o.left_vert = &left;
  r.draw_frame(o);
  const std::vector<Vertex2DPTC> v = image_vertices(r.sorted_batch(0));
  ASSERT_EQ(v.size(), 8u * 6);
  for (const Vertex2DPTC& p : v) {
    EXPECT_FLOAT_EQ(p.x + 0.5f, std::floor(p.x + 0.5f));
    EXPECT_FLOAT_EQ(p.y + 0.5f, std::floor(p.y + 0.5f));
  }
  // Pieces in order: TL, top, TR, left, right, BL, bottom, BR. TR shows the corner mirrored left-right,
  // BL mirrored top-bottom, BR both ways.
  EXPECT_FLOAT_EQ(v[2 * 6].u, 0.25f);
  EXPECT_FLOAT_EQ(v[2 * 6].v, 0.0f);
  EXPECT_FLOAT_EQ(v[5 * 6].u, 0.0f);
  EXPECT_FLOAT_EQ(v[5 * 6].v, 0.25f);
  EXPECT_FLOAT_EQ(v[7 * 6].u, 0.25f);
  EXPECT_FLOAT_EQ(v[7 * 6].v, 0.25f);
  // The right edge is the left edge mirrored left-right.
  EXPECT_FLOAT_EQ(v[4 * 6].u, 0.25f);
  EXPECT_FLOAT_EQ(v[4 * 6].v, 0.25f);

  // Uniform scale: corners keep their square whatever the box's aspect.
  r.clear_batches();
  o.flags = 1 | 2;
  o.x = 0, o.y = 0, o.width = 300, o.height = 48;
  r.draw_frame(o);
  const std::vector<Vertex2DPTC> u = image_vertices(r.sorted_batch(0));
  ASSERT_EQ(u.size(), 8u * 6);
  // Vertices 0 and 2 span the first corner piece. y falls as the screen position goes down, hence
  // the minus sign.
  EXPECT_FLOAT_EQ(u[2].x - u[0].x, -(u[2].y - u[0].y));
}

TEST_F(Batches, TheDummyFrameAndThinShapesDrawNothing)
{
  Render2D& r = module();
  const Render2D::ImageFrame& dummy = rhi::TextureImage::dummy_frame();
  const float rect[4] = {0, 0, 100, 100};
  Render2D::FrameOptions o;
  o.width = o.height = 50;
  o.topleft_corner = o.top_horz = o.left_vert = &dummy;
  // The pass is opened so that the shapes are dropped for being thinner than a pixel, not for want
  // of a pass.
  r.begin();
  r.draw_image_fitted(&dummy, 0, 0, 100, 100, 1, 1, 1, 1, 1, Alpha, FitFill);
  r.draw_image_tiled(&dummy, rect, 1, 1, 1, 1, 1);
  r.draw_frame(o);
  r.draw_rect(0, 0, 0.5f, 10, 1, white, true);
  r.draw_rect(0, 0, 0.5f, 10, 1, white, false);
  r.draw_rotated_rect(0, 0, 10, 0.5f, 1, 0.3f, white, true);
  EXPECT_EQ(r.sorted_batch_count(), 0u);
  end_pass();
  EXPECT_EQ(r.last_packet_count(), 0u);
}

TEST_F(Batches, ShapesNeedAnOpenPassAndWriteTheirCorners)
{
  Render2D& r = module();
  // Outside a pass the shapes are dropped, while draw_image() is accepted there.
  r.draw_rect(0, 0, 10, 10, 1, white, true);
  r.draw_triangle(0, 0, 1, 0, 1, 1, 1, white);
  EXPECT_EQ(r.sorted_batch_count(), 0u);
  r.begin();
  // The two corners are given in reverse, and the vertices must come out as if they had been (10,
  // 5) and (30, 20).
  r.draw_rect(30, 20, 10, 5, 2, 0x80112233u, true, Alpha);
  r.draw_rect(10, 5, 30, 20, 2, 0x80112233u, false, 7);
  ASSERT_EQ(r.sorted_batch_count(), 2u);
  const std::vector<Vertex2DPTC> fill = image_vertices(r.sorted_batch(0));
  ASSERT_EQ(fill.size(), 6u);
  // Triangles are (TL, BR, BL) and (TL, TR, BR), another order than the images use, and without
  // their half pixel shift.
  const float want[6][2] = {{10, 5}, {30, 20}, {10, 20}, {10, 5}, {30, 5}, {30, 20}};
  for (int i = 0; i < 6; ++i) {
    EXPECT_FLOAT_EQ(fill[i].x, want[i][0]) << i;
    EXPECT_FLOAT_EQ(-fill[i].y, want[i][1]) << i;
    EXPECT_EQ(fill[i].color, 0x80112233u);
  }
  // Filled shapes are ordinary image batches on the white texture, so they sort with the images.
  EXPECT_EQ(static_cast<const ImageBatch*>(r.sorted_batch(0))->texture_index(), r.texture_index(r.white_texture()));
  const std::vector<Vertex2DPC> lines = line_vertices(r.sorted_batch(1));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(r.sorted_batch(1)->parameter(), 7u);
  // Four separate segments of two vertices each, going round from the top left corner, so every
  // corner appears twice.
  const float seg[8][2] = {{10, 5}, {30, 5}, {30, 5}, {30, 20}, {30, 20}, {10, 20}, {10, 20}, {10, 5}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(lines[i].x, seg[i][0]) << i;
    EXPECT_FLOAT_EQ(-lines[i].y, seg[i][1]) << i;
  }
  // A rectangle turned a quarter about its first corner.
  r.clear_batches();
  r.draw_rotated_rect(10, 10, 20, 5, 2, float(M_PI / 2), white, false, 0);
  const std::vector<Vertex2DPC> rot = line_vertices(r.sorted_batch(0));
  ASSERT_EQ(rot.size(), 8u);
  // The far end of the 20 long first side turns from (30, 10) to (10, 30); the next corner, 5
  // further on, lands at (5, 30). The tolerance is there because the float quarter turn is not
  // exact.
  EXPECT_NEAR(rot[1].x, 10, 1e-4);
  EXPECT_NEAR(-rot[1].y, 30, 1e-4);
  EXPECT_NEAR(rot[3].x, 5, 1e-4);
  EXPECT_NEAR(-rot[3].y, 30, 1e-4);
}

TEST_F(Batches, AnEmptyPassDrawsNothingAgainAndADestroyedTexturesBatchGoes)
{
  Render2D& r = module();
  const rhi::Handle t = texture(4, 4);
  const Render2D::ImageFrame f = frame(t);
  r.begin();
  r.draw_image(&f, 0, 0, 4, 4, 1, 1, 1, 1, 1);
  end_pass();
  ASSERT_EQ(r.sorted_batch_count(), 1u);
  // Ending the pass empties the batch but keeps it in the order, so a count of batches says
  // nothing about what will be drawn.
  EXPECT_EQ(r.sorted_batch(0)->primitive_count(), 0u);
  EXPECT_EQ(r.sorted_batch(0)->vertex_data(), nullptr);
  r.begin();
  end_pass();
  EXPECT_EQ(r.last_packet_count(), 0u);

  // Once its texture is gone, the batch is not drawn.
  r.begin();
  r.draw_image(&f, 0, 0, 4, 4, 1, 1, 1, 1, 1);
  // The image is already in the batch when its texture goes, so it is end_pass() that has to leave
  // the batch out.
  rhi::destroy_texture(t);
  _textures.clear();
  end_pass();
  EXPECT_EQ(r.last_packet_count(), 0u);
}

TEST_F(Batches, BeginTwiceAndEndWithoutAPassAreReported)
{
  Render2D& r = module();
  support::AssertProbe probe;
  r.end(rhi::InvalidHandle, 0, 0, 0, 0); // no pass: nothing is submitted
  EXPECT_TRUE(probe.reported("_render_in_progress"));
  r.begin();
  r.begin();
  EXPECT_TRUE(probe.reported("!_render_in_progress"));
  // The second begin() is reported but leaves the pass open, and a single end closes it.
  EXPECT_TRUE(r.render_in_progress());
  end_pass();
  EXPECT_FALSE(r.render_in_progress());
}

// Two batches take 786'240 bytes and fit; the third would bring the total to 1'179'360 and does
// not. It is skipped whole, and the two others are still drawn.
TEST_F(Batches, APassLargerThanTheVertexMemorySkipsOneBatchWithOneWarning)
{
  Render2D& r = module();
  const Render2D::ImageFrame a = frame(texture(4, 4)), b = frame(texture(4, 4)), c = frame(texture(4, 4));
  begin_frame();
  // Three full batches of 2730 quads, 393'120 bytes each, against 1 MB of dynamic vertex memory.
  for (const Render2D::ImageFrame* f : {&a, &b, &c})
    for (int i = 0; i < 2730; ++i) r.draw_image(f, float(i % 600), float(i / 600), 1, 1, 10, 1, 1, 1, 1, Alpha);
  // Capturing starts after the draws, so the log holds what ending the frame writes.
  support::CaptureLog log;
  end_frame();
  EXPECT_EQ(r.last_packet_count(), 2u);
  EXPECT_EQ(r.last_skipped_count(), 1u);
  EXPECT_EQ(log.count("consider increasing vertex_mem_size"), 1u) << log.text();
  // The next frame has its memory again.
  begin_frame();
  r.draw_image(&a, 0, 0, 4, 4, 10, 1, 1, 1, 1, Alpha);
  end_frame();
  EXPECT_EQ(r.last_packet_count(), 1u);
  EXPECT_EQ(r.last_skipped_count(), 0u);
}
