// The render pipeline's content: the generated textures as the content library makes them, their
// recipe, and the package the content build writes, whose materials draw from their own shader sets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "Core/core_Hash.h"
#include "render-dx11/rhi_ResourceClasses.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/tools/qwpack_MaterialBuildTest.h"
#include "tools/pack/pack_PipelineTextures.h"
#include "tools/qwpack/qwpack_Recipes.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialVariant.h"

namespace pipeline_content_test {

class PipelineContent : public qwpack_material_test::MaterialBuildTest {};

// Texel i of a 4-byte level: 0xAARRGGBB from the stored blue, green, red, alpha.
uint32_t pipeline_texel(const pack::Texture3Desc& t, size_t i)
{
  const auto* b = reinterpret_cast<const uint8_t*>(t.levels[0].data()) + 4 * i;
  return uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0];
}

} // namespace pipeline_content_test

using pipeline_content_test::PipelineContent;
using pipeline_content_test::pipeline_texel;

TEST(PipelineTextures, TheNeutralTableIsTheIdentityAndTheNoiseUnitVectors)
{
  const pack::Texture3Desc lut = pack::neutral_lut32();
  ASSERT_EQ(lut.width, 1024u);
  ASSERT_EQ(lut.height, 32u);
  // Slice b, column r, row g holds (r, g, b) / 31.
  struct Case {
    uint32_t r, g, b;
  } cases[] = {{0, 0, 0}, {31, 31, 31}, {31, 0, 0}, {0, 31, 0}, {0, 0, 31}, {7, 19, 25}};
  auto level = [](uint32_t i) { return uint32_t(std::lround(float(i) * 255.0f / 31.0f)); };
  for (const Case& c : cases)
    EXPECT_EQ(pipeline_texel(lut, size_t(c.g) * 1024 + c.b * 32 + c.r),
              0xFF000000u | level(c.r) << 16 | level(c.g) << 8 | level(c.b))
        << c.r << "," << c.g << "," << c.b;

  const pack::Texture3Desc noise = pack::noise_texture();
  ASSERT_EQ(noise.width, 64u);
  for (size_t i = 0; i < 64u * 64u; ++i) {
    const uint32_t t = pipeline_texel(noise, i);
    // Decoded as the shaders do: texel * 2 - 1 over 255 / 127.5.
    const float x = float((t >> 16) & 0xFF) / 127.5f - 1.0f, y = float((t >> 8) & 0xFF) / 127.5f - 1.0f;
    ASSERT_NEAR(std::sqrt(x * x + y * y), 1.0f, 0.012f) << "texel " << i;
  }
  EXPECT_EQ(pipeline_texel(pack::null_texture(), 5), 0xFFFFFFFFu);
  const uint32_t faces[6] = {1, 2, 3, 4, 5, 6};
  const pack::Texture3Desc cube = pack::irradiance_cube(faces);
  EXPECT_EQ(cube.type, 3u);
  EXPECT_EQ(cube.levels.size(), 6u);
}

TEST_F(PipelineContent, TheTextureRecipeNamesItsGenerator)
{
  const qwpack::RecipeKind* kind = qwpack::find_recipe_kind("Texture3");
  ASSERT_NE(kind, nullptr);
  struct Case {
    const char* source;
    bool ok;
    const char* error;
  } cases[] = {{"null\n", true, ""},
               {"irradiance #FFFFFF #000000 #102030 #405060 #708090 #A0B0C0\n", true, ""},
               {"irradiance #FFFFFF #000000\n", false, "wants six colours #RRGGBB"},
               {"sky\n", false, "unknown generated texture \"sky\""}};
  for (const Case& c : cases) {
    qwpack::RecipeOutput out;
    EXPECT_EQ(kind->build(recipe_input("Texture3", "t", "t.texgen", c.source), &out), c.ok) << c.source;
    if (c.ok) EXPECT_FALSE(out.payload.empty());
    else EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
  }
}

TEST_F(PipelineContent, ThePackageHoldsTheMaterialsWithTheirProgramsAndTheTextures)
{
  support::render_env();
  ASSERT_NO_FATAL_FAILURE(build_and_mount());
  // An earlier case's cache shutdown may have taken the device's classes with it.
  rhi::Texture::register_class();
  rhi::ShaderSet::register_class();
  support::CaptureLog log(5);
  ResourceCache& cache = ResourceCache::instance();
  ASSERT_TRUE(cache.load_package("QW-Pipeline"));
  // Two programs for each of the three plain passes, the shading pass's sixteen variants (pixels with
  // or without a surface, by edges, by the AO map, by the blocks' words), the post-effect's twenty-four
  // (four screen blurs by three chroma reads, with the colour table read or left out), the four decal
  // variants and the omni lights' pass.
  EXPECT_EQ(rhi::update_shader_binaries("QW-Pipeline"), 96u);
  viz3::Material::load_from_package("QW-Pipeline");
  EXPECT_EQ(qwpack_material_test::complaints(log), "");
  // No program sources here: every variant draws from the shader set named after its material.
  struct Case {
    const char* material;
    uint32_t pins;
    const char* pin_values[4];
  } cases[] = {{"rp.shading", 4, {"SURFACE_ANY", "EDGES_NONE", "AOMAP_READ", "BLOCKS_ONE"}},
               {"rp.ssao", 0, {"", "", "", ""}},
               {"rp.blur", 0, {"", "", "", ""}},
               {"rp.fill", 0, {"", "", "", ""}},
               {"rp.post-effect", 3, {"SBLURQUALITY_HIGH", "CHROMA_NONE", "LUT_NEUTRAL", ""}},
               {"rp.omni-light", 0, {"", "", "", ""}}};
  for (const Case& c : cases) {
    viz3::Material* m = viz3::Material::find(calc_hash(c.material));
    ASSERT_NE(m, nullptr) << c.material;
    EXPECT_NE(viz3::Material::find_shader_set(*m), nullptr) << c.material;
    EXPECT_EQ(m->desc().pin.count(), c.pins);
    const uint32_t sig[4] = {calc_hash(c.pin_values[0]), calc_hash(c.pin_values[1]), calc_hash(c.pin_values[2]),
                             calc_hash(c.pin_values[3])};
    viz3::MaterialVariant* v = viz3::Material::get_variant(m, sig, c.pins);
    ASSERT_NE(v, nullptr) << c.material;
    EXPECT_TRUE(v->get_pass(0)->from_shader_set()) << c.material;
  }
  // The decals' blending and blur options, each pair from the shader set.
  viz3::Material* decal = viz3::Material::find(calc_hash("rp.decal"));
  ASSERT_NE(decal, nullptr);
  EXPECT_EQ(decal->desc().pin.count(), 2u);
  for (const char* blending : {"BLENDING_ALPHA", "BLENDING_SUBTRACTIVE"})
    for (const char* blur : {"BLUR_NONE", "BLUR_4TAP"}) {
      const uint32_t sig[2] = {calc_hash(blending), calc_hash(blur)};
      viz3::MaterialVariant* v = viz3::Material::get_variant(decal, sig, 2);
      ASSERT_NE(v, nullptr) << blending << " " << blur;
      EXPECT_TRUE(v->get_pass(0)->from_shader_set()) << blending << " " << blur;
    }
  struct TextureCase {
    const char* name;
    uint32_t w, h;
  } textures[] = {{"null", 4, 4}, {"noise", 64, 64}, {"grain", 64, 64}, {"lut32-neutral", 1024, 32}, {"sky-01--irradiance", 4, 4}};
  for (const TextureCase& t : textures) {
    const uint32_t id = rhi::find_texture(t.name);
    ASSERT_NE(id, 0u) << t.name;
  }
  EXPECT_EQ(qwpack_material_test::complaints(log), "");
}
