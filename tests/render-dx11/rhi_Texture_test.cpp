/*
 * Checks textures from packed record to GPU memory. Most tests build a pack::Texture3Desc, write
 * it to a payload and either parse that directly or send it through a package and the resource
 * cache, then read the device texture back and compare bytes. Others create textures straight from
 * a TextureDesc to exercise mip generation, mapping, views and handle lifetime. The device,
 * resource cache and handle table are shared by the whole process, so the fixture sets them up
 * before each test, and the module start checks run in child processes.
 */
#include "render-dx11/rhi_Texture.h"
#include "render-dx11/rhi_RenderModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/core_HandleTable.h"
#include "Core/da_Enum.h"
#include "Core/io_MemStream.h"
#include "Platform/gpu/gpu_Device.h"
#include "render-dx11/rhi_Device.h"
#include "render-dx11/rhi_DeviceText.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tools/pack/pack_PackageWriter.h"
#include "tools/pack/pack_Texture3.h"

namespace {

using gpu::test::read_subresource;

class Textures : public ::testing::Test {
protected:
  // Runs before each test, so all three calls are repeated within one process and have to tolerate
  // that.
  void SetUp() override
  {
    support::render_env();
    ResourceCache::instance().initialize();
    rhi::Texture::register_class();
  }

  // Packages the record under a fresh package name and loads it; the texture resource or null.
  rhi::Texture* load(const std::string& name, const std::string& payload, uint8_t version = pack::Texture3Version)
  {
    // The stream reads from the local byte vector, which therefore has to outlive the load call.
    // The lookup afterwards goes by resource name, not package name, so each test needs a name no
    // other test has loaded; otherwise it could be handed an earlier texture.
    pack::PackageWriter w;
    w.add("Texture3", name, payload, version);
    std::vector<uint8_t> bytes = w.bytes();
    InMemStream s(bytes.data(), uint32_t(bytes.size()));
    const std::string package = "tex-" + name + std::to_string(++_serial);
    if (!ResourceCache::instance().load_package_once(s, package.c_str())) return nullptr;
    const uint32_t id = rhi::find_texture(name.c_str());
    return id ? static_cast<rhi::Texture*>(HandleTable::global().get(id)) : nullptr;
  }

  // Reads a record straight from its payload, no device involved.
  static bool read(const std::string& payload, rhi::TextureRecord* rec)
  {
    // The name "probe" ends up in the error messages, and the cut-short case below searches the
    // log for it.
    InMemStream s(reinterpret_cast<const uint8_t*>(payload.data()), uint32_t(payload.size()));
    return rhi::read_texture_record(s, "probe", rec);
  }

  static std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

  // GoogleTest builds a new fixture for each test, so this restarts at 0 every time; the resource
  // name in the package name keeps packages of different tests apart.
  int _serial = 0;
};

// Built from a range rather than a C string, so zero bytes inside the data are kept.
std::string bytes(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

TEST(TextureLevels, SizesAndPitchesPerFormat)
{
  // Block formats count in 4 x 4 blocks, rounded up: DXT1 at 16 x 16 has 4 blocks of 8 bytes per
  // row, so pitch 32, and 4 block rows, so 128 bytes; at 2 x 2 it still takes one whole block.
  // A8R8G8B8 at 3 x 2 is 3 * 4 = 12 per row and 24 in all. Codes 31 and 82 yield 0 for both
  // values.
  struct Case {
    uint32_t format, w, h, pitch, size;
  } cases[] = {
      {rhi::tfDXT1, 16, 16, 32, 128}, {rhi::tfDXT1, 8, 8, 16, 32}, {rhi::tfDXT1, 4, 4, 8, 8},
      {rhi::tfDXT1, 2, 2, 8, 8},      {rhi::tfDXT3, 16, 8, 64, 128}, {rhi::tfDXT5, 1, 1, 16, 16},
      {rhi::tfA8, 8, 8, 8, 64},       {rhi::tfA8, 5, 1, 5, 5},       {rhi::tfA8R8G8B8, 3, 2, 12, 24},
      {rhi::tfX8R8G8B8, 1, 1, 4, 4},  {31, 4, 4, 0, 0},              {82, 4, 4, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rhi::texture_row_pitch(c.format, c.w), c.pitch) << c.format << " " << c.w;
    EXPECT_EQ(rhi::texture_level_size(c.format, c.w, c.h), c.size) << c.format << " " << c.w << "x" << c.h;
  }
}

TEST_F(Textures, EveryDataFormatStreamsItsTexels)
{
  // A 4 x 4 DXT1 block: colours 0xF800 (red) and 0x001F (blue), every texel index 0.
  const std::string dxt1 = bytes({0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0});
  // DXT3 puts 8 bytes of 4-bit alpha before the colour block. Each 0x55 holds four 2-bit indices
  // of 1, which select the second colour.
  const std::string dxt3 = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0x55, 0x55, 0x55, 0x55});
  // DXT5 starts with two alpha endpoints and 6 bytes of 3-bit indices; the colour block after them
  // has 0x07E0, green, as its first colour.
  const std::string dxt5 = bytes({0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0x00, 0x00, 0, 0, 0, 0});
  struct Case {
    uint32_t format;
    uint16_t w, h;
    std::string level;
  } cases[] = {
      {rhi::tfA8R8G8B8, 2, 1, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
      {rhi::tfX8R8G8B8, 2, 1, bytes({9, 10, 11, 0, 12, 13, 14, 0})},
      {rhi::tfA8, 4, 1, bytes({0, 80, 160, 255})},
      {rhi::tfDXT1, 4, 4, dxt1},
      {rhi::tfDXT3, 4, 4, dxt3},
      {rhi::tfDXT5, 4, 4, dxt5},
  };
  for (const Case& c : cases) {
    pack::Texture3Desc d;
    d.format = c.format;
    d.width = c.w;
    d.height = c.h;
    d.levels = {c.level};
    // The format code goes into the name so that each case loads its own resource.
    rhi::Texture* t = load("fmt" + std::to_string(c.format), pack::write_Texture3(d));
    ASSERT_NE(t, nullptr) << c.format;
    ASSERT_NE(t->get_handle(), rhi::InvalidHandle);
    EXPECT_EQ(rhi::Texture::from_handle(t->get_handle()), t);
    uint32_t w = 0, h = 0;
    t->get_size(&w, &h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    // The stored bytes are compared as they are, so compressed blocks must arrive without being
    // decoded or reordered.
    EXPECT_EQ(read_subresource(rhi::get_device_texture(t->get_handle()), 0), bytes_of(c.level)) << c.format;
  }
  // The float codes have no streamed form but make textures of their device formats.
  for (uint32_t code = 31; code <= 36; ++code) {
    // No data is supplied: the size helpers give 0 for code 31, so there is no level layout to
    // upload from, yet the texture and its shader view must exist.
    rhi::TextureDesc d;
    d.format = code;
    d.width = d.height = 4;
    const rhi::Handle h = rhi::create_texture(d);
    ASSERT_NE(h, rhi::InvalidHandle) << code;
    EXPECT_EQ(rhi::get_device_texture(h)->desc().format, rhi::to_dxgi_format(code));
    EXPECT_NE(rhi::get_shader_resource_view(h), nullptr);
    rhi::destroy_texture(h);
  }
}

TEST_F(Textures, CubeFacesLandInRecordOrderAndLevelsArePadded)
{
  pack::Texture3Desc cube;
  cube.type = 3;
  cube.format = rhi::tfA8;
  cube.width = cube.height = 2;
  // Every face gets distinct bytes so that a swapped face or level shows up. Face 1 holds 1, 10,
  // 20, 30 in level 0 and 101 in level 1; the largest value, 6 * 30 = 180, still fits a byte.
  for (uint8_t f = 1; f <= 6; ++f) {
    cube.levels.push_back(bytes({f, uint8_t(f * 10), uint8_t(f * 20), uint8_t(f * 30)}));
    cube.levels.push_back(bytes({uint8_t(f + 100)}));
  }
  rhi::Texture* t = load("cube", pack::write_Texture3(cube));
  ASSERT_NE(t, nullptr);
  gpu::Texture2D* dev = rhi::get_device_texture(t->get_handle());
  ASSERT_EQ(dev->desc().array_size, 6u);
  // Subresources run through all levels of a face before the next face, so with two levels face f,
  // level l is f * 2 + l; face 2 owns 4 and 5.
  for (uint32_t f = 0; f < 6; ++f) {
    EXPECT_EQ(read_subresource(dev, f * 2), bytes_of(cube.levels[f * 2])) << f;
    EXPECT_EQ(read_subresource(dev, f * 2 + 1), bytes_of(cube.levels[f * 2 + 1])) << f;
  }

  // A 5-byte level is followed by 3 padding bytes; the grid after the last level is kept as stored.
  pack::Texture3Desc odd;
  odd.format = rhi::tfA8;
  odd.width = 5;
  odd.height = 1;
  odd.levels = {bytes({1, 2, 3, 4, 5}), bytes({6, 7}), bytes({8})};
  odd.grid_size = 2;
  odd.grid = std::string(48, '\x5A');
  const std::string payload = pack::write_Texture3(odd);
  // A 16-byte header, then each level as a 4-byte count plus data padded to a multiple of 4 (5 to
  // 8, 2 to 4, 1 to 4), then the 4-byte grid size and 2 x 2 cells of 12 bytes: 96 in all.
  EXPECT_EQ(payload.size(), 16u + (4 + 8) + (4 + 4) + (4 + 4) + 4 + 48);
  rhi::Texture* o = load("odd", payload);
  ASSERT_NE(o, nullptr);
  dev = rhi::get_device_texture(o->get_handle());
  for (uint32_t l = 0; l < 3; ++l) EXPECT_EQ(read_subresource(dev, l), bytes_of(odd.levels[l])) << l;
  ASSERT_EQ(o->grid_size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(o->grid()), 48), odd.grid);
}

TEST_F(Textures, DamagedRecordsAreRefused)
{
  // A valid 2 x 2 record with a full chain: 2 * 2 * 4 = 16 bytes, then 4 bytes for the 1 x 1
  // level. Each case below spoils one thing in it, apart from the cube, which is built separately.
  const auto base = [] {
    pack::Texture3Desc d;
    d.format = rhi::tfA8R8G8B8;
    d.width = 2;
    d.height = 2;
    d.levels = {std::string(16, '\1'), std::string(4, '\2')};
    return d;
  };
  struct Case {
    const char* what;
    std::string payload;
    const char* message;
  };
  pack::Texture3Desc short_level = base();
  short_level.levels[1] = std::string(3, '\2');
  pack::Texture3Desc too_many = base();
  // A 2 x 2 chain ends at 1 x 1 after two levels, so a third has no place.
  too_many.levels.push_back(std::string(4, '\3'));
  pack::Texture3Desc wide_grid = base();
  // The record claims 1000 x 1000 cells but carries 12 bytes, enough for one.
  wide_grid.grid_size = 1000;
  wide_grid.grid = std::string(12, '\0');
  pack::Texture3Desc cut = base();
  std::string cut_payload = pack::write_Texture3(cut);
  cut_payload.resize(cut_payload.size() - 10);
  std::string huge_level = pack::write_Texture3(base());
  // The count's low byte goes from 16 to 255, far more than the record has left.
  huge_level[16] = '\xFF'; // the first level's byte count
  pack::Texture3Desc deep_cube;
  deep_cube.type = 3;
  deep_cube.format = rhi::tfA8;
  deep_cube.width = deep_cube.height = 1u << 15;
  std::string deep = pack::write_Texture3(deep_cube);
  // 6 x 22 = 132 exceeds 128. The cube carries no level data, so the count has to be refused
  // before any level is read, and the expected message is about the count.
  deep[12] = 22; // 6 x 22 subresources
  const Case cases[] = {
      {"short level", pack::write_Texture3(short_level), "level 1 holds 3 bytes, the format needs 4"},
      {"levels beyond the chain", pack::write_Texture3(too_many), "3 levels do not fit a 2 x 2 texture"},
      {"grid beyond the record", pack::write_Texture3(wide_grid), "grid of 1000 x 1000 cells"},
      {"cut short", cut_payload, "\"probe\""},
      {"level count beyond the bytes", huge_level, "level 0 holds"},
      {"more than 128 subresources", deep, "22 levels do not fit"},
  };
  for (const Case& c : cases) {
    // A fresh capture per case, so a message from one case cannot satisfy the next.
    support::CaptureLog log;
    rhi::TextureRecord rec;
    EXPECT_FALSE(read(c.payload, &rec)) << c.what;
    EXPECT_TRUE(log.contains(LogLevel::Error, "rhi.Texture", c.message)) << c.what << "\n" << log.text();
  }

  // No levels at all: the assertion, and the record is refused.
  pack::Texture3Desc none = base();
  none.levels.clear();
  {
    support::AssertProbe probe;
    rhi::TextureRecord rec;
    EXPECT_FALSE(read(pack::write_Texture3(none), &rec));
    EXPECT_TRUE(probe.reported("_desc.mip_count"));
  }

  // A stale version: the rebuild message, and the resource holds no texture.
  support::CaptureLog log;
  rhi::Texture* t = load("old", pack::write_Texture3(base()), 2);
  // Either outcome is accepted: no resource at all, or a resource without a device texture.
  if (t) { EXPECT_EQ(t->get_handle(), rhi::InvalidHandle); }
  EXPECT_TRUE(log.contains(LogLevel::Error, "rhi.Texture",
                           "version mismatch in \"old\": need 3, got 2; package must be rebuilt\n"))
      << log.text();

  // One level is one level.
  rhi::TextureRecord rec;
  pack::Texture3Desc one = base();
  one.levels.pop_back();
  ASSERT_TRUE(read(pack::write_Texture3(one), &rec));
  // A record with a single stored level is accepted but parsed to a mip_count of 0, so this field
  // cannot be read as the number of stored levels. A record storing none is refused above.
  EXPECT_EQ(rec.desc.mip_count, 0u);
}

TEST_F(Textures, GeneratedChainAveragesLevelZero)
{
  // B8G8R8A8 bytes: four texels whose mean is (B 64, G 128, R 32, A 255).
  const uint8_t level0[16] = {0, 0, 0, 255, 128, 0, 64, 255, 0, 255, 0, 255, 128, 257 - 2, 64, 255};
  rhi::TextureDesc d;
  d.format = rhi::tfA8R8G8B8;
  d.width = d.height = 2;
  // Only level 0 is supplied; the flag alone has to produce the second level.
  d.flags = rhi::tfGenerateMips;
  d.data[0] = level0;
  const rhi::Handle h = rhi::create_texture(d);
  ASSERT_NE(h, rhi::InvalidHandle);
  ASSERT_EQ(rhi::texture_level_count(h), 2u);
  const std::vector<uint8_t> l1 = read_subresource(rhi::get_device_texture(h), 1);
  ASSERT_EQ(l1.size(), 4u);
  // Green averages (0 + 0 + 255 + 255) / 4 = 127.5, so the tolerance of 2 leaves room for rounding
  // either way.
  const int expected[4] = {64, 127, 32, 255};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(int(l1[i]), expected[i], 2) << i;

  // Level 1 of a generated chain is mapped and written at its real place.
  uint8_t* p = static_cast<uint8_t*>(rhi::map_texture(h, 1, 1));
  ASSERT_NE(p, nullptr);
  const uint8_t mark[4] = {1, 2, 3, 4};
  std::memcpy(p, mark, 4);
  // The write is checked after unmapping. Level 0 is compared too, because a wrong level offset
  // would overwrite its first texel.
  rhi::unmap_texture(h);
  EXPECT_EQ(read_subresource(rhi::get_device_texture(h), 1), std::vector<uint8_t>(mark, mark + 4));
  EXPECT_EQ(read_subresource(rhi::get_device_texture(h), 0), std::vector<uint8_t>(level0, level0 + 16));
  rhi::destroy_texture(h);
}

TEST_F(Textures, MappingTwiceAndUnmappingTwiceAssert)
{
  rhi::TextureDesc d;
  d.format = rhi::tfA8;
  d.width = d.height = 16;
  d.mip_count = 4;
  const rhi::Handle h = rhi::create_texture(d);
  ASSERT_NE(h, rhi::InvalidHandle);
  // The probe records assertions so that the test can continue past them. The refused second map
  // must leave the first in force, which is why the first unmap is valid and the second asserts.
  support::AssertProbe probe;
  ASSERT_NE(rhi::map_texture(h, 1, 1), nullptr);
  EXPECT_EQ(rhi::map_texture(h, 1, 1), nullptr);
  EXPECT_TRUE(probe.reported("!self->is_mapped"));
  rhi::unmap_texture(h);
  rhi::unmap_texture(h);
  EXPECT_TRUE(probe.reported("self->is_mapped"));
  rhi::destroy_texture(h);
}

TEST_F(Textures, RenderTargetViewsAreCachedAndUnbindTheFragmentSlot)
{
  gpu::DeviceContext* c = rhi::immediate_context();
  rhi::TextureDesc d;
  d.format = rhi::tfA8R8G8B8;
  d.width = d.height = 8;
  d.flags = rhi::tfRenderTarget;
  const rhi::Handle h = rhi::create_texture(d);
  ASSERT_NE(h, rhi::InvalidHandle);
  // Made directly from a description, this texture has no Texture resource owning it, although its
  // handle is valid.
  EXPECT_EQ(rhi::Texture::from_handle(h), nullptr);
  rhi::bind_texture(h, 3, c);
  EXPECT_EQ(c->state().srv[3].get(), rhi::get_shader_resource_view(h));
  // Direct3D 11 does not allow a texture to be sampled and rendered to at once, so asking for the
  // target view has to clear slot 3. The second request must return the same pointer.
  gpu::RenderTargetView* v = rhi::get_render_target_view(h, 0, 1, c);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(c->state().srv[3].get(), nullptr);
  EXPECT_EQ(rhi::get_render_target_view(h, 0, 1, c), v);

  // The view clears the texture itself.
  const float green[4] = {0, 1, 0, 1};
  c->clear_render_target_view(v, green);
  const std::vector<uint8_t> px = read_subresource(rhi::get_device_texture(h), 0);
  ASSERT_EQ(px.size(), 256u);
  // Texels are stored B, G, R, A, so byte 1 is green and byte 2 red; 8 * 8 * 4 gives the 256
  // bytes.
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 0);

  // A cube has a view per face; a fifth distinct view has no room and is null.
  rhi::TextureDesc cd = d;
  cd.type = rhi::ttTextureCube;
  const rhi::Handle cube = rhi::create_texture(cd);
  ASSERT_NE(cube, rhi::InvalidHandle);
  gpu::RenderTargetView* faces[4];
  for (uint32_t f = 0; f < 4; ++f) {
    // Cube faces count from 1 here, so faces[1] is the view of face 2. Four views fill the cache.
    faces[f] = rhi::get_render_target_view(cube, 0, f + 1, c);
    ASSERT_NE(faces[f], nullptr);
  }
  EXPECT_NE(faces[0], faces[1]);
  support::AssertProbe probe;
  EXPECT_EQ(rhi::get_render_target_view(cube, 0, 5, c), nullptr);
  EXPECT_TRUE(probe.reported("_size < MaxSize"));
  // A full cache must still serve the views it already holds.
  EXPECT_EQ(rhi::get_render_target_view(cube, 0, 2, c), faces[1]);
  rhi::destroy_texture(cube);
  rhi::destroy_texture(h);
}

TEST_F(Textures, DepthFormatHasOnlyADepthView)
{
  rhi::TextureDesc d;
  d.format = 82;
  d.width = d.height = 16;
  const rhi::Handle h = rhi::create_texture(d);
  ASSERT_NE(h, rhi::InvalidHandle);
  EXPECT_NE(rhi::get_depth_stencil_view(h), nullptr);
  // The texture is bound for depth alone, so there is nothing a shader could read it through.
  EXPECT_EQ(rhi::get_shader_resource_view(h), nullptr);
  EXPECT_EQ(rhi::get_device_texture(h)->desc().bind_flags, uint32_t(gpu::bind_depth_stencil));
  rhi::destroy_texture(h);
  EXPECT_EQ(rhi::get_device_texture(h), nullptr);
  // Destroying the invalid handle must be harmless.
  rhi::destroy_texture(rhi::InvalidHandle);
}

TEST_F(Textures, UnloadingForgetsTheOwner)
{
  pack::Texture3Desc d = pack::texture_from_argb(1, 1, {0xFF102030});
  rhi::Texture* t = load("owned", pack::write_Texture3(d));
  ASSERT_NE(t, nullptr);
  // Saved before unloading, because the resource then drops its own copy; the old handle must no
  // longer lead back to it.
  const rhi::Handle h = t->get_handle();
  EXPECT_EQ(rhi::Texture::from_handle(h), t);
  t->unload();
  EXPECT_EQ(t->get_handle(), rhi::InvalidHandle);
  EXPECT_EQ(rhi::Texture::from_handle(h), nullptr);
  EXPECT_EQ(rhi::Texture::from_handle(rhi::InvalidHandle), nullptr);
  EXPECT_EQ(rhi::Texture::from_handle(rhi::make_handle(rhi::rtTexture, 0, 0xFFFFF)), nullptr);
  EXPECT_EQ(rhi::texture_pool_capacity(), 1024u);
}

// Each runs in a child of its own: one process makes one device.
int check_module_start(bool with_gl)
{
  // SDL reads this variable when it starts video, so it must be set before on_initialize.
  if (!with_gl) setenv("SDL_VIDEODRIVER", "dummy", 1);
  rhi::RenderModule m;
  const bool ok = m.on_initialize(nullptr);
  const bool enums = da::Enum::find("Texture.MipFilter") != nullptr;
  if (ok != with_gl || enums != with_gl || (with_gl && rhi::texture_pool_capacity() != 1024u)) {
    std::fprintf(stderr, "initialised %d enums %d\n", ok, enums);
    return 1;
  }
  if (with_gl) m.on_uninitialize();
  return 0;
}

TEST(RenderModuleStart, FailsWithoutADeviceAndStartsWithOne)
{
  // This style runs the test binary anew for each child instead of continuing from a fork, so a
  // device made by an earlier test is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(check_module_start(false)), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::exit(check_module_start(true)), testing::ExitedWithCode(0), "");
}

TEST(RenderModule, TextureEnumsRegisteredOnce)
{
  rhi::register_texture_enums();
  // The second call must leave the registered enums usable, since the lookups below run after it.
  rhi::register_texture_enums();
  const char* names[] = {"rhi.Texture.Type", "rhi.Texture.Format", "Texture.Filter", "Texture.MipFilter",
                         "Texture.AddrMode"};
  for (const char* n : names) EXPECT_NE(da::Enum::find(n), nullptr) << n;
  const da::Enum* f = da::Enum::find("rhi.Texture.Format");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->find_item("DXT5")->value, 15);
  EXPECT_EQ(f->find_value(20)->name, std::string("A8"));
  EXPECT_EQ(da::Enum::find("Texture.AddrMode")->find_item("Mirror")->value, 2);
  rhi::RenderModule m;
  EXPECT_STREQ(m.name(), "rhi");
}

} // namespace
