/*
 * Loads texture atlases from packages built in memory and follows them from record to image
 * lookup, reference counting and finally drawn pixels. A test lists a page texture and an atlas
 * that names it, loads both through the resource cache, and then finds the atlas by name or lets a
 * TextureImage resolve a name into frames. Coordinates are fractions of the page, so expected
 * pixel sizes follow from the page size. The cache, the handle table and the counters are shared
 * between tests, and nothing is unloaded at the end of one, so package and record names differ
 * from test to test.
 */
#include "render-dx11/rhi_TextureAtlas.h"
#include "render-dx11/rhi_TextureImage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/core_StatCounters.h"
#include "Core/io_MemStream.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Driver/RHI-Common/rhi_TextureSet.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_RenderStates.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"
#include "tools/pack/pack_TextureAtlas3.h"

namespace texture_atlas_test {

// Solid pages of the given size; the colour of texel (x, y) comes from the function.
template <class F>
std::string page(uint16_t w, uint16_t h, F colour)
{
  // Texels are pushed row by row, the order in which a width and height are read back from a flat
  // list. A colour is 0xAARRGGBB.
  std::vector<uint32_t> px;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) px.push_back(colour(x, y));
  return pack::write_Texture3(pack::texture_from_argb(w, h, px));
}

struct Package {
  std::vector<std::tuple<std::string, std::string, std::string, uint8_t>> records; // class, name, payload, version
  std::vector<uint8_t> bytes() const
  {
    pack::PackageWriter w;
    // Records are written in the order they were added; the tests put a page texture ahead of the
    // atlas that refers to it.
    for (const auto& [cls, name, payload, version] : records) w.add(cls, name, payload, version);
    return w.bytes();
  }
};

class Atlases : public ::testing::Test {
protected:
  void SetUp() override
  {
    support::render_env();
    ResourceCache::instance().initialize();
    rhi::Texture::register_class();
    rhi::register_texture_atlas_class();
    // ~0u marks counters that are not registered yet, so they are registered once although this
    // runs before each test.
    if (rhi::stat.texture_set == ~0u) rhi::register_counters();
  }

  static bool load(const Package& p, const std::string& name)
  {
    // The bytes need a name of their own, as the stream is given only a pointer to them.
    std::vector<uint8_t> b = p.bytes();
    InMemStream s(b.data(), uint32_t(b.size()));
    return ResourceCache::instance().load_package_once(s, name.c_str());
  }

  static rhi::TextureAtlas* atlas(const char* name)
  {
    // An id of 0 means that no atlas has this name. Otherwise the id is a handle, and the pointer
    // comes from the handle table.
    const uint32_t id = rhi::find_texture_atlas(name);
    return id ? static_cast<rhi::TextureAtlas*>(HandleTable::global().get(id)) : nullptr;
  }

  static uint32_t texset_count() { return StatCounters::count(rhi::stat.texture_set); }
};

// The image fields are name, page index, u_min, v_min, u_max, v_max and the rotated word; fields
// left out of a short list such as {"a", 0} take their defaults.
std::string one_page_atlas(const std::string& page_name, std::vector<pack::TextureAtlas3Image> images)
{
  pack::TextureAtlas3Desc d;
  d.pages = {page_name};
  d.images = std::move(images);
  return pack::write_TextureAtlas3(d);
}

TEST_F(Atlases, WildcardsGiveFramesInNameOrder)
{
  Package p;
  p.records.push_back({"Texture3", "wild-page", page(16, 16, [](uint32_t, uint32_t) { return 0xFF808080u; }), 3});
  // b2 is written ahead of b1 on purpose of the check: the frames must come back sorted by name,
  // not in record order.
  p.records.push_back({"TextureAtlas3", "wild",
                       one_page_atlas("wild-page", {{"b2", 0, 0.5f, 0, 1, 0.5f, 0},
                                                    {"b1", 0, 0, 0, 0.5f, 0.5f, 5},
                                                    {"c", 0, 0, 0.5f, 1, 1, 0}}),
                       6});
  ASSERT_TRUE(load(p, "WildAtlas"));
  rhi::TextureAtlas* a = atlas("wild");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->image_count(), 3u);

  Array<rhi::TextureImage::Frame> frames(&mem::tmp_mem());
  ASSERT_EQ(a->find_images("b*", &frames), 2u);
  ASSERT_EQ(frames.count(), 2u);
  EXPECT_EQ(frames[0].u_min, 0.0f); // b1
  // Any value but zero counts as rotated.
  EXPECT_TRUE(frames[0].rotated()); // its rotated word is 5
  EXPECT_EQ(frames[1].u_min, 0.5f); // b2
  EXPECT_FALSE(frames[1].rotated());
  struct Case {
    const char* pattern;
    uint32_t matches;
  } cases[] = {{"c", 1}, {"b", 0}, {"x", 0}, {"*", 3}, {"*2", 1}, {"B*", 0}};
  for (const Case& c : cases) {
    Array<rhi::TextureImage::Frame> f(&mem::tmp_mem());
    // A recognizable frame is put in the list beforehand, which makes it visible whether a search
    // touched the list.
    rhi::TextureImage::Frame marker;
    marker.u_min = 42;
    f.add(1, &marker);
    const uint32_t n = a->find_images(c.pattern, &f);
    EXPECT_EQ(n, c.matches) << c.pattern;
    // No match leaves the list as it was; a match replaces it.
    EXPECT_EQ(f.count(), n ? n : 1u) << c.pattern;
    if (!n) { EXPECT_EQ(f[0].u_min, 42.0f); }
  }
}

TEST_F(Atlases, RefusedRecordsAndImagesWithoutAPage)
{
  Package p;
  p.records.push_back({"Texture3", "mend-page", page(4, 4, [](uint32_t, uint32_t) { return 0xFF0000FFu; }), 3});
  p.records.push_back({"TextureAtlas3", "old-atlas", one_page_atlas("mend-page", {{"a", 0}}), 5});
  std::string bad_tag = one_page_atlas("mend-page", {{"a", 0}});
  // Damages the first byte of the payload while the header still carries the accepted version, so
  // only the check of the payload itself can refuse it.
  bad_tag[0] = 'X';
  p.records.push_back({"TextureAtlas3", "tagless", bad_tag, 6});
  pack::TextureAtlas3Desc two;
  two.pages = {"mend-page", "not-loaded"};
  // With two pages the valid indices are 0 and 1, so "beyond" is out of range by one, while
  // "unloaded" has a valid index whose texture is missing. Only these images are dropped; "good"
  // stays.
  two.images = {{"good", 0}, {"beyond", 2}, {"unloaded", 1}};
  p.records.push_back({"TextureAtlas3", "holes", pack::write_TextureAtlas3(two), 6});
  support::CaptureLog log;
  // The result is ignored, since the package holds broken records on purpose and the checks below
  // look at the log and the atlases.
  load(p, "MendAtlas");
  EXPECT_TRUE(log.contains(LogLevel::Error, "rhi.TextureAtlas",
                           "version mismatch in \"old-atlas\": need 6, got 5; package must be rebuilt\n"))
      << log.text();
  // A refused atlas may be absent or present but empty; both are accepted.
  if (rhi::TextureAtlas* a = atlas("old-atlas")) { EXPECT_EQ(a->image_count(), 0u); }
  if (rhi::TextureAtlas* a = atlas("tagless")) { EXPECT_EQ(a->image_count(), 0u); }
  rhi::TextureAtlas* h = atlas("holes");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->image_count(), 1u);
  EXPECT_NE(h->image("good"), nullptr);
  EXPECT_EQ(h->image("beyond"), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "rhi.TextureAtlas", "image \"beyond\" on page 2 of 2"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "rhi.TextureAtlas", "page texture \"not-loaded\" not loaded"));
}

TEST_F(Atlases, DumpPrintsPagesAndImageSizes)
{
  Package p;
  p.records.push_back({"Texture3", "dump-page", page(256, 128, [](uint32_t, uint32_t) { return 0xFF000000u; }), 3});
  p.records.push_back({"TextureAtlas3", "dumped", one_page_atlas("dump-page", {{"icon", 0, 0, 0, 0.5f, 0.25f, 1}}), 6});
  ASSERT_TRUE(load(p, "DumpAtlas"));
  support::CaptureLog log;
  atlas("dumped")->dump(0);
  EXPECT_TRUE(log.contains("  dumped\n")) << log.text();
  EXPECT_TRUE(log.contains("      [00] \"dump-page\" 256x128\n")) << log.text();
  // Half of 256 and a quarter of 128. The image is marked as rotated, yet the dump gives its
  // extent on the page without swapping the sides.
  EXPECT_TRUE(log.contains("      [00] tex#0 \"icon\" 128x32\n")) << log.text();
}

TEST_F(Atlases, ImagesFromNames)
{
  Package p;
  p.records.push_back({"Texture3", "whole", page(256, 128, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }), 3});
  p.records.push_back({"TextureAtlas3", "ui.icons",
                       one_page_atlas("whole", {{"run1", 0, 0, 0, 0.5f, 0.25f, 1},
                                                {"run2", 0, 0.5f, 0, 1, 0.25f, 0},
                                                {"run3", 0, 0, 0.5f, 0.5f, 1, 0},
                                                {"c", 0, 0, 0, 1, 1, 0}}),
                       6});
  ASSERT_TRUE(load(p, "NamedImages"));
  // Taken after loading, so the set held by the atlas itself is already counted.
  const uint32_t sets_before = texset_count();
  {
    rhi::TextureImage whole;
    // A name without a dot refers to a texture, which gives a single frame over the full 0 to 1
    // range.
    EXPECT_EQ(whole.construct("whole"), 1u);
    ASSERT_EQ(whole.frame_count(), 1u);
    const rhi::TextureImage::Frame& f = whole.frame(0);
    EXPECT_EQ(f.u_min, 0.0f);
    EXPECT_EQ(f.v_max, 1.0f);
    const rhi::TextureSet* set = rhi::get_texture_set(f.texture_set);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, 1u);
    EXPECT_EQ(set->texture[0], f.texture);
    // The texture is bound to the sampler name "albedo" by default, compared here by hash.
    EXPECT_EQ(set->sampler_name[0].hash(), FixedName("albedo").hash());

    // A leading dot names no atlas: warned, and the frames stay.
    support::CaptureLog log;
    EXPECT_EQ(whole.construct(".whole"), 0u);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "rhi::TextureImage", "invalid image name (\".whole\")")) << log.text();
    EXPECT_EQ(whole.frame_count(), 1u);

    // The last dot splits: image "c" of atlas "ui.icons".
    rhi::TextureImage c;
    EXPECT_EQ(c.construct("ui.icons.c"), 1u);
    EXPECT_EQ(c.frame(0).u_max, 1.0f);

    rhi::TextureImage run;
    // Everything after the last dot may be a pattern, so "run*" is searched in "ui.icons" and
    // fills one frame per match.
    EXPECT_EQ(run.construct("ui.icons.run*"), 3u);
    ASSERT_EQ(run.frame_count(), 3u);
    EXPECT_TRUE(run.frame(0).rotated());
    EXPECT_EQ(run.frame(1).u_min, 0.5f);
    // Frames of one texture share one set: one per image holding it, plus the atlas's own.
    EXPECT_EQ(run.frame(0).texture_set, whole.frame(0).texture_set);
    EXPECT_GE(rhi::get_texture_set(run.frame(0).texture_set)->refs, 5u);

    // Sizes on a 256 x 128 page: turned a quarter, the width runs along v.
    float w = 0, h = 0;
    // run1 covers 0.5 x 256 = 128 texels along u and 0.25 x 128 = 32 along v. Being rotated, it
    // reports 32 x 128, while run2 with the same extent reports 128 x 32.
    run.frame_pixel_size(run.frame(0), &w, &h);
    EXPECT_EQ(w, 32.0f);
    EXPECT_EQ(h, 128.0f);
    run.frame_pixel_size(run.frame(1), &w, &h);
    EXPECT_EQ(w, 128.0f);
    EXPECT_EQ(h, 32.0f);

    log.clear();
    // Valid indices are 0 to 2. One past the end gives a dummy frame with invalid handles and a
    // warning, so a caller has to check the handle before using the texture.
    const rhi::TextureImage::Frame& dummy = run.frame(3);
    EXPECT_EQ(dummy.texture, rhi::InvalidHandle);
    EXPECT_EQ(dummy.texture_set, rhi::InvalidHandle);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "rhi::TextureImage", "invalid frame requested (3/3),returning dummy\n"));

    log.clear();
    rhi::TextureImage none;
    // A pattern without a match in a known atlas is only a warning, whereas an unknown atlas below
    // is an error.
    EXPECT_EQ(none.construct("ui.icons.walk*"), 0u);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "rhi::TextureImage", "atlas \"ui.icons\" has no image(s) named \"walk*\"\n"));
    EXPECT_EQ(none.construct("nowhere.x"), 0u);
    EXPECT_TRUE(log.contains(LogLevel::Error, "rhi::TextureImage", "tex-atlas \"nowhere\" not found\n"));
    EXPECT_EQ(none.construct("missing-texture"), 0u);
    EXPECT_EQ(none.frame_count(), 0u);
  }
  // The images' destructors released their sets.
  EXPECT_EQ(texset_count(), sets_before);
}

TEST_F(Atlases, ReloadingLeavesTheTextureSetCountAlone)
{
  Package p;
  p.records.push_back({"Texture3", "reload-page", page(8, 8, [](uint32_t, uint32_t) { return 0xFF00FF00u; }), 3});
  p.records.push_back({"TextureAtlas3", "reloaded",
                       one_page_atlas("reload-page", {{"a", 0, 0, 0, 0.5f, 0.5f, 0}, {"b", 0, 0.5f, 0, 1, 0.5f, 0}}), 6});
  ASSERT_TRUE(load(p, "ReloadAtlas"));
  // The baseline is taken with the atlas loaded once, so a reload has to release as many sets as
  // it creates.
  const uint32_t before = texset_count();
  const std::vector<uint8_t> b = p.bytes();
  // Over 2000 rounds even a single set lost per reload would show as a large difference in the
  // count.
  for (int i = 0; i < 2000; ++i) {
    // A reload reads the stream through, so each round starts a new one over the same bytes.
    InMemStream s(b.data(), uint32_t(b.size()));
    ASSERT_TRUE(ResourceCache::instance().reload_package(s, "ReloadAtlas"));
  }
  EXPECT_EQ(texset_count(), before);
  // Looked up again by name, as a pointer from before the reloads might no longer be valid.
  ASSERT_NE(atlas("reloaded"), nullptr);
  EXPECT_EQ(atlas("reloaded")->image_count(), 2u);
}

// A page whose four columns are red, green, blue and white; the image over the middle two columns is drawn
// onto 8 x 8 pixels through its frame's texture set and a point sampler.
TEST_F(Atlases, AFrameDrawsItsRectangle)
{
  const uint32_t columns[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  Package p;
  p.records.push_back({"Texture3", "draw-page", page(4, 4, [&](uint32_t x, uint32_t) { return columns[x]; }), 3});
  // From 0.25 to 0.75 of a page four texels wide is exactly columns 1 and 2, green and blue.
  p.records.push_back({"TextureAtlas3", "draw", one_page_atlas("draw-page", {{"middle", 0, 0.25f, 0, 0.75f, 1, 0}}), 6});
  ASSERT_TRUE(load(p, "DrawAtlas"));
  rhi::TextureImage img;
  ASSERT_EQ(img.construct("draw.middle"), 1u);
  const rhi::TextureImage::Frame& f = img.frame(0);
  const rhi::TextureSet* set = rhi::get_texture_set(f.texture_set);
  ASSERT_NE(set, nullptr);

  gpu::test::Env& e = gpu::test::env();
  gpu::DeviceContext& c = *e.context;
  gpu::Ref<gpu::Texture2D> target = gpu::test::make_target(8, 8);
  gpu::Ref<gpu::RenderTargetView> rtv = gpu::test::make_rtv(target.get());
  gpu::Ref<gpu::Buffer> k = gpu::test::make_constants(gpu::test::constants(1, 1, 0, 0));
  rhi::SamplerStateDesc sd;
  // Point sampling keeps the columns apart; filtering would mix green and blue near the middle and
  // the exact colours would no longer match.
  sd.samplers[0] = rhi::SamplerDesc::make(rhi::saClamp, rhi::saClamp, rhi::saClamp, 0, 0, 0);
  const rhi::Handle sampler = rhi::create_sampler_state(sd);
  ASSERT_NE(sampler, rhi::InvalidHandle);
  gpu::test::bind_target(c, rtv.get(), nullptr, 8, 8);
  c.ps_set_shader(e.shaders.ps_textured.get());
  // A texture's position in the set is also the slot it is bound to.
  for (uint32_t i = 0; i < set->count; ++i) rhi::bind_texture(set->texture[i], i, &c);
  rhi::bind_sampler_state(sampler, &c);
  // Pixels that the quad misses stay black and so can't pass for green or blue.
  c.clear_render_target_view(rtv.get(), gpu::test::black);
  std::vector<gpu::test::Vertex> q = gpu::test::quad(-1, 1, 1, -1, 0.5f, gpu::test::white);
  for (gpu::test::Vertex& v : q) {
    // The quad's own coordinates run from 0 to 1 and are moved to the frame's edges: 0 becomes the
    // minimum, anything else the maximum.
    v.u = v.u == 0 ? f.u_min : f.u_max;
    v.v = v.v == 0 ? f.v_min : f.v_max;
  }
  gpu::test::draw_triangles(c, gpu::test::triangles(q), k.get());
  // Pixels 3 and 4 lie on either side of the colour change. The centre of pixel 3 is 3.5 / 8 =
  // 0.4375 across, which gives u = 0.25 + 0.4375 x 0.5 = 0.469, still in column 1; pixel 4 gives
  // 0.531 and falls in column 2.
  EXPECT_TRUE(gpu::test::pixels_match(gpu::test::read_back(target.get()),
                                      {{0, 0, gpu::test::kGreen}, {3, 7, gpu::test::kGreen}, {4, 0, gpu::test::kBlue},
                                       {7, 7, gpu::test::kBlue}}));
  // The sampler state is a plain handle and has to be destroyed by hand, unlike the gpu::Ref
  // objects, which release themselves.
  rhi::destroy_sampler_state(sampler);
}

} // namespace texture_atlas_test
