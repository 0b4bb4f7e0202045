#pragma once
// What the content build's material tests share: the checkout's content built into a folder the cache
// searches, program sources copied next to a material description, and the complaints a load logged.
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_TempDir.h"
#include "tools/qwpack/qwpack_ContentBuild.h"
#include "tests/tools/qwpack_BuiltContent.h"
#include "tools/qwpack/qwpack_Recipes.h"
#include "visual3d/v3_MaterialSet.h"

namespace qwpack_material_test {

// The warnings and errors captured, but for the one the game's own indirection table answers: the mesh
// materials' "Shade" is set through the indirection "shading", which the game registers from its data.
inline std::string complaints(const support::CaptureLog& log)
{
  std::string out;
  for (const auto& l : log.lines())
    if ((l.level == LogLevel::Warning || l.level == LogLevel::Error) &&
        l.text.find("unknown indirection \"shading\"") == std::string::npos)
      out += l.channel + ": " + l.text + "\n";
  return out;
}

class MaterialBuildTest : public support::InTempDirTest {
protected:
  // The checkout's built content, and the cache up with material sets, searching there.
  void build_and_mount()
  {
    built = qwpack_test::built_checkout_content(tmp / "out");
    ASSERT_FALSE(::testing::Test::HasFailure());
    ResourceCache::instance().initialize();
    viz3::MaterialSet::register_class();
    _mounted = true;
    ResourceCache::instance().add_search_dir(built.c_str());
  }
  // Where build_and_mount found the built content.
  std::string built;

  void TearDown() override
  {
    if (_mounted) {
      ResourceCache& cache = ResourceCache::instance();
      cache.unload_all();
      viz3::MaterialSet::unregister_class();
      cache.uninitialize();
    }
    support::InTempDirTest::TearDown();
  }
  // The content's program sources copied under the folder ("c/shaders").
  void copy_content_shaders(const std::string& to, std::initializer_list<const char*> files)
  {
    const std::string shaders = std::string(TARNIS_CONTENT_DIR) + "/shaders/";
    for (const char* f : files) tmp.write(to + "/" + f, support::read_file(shaders + f));
  }
  // The recipe's input for a source at "c/<source_name>".
  qwpack::RecipeInput recipe_input(const char* class_name, const std::string& name, const std::string& source_name,
                                   std::string source)
  {
    qwpack::RecipeInput in;
    in.class_name = class_name;
    in.name = name;
    in.source_name = source_name;
    in.source_path = tmp / ("c/" + source_name);
    in.source = std::move(source);
    return in;
  }

private:
  bool _mounted = false;
};

} // namespace qwpack_material_test
