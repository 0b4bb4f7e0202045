// The game's drawn images: the shapes, the nine-part frames of the content's own atlases, the packing of
// atlas pages, the recipes' errors, the images the game resolves by name from the built package, and the
// splash the program carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "App/Game/qw_AppSplash.h"
#include "Engine/Utility/Image/rhi_ImageCodecs.h"
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_TextureAtlas.h"
#include "render-dx11/rhi_TextureImage.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_TempDir.h"
#include "tests/tools/qwpack_MaterialBuildTest.h"
#include "tools/pack/pack_Images.h"

namespace pack_images_test {

std::vector<pack::ImageRecipe> content_atlas(const char* file)
{
  std::vector<pack::ImageRecipe> images;
  std::string what;
  EXPECT_TRUE(pack::parse_atlas_recipe(
      support::read_file(std::string(TARNIS_CONTENT_DIR) + "/packages/QW-Images/" + file), &images, &what))
      << file << ": " << what;
  return images;
}

std::vector<uint32_t> drawn(const std::vector<pack::ImageRecipe>& images, const std::string& name, uint32_t* w,
                            uint32_t* h)
{
  for (const pack::ImageRecipe& r : images)
    if (r.name == name) {
      std::vector<uint32_t> px;
      std::string what;
      EXPECT_TRUE(pack::draw_image(r, &px, &what)) << what;
      *w = r.width;
      *h = r.height;
      return px;
    }
  ADD_FAILURE() << "no image \"" << name << "\"";
  return {};
}

uint32_t page_texel(const pack::Texture3Desc& t, uint32_t x, uint32_t y)
{
  const auto* b = reinterpret_cast<const uint8_t*>(t.levels[0].data()) + 4 * (size_t(y) * t.width + x);
  return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

class ImagePackage : public support::InTempDirTest {};

} // namespace pack_images_test

using pack_images_test::content_atlas;
using pack_images_test::drawn;
using pack_images_test::ImagePackage;
using pack_images_test::page_texel;

// The corner's last column is the edge's column and its last row the side's row; edges repeat along
// their run; the edges' inner side and the fill piece are the same colour. Any step shows as a seam.
TEST(Images, TheContentsNinePartFramesJoinWithoutASeam)
{
  struct Frame {
    const char* atlas;
    const char *corner, *top, *left, *bottom, *fill;
  } frames[] = {
      {"hud.atlas", "button0-corner", "button0-top", "button0-left", nullptr, nullptr},
      {"hud.atlas", "button0-corner-s", "button0-top", "button0-left", nullptr, nullptr},
      {"hud.atlas", "frame1-corner", "frame1-top", "frame1-vert", "frame1-bottom", "frame-bg-1"},
      {"hud.atlas", "frame0__left_top", "frame0__top_horz", "frame0__left_vert", nullptr, nullptr},
      {"hud.atlas", "plate0__left_top", "plate0__top_horz", "plate0__left_vert", nullptr, "plate0__fill"},
      {"ui.atlas", "button-corner", "button-htile", "button-vtile", nullptr, "button-fill"},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.corner);
    const auto images = content_atlas(f.atlas);
    uint32_t cw, ch, tw, th, lw, lh;
    const auto corner = drawn(images, f.corner, &cw, &ch), top = drawn(images, f.top, &tw, &th),
               left = drawn(images, f.left, &lw, &lh);
    ASSERT_FALSE(corner.empty() || top.empty() || left.empty());
    ASSERT_EQ(ch, cw);
    // The edge's run: every column of the top piece alike, every row of the left piece alike.
    for (uint32_t y = 0; y < th; ++y)
      for (uint32_t x = 1; x < tw; ++x) ASSERT_EQ(top[y * tw + x], top[y * tw]) << "top " << x << "," << y;
    for (uint32_t y = 1; y < lh; ++y)
      for (uint32_t x = 0; x < lw; ++x) ASSERT_EQ(left[y * lw + x], left[x]) << "left " << x << "," << y;
    // Across the joins, as far as both pieces reach.
    for (uint32_t y = 0; y < std::min(ch, th); ++y) EXPECT_EQ(corner[y * cw + cw - 1], top[y * tw]) << "row " << y;
    for (uint32_t x = 0; x < std::min(cw, lw); ++x) EXPECT_EQ(corner[(ch - 1) * cw + x], left[x]) << "column " << x;
    // The inner side of the edges is the inside's colour.
    const uint32_t inside = top[(th - 1) * tw];
    EXPECT_EQ(left[lw - 1], inside);
    if (f.fill) {
      uint32_t fw, fh;
      const auto fill = drawn(images, f.fill, &fw, &fh);
      for (uint32_t c : fill) ASSERT_EQ(c, inside);
    }
    if (f.bottom) {
      uint32_t bw, bh;
      const auto bottom = drawn(images, f.bottom, &bw, &bh);
      for (uint32_t y = 0; y < bh; ++y) EXPECT_EQ(bottom[y * bw], top[(th - 1 - y) * tw]) << "bottom " << y;
    }
  }
}

// Every region on its page is the drawn image, ringed by a copy of its edge texels; no two regions
// overlap; the key letters all differ.
TEST(Images, AtlasPagesHoldEachImageWithItsEdgeCopiedAround)
{
  // Small pages, so that the backgrounds and letters spread over several.
  struct Case {
    const char* file;
    uint32_t page_size;
  } cases[] = {{"hud.atlas", 128}, {"ui.atlas", 512}, {"celestial.atlas", 128}, {"bg.atlas", 256}};
  for (const auto& [file, page_size] : cases) {
    SCOPED_TRACE(file);
    const auto images = content_atlas(file);
    pack::AtlasBuild a;
    std::string what;
    ASSERT_TRUE(pack::build_atlas("t", images, &a, &what, page_size)) << what;
    ASSERT_EQ(a.atlas.images.size(), images.size());
    ASSERT_EQ(a.atlas.pages.size(), a.pages.size());
    if (std::string(file) != "ui.atlas") { EXPECT_GT(a.pages.size(), 1u); }
    std::vector<std::vector<bool>> used(a.pages.size());
    for (size_t p = 0; p < a.pages.size(); ++p) used[p].assign(size_t(a.pages[p].width) * a.pages[p].height, false);
    for (size_t i = 0; i < images.size(); ++i) {
      const pack::TextureAtlas3Image& r = a.atlas.images[i];
      ASSERT_EQ(r.name, images[i].name);
      ASSERT_LT(r.page, a.pages.size());
      const pack::Texture3Desc& page = a.pages[r.page];
      const uint32_t x0 = uint32_t(std::lround(r.u_min * page.width)), y0 = uint32_t(std::lround(r.v_min * page.height));
      const uint32_t w = images[i].width, h = images[i].height;
      ASSERT_EQ(uint32_t(std::lround(r.u_max * page.width)) - x0, w) << r.name;
      ASSERT_EQ(uint32_t(std::lround(r.v_max * page.height)) - y0, h) << r.name;
      ASSERT_GE(x0, 1u);
      ASSERT_GE(y0, 1u);
      std::vector<uint32_t> px;
      ASSERT_TRUE(pack::draw_image(images[i], &px, &what));
      for (int y = -1; y <= int(h); ++y)
        for (int x = -1; x <= int(w); ++x) {
          const uint32_t sx = uint32_t(std::clamp(x, 0, int(w) - 1)), sy = uint32_t(std::clamp(y, 0, int(h) - 1));
          const uint32_t px_x = uint32_t(int(x0) + x), px_y = uint32_t(int(y0) + y);
          ASSERT_EQ(page_texel(page, px_x, px_y), px[sy * w + sx]) << r.name << " " << x << "," << y;
          auto cell = used[r.page][size_t(px_y) * page.width + px_x];
          ASSERT_FALSE(bool(cell)) << r.name << " overlaps another image at " << px_x << "," << px_y;
          cell = true;
        }
    }
  }
  const auto letters = content_atlas("celestial.atlas");
  ASSERT_EQ(letters.size(), 26u);
  std::set<std::vector<uint32_t>> distinct;
  for (char c = 'a'; c <= 'z'; ++c) {
    uint32_t w, h;
    const auto px = drawn(letters, std::string(1, c), &w, &h);
    size_t lit = 0;
    for (uint32_t p : px) lit += (p >> 24) > 128;
    EXPECT_GT(lit, px.size() / 50) << c << " is nearly empty";
    distinct.insert(px);
  }
  EXPECT_EQ(distinct.size(), 26u);
}

// The key letters read at the HUD's size (0.04 of the window's height: 11 pixels at 270): white capitals
// with a dark rim, upright, and no two alike once shrunk to 11 x 11.
TEST(Images, KeyLettersAreUprightCapitalsThatStayApartAtTheHudsSize)
{
  const auto letters = content_atlas("celestial.atlas");
  constexpr uint32_t N = 11;
  std::vector<std::array<float, N * N>> small;
  for (char c = 'a'; c <= 'z'; ++c) {
    uint32_t w, h;
    const auto px = drawn(letters, std::string(1, c), &w, &h);
    // Ink: opaque white; the rim: dark and mostly opaque; the rest clear.
    auto ink = [&](uint32_t x, uint32_t y) {
      const uint32_t p = px[y * w + x];
      return (p >> 24) > 200 && (p & 0xFF) > 200 ? 1.0f : 0.0f;
    };
    size_t rim = 0;
    for (uint32_t p : px) rim += (p >> 24) > 100 && (p & 0xFF) < 40;
    EXPECT_GT(rim, px.size() / 20) << c << " has no dark rim";
    std::array<float, N * N> a{};
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) a[(y * N / h) * N + x * N / w] += ink(x, y) * float(N * N) / float(w * h);
    small.push_back(a);
    // Upright: an L's stem on the left and its foot at the bottom; a T's bar at the top over a stem in
    // the middle; a V wide at the top and narrow at the bottom.
    auto band = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
      float sum = 0;
      for (uint32_t y = y0 * h / N; y < y1 * h / N; ++y)
        for (uint32_t x = x0 * w / N; x < x1 * w / N; ++x) sum += ink(x, y);
      return sum;
    };
    if (c == 'l') {
      EXPECT_GT(band(0, 0, 4, 8), 4 * band(7, 0, 11, 8)) << "L's stem";
      EXPECT_GT(band(7, 8, 11, 11), 0.0f) << "L's foot";
    }
    if (c == 't') {
      EXPECT_GT(band(0, 0, 4, 3), 0.0f) << "T's bar";
      EXPECT_GT(band(7, 0, 11, 3), 0.0f) << "T's bar";
      EXPECT_EQ(band(0, 8, 4, 11) + band(7, 8, 11, 11), 0.0f) << "T's stem";
    }
    if (c == 'v') {
      EXPECT_GT(band(0, 0, 3, 3) + band(8, 0, 11, 3), 0.0f) << "V's top";
      EXPECT_EQ(band(0, 8, 3, 11) + band(8, 8, 11, 11), 0.0f) << "V's foot";
    }
  }
  for (size_t i = 0; i < small.size(); ++i)
    for (size_t j = i + 1; j < small.size(); ++j) {
      float d = 0;
      for (uint32_t k = 0; k < N * N; ++k) d += std::fabs(small[i][k] - small[j][k]);
      EXPECT_GT(d, 4.0f) << char('a' + i) << " and " << char('a' + j) << " look alike at 11 pixels";
    }
}

TEST(Images, RecipeMistakesNameTheirLine)
{
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"image a 8 8 disc #FFF\n", "1: error: \"#FFF\" is not a colour"},
      {"// c\nimage a 8 8 blob\n", "2: error: unknown image shape \"blob\""},
      {"image a 0 8 disc\n", "1: error: size \"0 8\""},
      {"image a 8 8 disc\nimage a 4 4 ring\n", "2: error: image \"a\" is listed twice"},
      {"images 05 01 8 8 disc\n", "1: error: \"05\" to \"01\" is not a run"},
      {"images a 9 8 8 disc\n", "is not a run"},
      {"image a 8 8 disc ring\n", "a second shape \"ring\""},
      {"image a 8 8 ring 1x\n", "\"1x\" is not a number"},
      {"picture a 8 8 disc\n", "1: error: expected \"image"},
      {"// nothing\n", "lists no image"},
  };
  for (const Case& c : cases) {
    std::vector<pack::ImageRecipe> images;
    std::string what;
    EXPECT_FALSE(pack::parse_atlas_recipe(c.source, &images, &what)) << c.source;
    EXPECT_NE(what.find(c.error), std::string::npos) << c.source << " -> " << what;
  }
  std::vector<pack::ImageRecipe> images;
  std::string what;
  ASSERT_TRUE(pack::parse_atlas_recipe("images 1 3 4 4 disc #80FF0000\nimages x z 2 2 fill\n", &images, &what)) << what;
  ASSERT_EQ(images.size(), 6u);
  EXPECT_EQ(images[0].name, "1");
  EXPECT_EQ(images[0].colours[0], 0x80FF0000u);
  EXPECT_EQ(images[5].name, "z");
  // A page too small for an image says so instead of overrunning it.
  pack::AtlasBuild a;
  EXPECT_FALSE(pack::build_atlas("t", images, &a, &what, 4));
  EXPECT_NE(what.find("does not fit"), std::string::npos) << what;
}

// What the game's HUD, menus and world resolve by name, from the package as the content build writes it.
TEST_F(ImagePackage, EveryImageTheGameNamesResolvesFromThePackage)
{
  support::render_env();
  // That package alone: the rest of the content is not needed here.
  qwpack::BuildOptions o;
  o.content_dir = TARNIS_CONTENT_DIR;
  o.out_dir = tmp / "out";
  qwpack::BuildReport report;
  ASSERT_TRUE(qwpack::build_package(o, std::string(TARNIS_CONTENT_DIR) + "/packages/QW-Images.tc", &report))
      << (report.errors.empty() ? "" : report.errors[0]);
  ResourceCache::instance().initialize();
  ResourceCache::instance().add_search_dir((tmp / "out").c_str());
  rhi::Texture::register_class();
  rhi::register_texture_atlas_class();
  support::CaptureLog log(5);
  ASSERT_TRUE(ResourceCache::instance().load_package("QW-Images"));
  std::vector<std::string> names = {
      // The theme.
      "hud.upgrade-point", "ui.world-thumb", "ui.locked", "hud.button0-corner", "hud.button0-top", "hud.button0-left",
      "hud.button0-corner-s", "hud.frame1-corner", "hud.frame1-top", "hud.frame1-vert", "hud.frame1-bottom",
      "hud.frame-bg-1", "ui.button-corner", "ui.button-vtile", "ui.button-htile", "ui.button-fill", "ui.checkmark",
      "ui.checkmark-checked", "ui.arrow-left", "ui.arrow-right", "ui.new", "ui.icon-info", "ui.icon-goal",
      "ui.icon-eq", "ui.icon-uneq",
      // The HUD, with the ones it loads and does not draw.
      "hud.capsule-horz", "ui.icon-fuel", "hud.dot", "hud.portal", "hud.tri", "hud.warning", "hud.infobox",
      "hud.subinfobox", "ui.icon-portal", "hud.frame0__left_top", "hud.frame0__top_horz", "hud.frame0__left_vert",
      "hud.plate0__left_top", "hud.plate0__top_horz", "hud.plate0__left_vert", "hud.plate0__fill", "hud.line0__cap",
      "hud.line0__horz", "hud.cell0",
      // The how-to card, the backgrounds' overlay, portraits and world thumbnails.
      "ui.tutor", "ui.bg", "ui-char01.portrait", "ui-char02.portrait", "ui-world01.thumbnail", "ui-zone.thumbnail"};
  for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string("celestial.") + c);
  for (int i = 1; i <= 40; ++i) names.push_back("bg." + std::string(i < 10 ? "0" : "") + std::to_string(i));
  for (const std::string& n : names) {
    rhi::TextureImage image;
    EXPECT_EQ(image.construct(n.c_str()), 1u) << n;
    if (image.frame_count() == 1) {
      float w = 0, h = 0;
      image.frame_pixel_size(image.frame(0), &w, &h);
      EXPECT_GT(w, 0.0f) << n;
      EXPECT_GT(h, 0.0f) << n;
    }
  }
  // Whole textures: the decals' default, the surfaces (the sky's and the flow's are QW-Base's).
  for (const char* t : {"stone_white", "surface-rock", "surface-metal", "surface-ground"})
    EXPECT_NE(rhi::find_texture(t), 0u) << t;
  EXPECT_EQ(qwpack_material_test::complaints(log), "");
  ResourceCache::instance().unload_all();
  rhi::unregister_texture_atlas_class();
  ResourceCache::instance().uninitialize();
}

// The splash the program carries is a PNG as large as its recipe asks, and not one flat colour.
TEST(Images, TheEmbeddedSplashDecodes)
{
  img::Decoded d;
  ASSERT_TRUE(img::decode_png(qw_splash_png, qw_splash_png_size, d));
  EXPECT_EQ(d.width, 480);
  EXPECT_EQ(d.height, 270);
  std::set<uint32_t> colours;
  for (size_t i = 0; i < size_t(d.width) * size_t(d.height); i += 97) {
    const uint8_t* p = d.rgba + 4 * i;
    colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  }
  img::free_decoded(d);
  EXPECT_GT(colours.size(), 20u);
}
