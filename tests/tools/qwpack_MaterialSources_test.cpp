// The content build puts the material descriptions and the programs they name into the archive, under
// the paths the descriptions use, so the program reads them through its file systems.
#include <gtest/gtest.h>

#include <string>

#include "App/qw_StartupConfig.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_FileSystem.h"
#include "Core/io_Stream.h"
#include "tests/support/support_TempDir.h"
#include "tools/qwpack/qwpack_ContentBuild.h"
#include "tests/tools/qwpack_BuiltContent.h"
#include "visual3d/v3_MaterialDesc.h"

namespace qwpack_MaterialSources_test_local {

// Reads a whole file through the given file system. A file that cannot be opened and an empty one
// both give an empty string, which the caller treats as the same failure.
std::string material_archive_file(io::FileSystem* fs, const char* path)
{
  io::InStream* in = fs->open_read(path);
  if (!in) return {};
  std::string bytes(in->size(), '\0');
  in->read(uint32_t(bytes.size()), bytes.data());
  // The stream goes back to the file system that opened it, once the bytes have been copied out.
  fs->close(in);
  return bytes;
}

class MaterialSourcesTest : public support::InTempDirTest {
protected:
  // The file systems are global state that would carry over into later tests. Resetting them here
  // works even when an ASSERT ends the test early, and it happens before the base fixture's own
  // teardown.
  void TearDown() override
  {
    io::init_file_systems(nullptr);
    support::InTempDirTest::TearDown();
  }
};

} // namespace qwpack_MaterialSources_test_local
using namespace qwpack_MaterialSources_test_local;

TEST_F(MaterialSourcesTest, MaterialsAndTheirProgramsAreInTheArchive)
{
  const std::string bin = qwpack_test::built_checkout_content(tmp / "bin");
  // The helper returns a string, so its failures cannot stop this test by themselves and have to
  // be asked for.
  ASSERT_FALSE(HasFailure());
  DataTree startup;
  ASSERT_EQ(qw::read_startup_file(bin.c_str(), qw::StartupFileList, startup), qw::StartupRead::Parsed);
  // The parsed startup file decides which file systems exist, so it must be read before the
  // archive slot is asked for.
  qw::init_file_systems_from(startup, bin.c_str());
  io::FileSystem* arc = io::get_file_system(io::FileSystem::kSlotArchive);
  ASSERT_NE(arc, nullptr);

  for (const char* uid : {"mesh", "mesh_tex"}) {
    const std::string path = std::string("materials/") + uid + ".tc";
    const std::string text = material_archive_file(arc, path.c_str());
    ASSERT_FALSE(text.empty()) << path;
    DataTree tree;
    DataParser parser;
    ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, path.c_str()));
    v3_Material m;
    ASSERT_TRUE(v3_Material::da_desc().load(tree.root_node()->find_child("material"), &m));
    EXPECT_STREQ(m.uid.c_str(), uid);
    // The exact count is asserted first because passes 1 and 2 are indexed next; the pins below
    // follow the same pattern.
    ASSERT_EQ(m.pass.count(), 4u);
    EXPECT_STREQ(m.pass[1].uid.c_str(), "shadow");
    EXPECT_STREQ(m.pass[2].uid.c_str(), "gbuffer");
    ASSERT_EQ(m.pin.count(), 2u);
    EXPECT_STREQ(m.pin[0].uid.c_str(), "LIGHTING");
    EXPECT_STREQ(m.pin[1].value[1].define.c_str(), "BLEND_ALPHA");
    // Both programs of all four passes are looked up by the path exactly as the description spells
    // it, so a file archived under another path fails.
    for (const v3_MaterialPass& p : m.pass) {
      EXPECT_TRUE(arc->exists(p.vprog_src.c_str())) << p.vprog_src.c_str();
      EXPECT_TRUE(arc->exists(p.fprog_src.c_str())) << p.fprog_src.c_str();
    }
  }
  EXPECT_TRUE(arc->exists("text/GUI-EN.inf")); // the data files keep their paths
}
