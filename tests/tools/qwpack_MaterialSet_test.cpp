// The content build's common material set: the checkout's materials and presets, built into
// CommonMaterials and registered on the render interface's device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Core/core_Hash.h"
#include "render-dx11/rhi_ConstBuffer.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_VisualScene.h"
#include "tests/tools/qwpack_MaterialBuildTest.h"
#include "visual3d/v3_Material.h"
#include "visual3d/v3_MaterialPreset.h"
#include "visual3d/v3_MaterialSet.h"
#include "visual3d/v3_MaterialVariant.h"

namespace fs = std::filesystem;

namespace qwpack_MaterialSet_test_local {

using qwpack_material_test::complaints;

// Takes its set-up from the base fixture, whose TearDown unloads the cache only if build_and_mount
// got as far as starting it. Tests that never mount anything can therefore share it.
class MaterialSetBuild : public qwpack_material_test::MaterialBuildTest {};

// Reads one shader register back from a constant buffer's stored bytes. A register is 16 bytes, or
// four floats, so reg 2 starts at byte 32. An unknown handle, a buffer without a value or a
// negative reg gives an empty vector, so callers check the size before indexing; reg must lie
// inside the buffer.
std::vector<float> material_set_register(rhi::Handle cb, int32_t reg)
{
  const rhi::ConstBuffer* b = rhi::find_const_buffer(cb);
  if (!b || !b->_value || reg < 0) return {};
  const float* f = reinterpret_cast<const float*>(b->_value + uint32_t(reg) * 16);
  return std::vector<float>(f, f + 4);
}

} // namespace qwpack_MaterialSet_test_local
using namespace qwpack_MaterialSet_test_local;

TEST_F(MaterialSetBuild, TheCommonPresetsLoadAndResolve)
{
  support::render_env();
  // A fatal assertion inside build_and_mount leaves only that function, so this wrapper is what
  // stops the test as well.
  ASSERT_NO_FATAL_FAILURE(build_and_mount());
  // The programs are read from the working folder, as the game reads them from its data.
  support::install_content_shaders(tmp.path());

  ResourceCache& cache = ResourceCache::instance();
  // The package carries each material's shader set beside the material set.
  rhi::ShaderSet::register_class();
  // Capturing starts after the content build and just before the load, so the check below sees
  // messages from loading and registering the package only.
  support::CaptureLog log;
  ASSERT_TRUE(cache.load_package("CommonMaterials"));
  // Registered on request, not when streamed in.
  EXPECT_EQ(viz3::Material::find(calc_hash("mesh_tex")), nullptr);
  // This call makes the materials findable: the same lookup of "mesh_tex" gives null before it and
  // a material after it.
  EXPECT_EQ(viz3::Material::load_from_package("CommonMaterials"), 0);
  EXPECT_EQ(complaints(log), "");
  ASSERT_NE(viz3::Material::find(calc_hash("mesh")), nullptr);
  ASSERT_NE(viz3::Material::find(calc_hash("mesh_tex")), nullptr);

  viz3::MaterialPreset* ember = viz3::Material::find_preset(FixedName("mesh"), FixedName("ember"));
  viz3::MaterialPreset* white = viz3::Material::find_preset(FixedName("mesh"), FixedName("white"));
  viz3::MaterialPreset* glass = viz3::Material::find_preset(FixedName("mesh"), FixedName("glass"));
  viz3::MaterialPreset* lit = viz3::Material::find_preset(FixedName("mesh"), FixedName("lit"));
  // All four pointers are dereferenced below, so a missing preset must end the test here.
  ASSERT_TRUE(ember && white && glass && lit);
  EXPECT_TRUE(ember->is_resolved());
  // The skinned material's presets resolve through its program with the bone palette.
  for (const char* uid : {"white", "lit"}) {
    viz3::MaterialPreset* skinned = viz3::Material::find_preset(FixedName("skinned"), FixedName(uid));
    ASSERT_NE(skinned, nullptr) << uid;
    EXPECT_TRUE(skinned->is_resolved()) << uid;
    EXPECT_NE(skinned->variant(), nullptr) << uid;
  }
  // Compares addresses: ember must point to the very white preset the lookup returned, not to an
  // equal one.
  EXPECT_EQ(ember->base(), white);
  const auto& prop = ember->pass(0)->properties[0];
  EXPECT_EQ(prop.length, 4u);
  // The property says where its value was written, as a buffer and a register. Reading it there
  // tests what the program would receive rather than what the description says.
  std::vector<float> v = material_set_register(prop.buffer, prop.reg);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_FLOAT_EQ(v[0], 1.0f);
  EXPECT_FLOAT_EQ(v[1], 0.4f);
  EXPECT_FLOAT_EQ(v[2], 0.1f);
  // Blending is asked per pass name. Glass and ember are checked as a pair so that an answer that
  // is the same for every preset fails.
  EXPECT_TRUE(glass->is_blended(FixedName("default")));
  EXPECT_FALSE(ember->is_blended(FixedName("default")));
  // A blended surface that wrote depth would hide things drawn behind it later, so the flag must
  // be clear.
  EXPECT_EQ(glass->options() & viz3::MaterialPreset::optDepthWrite, 0);
  // The signature holds hashes, so the expected name is hashed too before comparing.
  EXPECT_EQ(lit->variant()->signature()[0], calc_hash("PERVERTEX"));
}

// Calls the recipe directly, without mounting content or loading a package, so the error comes
// from the build step itself.
TEST_F(MaterialSetBuild, APresetNamingAPropertyNoProgramHasStopsTheBuild)
{
  const qwpack::RecipeKind* kind = qwpack::find_recipe_kind("MaterialSet3");
  ASSERT_NE(kind, nullptr);
  fs::create_directories(tmp / "c/materials");
  // The description's program paths start at the content root, here "c", not at the folder of
  // m.tc. Real sources are copied there so that the build gets as far as checking properties.
  copy_content_shaders("c/shaders", {"vp-mesh.sl", "fp-mesh.sl"});
  tmp.write("c/materials/m.tc", "material { uid = \"m\" pass { uid = \"default\" vprog_src = \"shaders/vp-mesh.sl\" "
                                "fprog_src = \"shaders/fp-mesh.sl\" } }\n"
                                "preset { uid = \"p\" material_uid = \"m\" property { uid = \"Glow\" value = \"1\" } }\n");
  // The source text is a list of description files, here just m.tc. It is passed in memory;
  // s.materials itself is never written to disk.
  const qwpack::RecipeInput in = recipe_input("MaterialSet3", "s", "materials/s.materials", "m.tc\n");
  qwpack::RecipeOutput out;
  EXPECT_FALSE(kind->build(in, &out));
  // Searches for a part of the message, so text may stand before the file name, but file, preset,
  // material and property must all be named.
  EXPECT_NE(out.error.find("m.tc: error: preset \"p\": no program of material \"m\" has the property \"Glow\""),
            std::string::npos)
      << out.error;
}
