// The engine's common materials as the content build writes them into CommonMaterials and the visual
// world loads them: with no program sources in the working folder, every material draws from the
// shader set named after it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Core/core_Hash.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/tools/qwpack_MaterialBuildTest.h"
#include "visual3d/v3_Billboard.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialSet.h"
#include "visual3d/v3_MaterialVariant.h"
#include "visual3d/v3_SegmentBillboard.h"
#include "visual3d/v3_VisualWorld3D.h"

namespace fs = std::filesystem;

namespace common_materials_test {

// Adds nothing to the shared fixture; the separate name gives these cases a suite of their own.
class CommonMaterials : public qwpack_material_test::MaterialBuildTest {};

} // namespace common_materials_test

using common_materials_test::CommonMaterials;
using qwpack_material_test::complaints;

TEST_F(CommonMaterials, LoadedMaterialsAndPresetsResolveFromTheirShaderSets)
{
  support::render_env();
  // A fatal failure inside the helper returns from the helper alone, so the wrapper is needed to
  // stop the test here too.
  ASSERT_NO_FATAL_FAILURE(build_and_mount());
  // An earlier case's cache shutdown may have taken the device's classes with it.
  rhi::ShaderSet::register_class();
  ASSERT_TRUE(fs::exists(built + "/CommonMaterials.tp2"));
  ASSERT_FALSE(fs::exists(tmp / "shaders")); // nothing to build programs from

  // Both recorders must exist before the load, or its messages and failed asserts would go unseen.
  support::CaptureLog log(5);
  support::AssertProbe probe;
  VisualWorld3D::load_common_materials();
  // The count alone decides the result; the expression text just picks a hint for the failure
  // message.
  EXPECT_EQ(probe.count(), 0u) << (probe.reported("type < 31") ? "a material set's handle type" : "");
  EXPECT_TRUE(log.contains("loading common materials\n"));
  EXPECT_TRUE(log.contains("common materials loaded\n"));
  EXPECT_TRUE(log.contains("updated ")) << log.text();
  EXPECT_EQ(complaints(log), "");

  for (const char* uid : {"mesh", "mesh_tex", "skinned", "billboard", "sbillboard"}) {
    // Materials are looked up by the hash of their name, not by the string.
    viz3::Material* m = viz3::Material::find(calc_hash(uid));
    ASSERT_NE(m, nullptr) << uid;
    EXPECT_NE(viz3::Material::find_shader_set(*m), nullptr) << uid;
  }
  struct PresetCase {
    const char* material;
    const char* uid;
  };
  const PresetCase presets[] = {{"mesh", "white"}, {"mesh", "ember"}, {"mesh", "lit"}, {"mesh", "glass"},
                                {"skinned", "white"}, {"skinned", "lit"}};
  for (const PresetCase& c : presets) {
    // A preset needs both names to be found, since "white" and "lit" exist under mesh and under
    // skinned.
    viz3::MaterialPreset* p = viz3::Material::find_preset(FixedName(c.material), FixedName(c.uid));
    ASSERT_NE(p, nullptr) << c.material << "/" << c.uid;
    EXPECT_TRUE(p->is_resolved()) << c.material << "/" << c.uid;
    ASSERT_NE(p->variant(), nullptr) << c.material << "/" << c.uid;
    EXPECT_TRUE(p->variant()->get_pass(0)->from_shader_set()) << c.material << "/" << c.uid;
  }

  // Every blending variant of the billboard materials is in their sets.
  for (uint32_t mode : {1u, 2u, 4u}) {
    // New objects for each mode, so the variant checked comes from this call and not from a mode
    // set earlier in the loop.
    viz3::Billboard b;
    viz3::MaterialVariant* v = b.set_blending(mode);
    ASSERT_NE(v, nullptr) << mode;
    EXPECT_TRUE(v->find_pass(FixedName("default"))->from_shader_set()) << mode;
    viz3::SegmentBillboard s;
    viz3::MaterialVariant* w = s.set_blending(mode);
    ASSERT_NE(w, nullptr) << mode;
    EXPECT_TRUE(w->find_pass(FixedName("default"))->from_shader_set()) << mode;
  }
  // Checked a second time because the preset and blending lookups above may log complaints of
  // their own after the load.
  EXPECT_EQ(complaints(log), "");
}

// A material's shader set carries the material's name, and its programs must build.
TEST_F(CommonMaterials, MaterialShaderSetsAreCheckedWhenBuilt)
{
  // The recipe is called directly, so each case can hand it a source text without running a whole
  // content build.
  const qwpack::RecipeKind* kind = qwpack::find_recipe_kind("ShaderSet");
  ASSERT_NE(kind, nullptr);
  fs::create_directories(tmp / "c/materials");
  copy_content_shaders("c/shaders", {"vp-billboard.sl", "fp-billboard.sl"});
  // The file exists but its body is not valid shader code, so the case that uses it fails on
  // compiling and not on a missing file.
  tmp.write("c/shaders/fp-broken.sl", "fragment_out main(fragment_in i) { nonsense }\n");
  const std::string material = support::read_file(std::string(TARNIS_CONTENT_DIR) + "/materials/billboard.tc");

  struct Case {
    const char* name;
    std::string source;
    const char* error; // null: builds
  };
  std::string broken = material;
  // 15 is the length of "fp-billboard.sl", and the first occurrence is swapped. The material must
  // name that program: otherwise find gives npos and replace throws std::out_of_range.
  broken.replace(broken.find("fp-billboard.sl"), 15, "fp-broken.sl");
  // The first case is the baseline that builds. The second changes just the name and the third
  // just the fragment program, so each error has a single cause; the last has text but describes
  // no material.
  const Case cases[] = {
      {"billboard", material, nullptr},
      {"other", material, "the shader set \"other\" must be named after its material \"billboard\""},
      {"billboard", broken, "a program did not build"},
      {"billboard", "// nothing here\n", "no material description"},
  };
  for (const Case& c : cases) {
    const qwpack::RecipeInput in = recipe_input("ShaderSet", c.name, "materials/billboard.tc", c.source);
    // Declared inside the loop so that no error or payload carries over from the previous case.
    qwpack::RecipeOutput out;
    const bool ok = kind->build(in, &out);
    // Success is expected exactly when the case has no error text. For "other" the error is set,
    // so the right side is false and the build must return false as well.
    EXPECT_EQ(ok, c.error == nullptr) << c.name << ": " << out.error;
    if (c.error) EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
    else EXPECT_FALSE(out.payload.empty());
  }
}
