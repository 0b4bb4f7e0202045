// The particle images the content library generates and the content build's atlas recipe.
#include <gtest/gtest.h>

#include <string>

#include "tools/pack/pack_ParticleTextures.h"
#include "tools/pack/pack_TextureAtlas3.h"
#include "tools/qwpack/qwpack_Recipes.h"

namespace {

uint32_t particle_alpha(const pack::Texture3Desc& t, uint32_t x, uint32_t y)
{
  return uint8_t(t.levels[0][(size_t(y) * t.width + x) * 4 + 3]);
}

qwpack::RecipeInput particle_recipe_input(const std::string& source)
{
  qwpack::RecipeInput in;
  in.class_name = "TextureAtlas3";
  in.name = "fx";
  in.source_path = in.source_name = "fx.atlas";
  in.source = source;
  return in;
}

} // namespace

// The shapes sit where drawing expects them: the dot and the streak brightest in the middle and clear
// at the corners, the ring clear in the middle and bright on its rim; each smoke cell is stored upside
// down (its puff's denser top in the cell's lower rows), since drawing reads a cell from its lower edge.
TEST(ParticleImages, ShapesAndTheSheetsCellOrientation)
{
  const pack::Texture3Desc dot = pack::particle_dot_texture(32);
  ASSERT_EQ(dot.width, 32u);
  EXPECT_GT(particle_alpha(dot, 16, 16), 240u);
  EXPECT_EQ(particle_alpha(dot, 0, 0), 0u);
  const pack::Texture3Desc ring = pack::particle_ring_texture(32);
  EXPECT_EQ(particle_alpha(ring, 16, 16), 0u);
  EXPECT_GT(particle_alpha(ring, 16 + 11, 16), 200u); // 0.7 of the half size out
  const pack::Texture3Desc streak = pack::particle_streak_texture(32);
  EXPECT_GT(particle_alpha(streak, 16, 16), 200u);
  EXPECT_GT(particle_alpha(streak, 16, 6), particle_alpha(streak, 6, 16)); // long along v, narrow along u
  const pack::Texture3Desc sheet = pack::particle_smoke_sheet(16);
  ASSERT_EQ(sheet.width, 64u);
  ASSERT_EQ(sheet.height, 64u);
  for (uint32_t cell : {0u, 5u, 15u}) {
    const uint32_t left = (cell % 4) * 16, top = (cell / 4) * 16;
    EXPECT_GT(particle_alpha(sheet, left + 8, top + 10), particle_alpha(sheet, left + 8, top + 5)) << cell;
  }
  // The puff thins from the first cell to the last.
  EXPECT_GT(particle_alpha(sheet, 8, 8), particle_alpha(sheet, 48 + 8, 48 + 8));
  const pack::Texture3Desc page = pack::particle_atlas_page();
  ASSERT_EQ(page.width, 64u);
  EXPECT_GT(particle_alpha(page, 16, 16), 240u);   // the dot, top left
  EXPECT_GT(particle_alpha(page, 48, 16), 200u);   // the streak, top right
  EXPECT_EQ(particle_alpha(page, 16, 48), 0u);     // the ring's middle, bottom left
  EXPECT_EQ(particle_alpha(page, 48, 48), 0u);     // nothing bottom right
}

// An atlas source: its pages and images become the record the library writes; a wrong line stops the
// build with the file and line.
TEST(ParticleImages, TheAtlasRecipe)
{
  const qwpack::RecipeKind* kind = qwpack::find_recipe_kind("TextureAtlas3");
  ASSERT_NE(kind, nullptr);
  qwpack::RecipeOutput out;
  ASSERT_TRUE(kind->build(particle_recipe_input("# two images\npage fx-page\n\nimage dot 0 0 0 0.5 0.5\n"
                                                "image turned 0 0.5 0 1 0.5 rotated  # on its side\n"),
                          &out))
      << out.error;
  pack::TextureAtlas3Desc want;
  want.pages = {"fx-page"};
  want.images = {{"dot", 0, 0.0f, 0.0f, 0.5f, 0.5f, 0}, {"turned", 0, 0.5f, 0.0f, 1.0f, 0.5f, 1}};
  EXPECT_EQ(out.payload, pack::write_TextureAtlas3(want));
  EXPECT_EQ(out.version, pack::TextureAtlas3Version);

  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"image dot 0 0 0 1 1\n", "fx.atlas:1: error: image \"dot\" on page 0, which is not listed"},
      {"page a\nimage dot 0 0 0 1\n", "fx.atlas:2: error: \"image\" wants a name, a page number and four coordinates"},
      {"page a\nimage dot 0 0 0 1 1 upside\n", "fx.atlas:2: error: unknown image flag \"upside\""},
      {"page\n", "fx.atlas:1: error: \"page\" wants a texture name"},
      {"pages a\n", "fx.atlas:1: error: unknown line \"pages\""},
      {"# nothing\n", "fx.atlas:1: error: an atlas wants at least one page"},
  };
  for (const Case& c : cases) {
    qwpack::RecipeOutput bad;
    EXPECT_FALSE(kind->build(particle_recipe_input(c.source), &bad)) << c.source;
    EXPECT_EQ(bad.error, c.error) << c.source;
  }
}
