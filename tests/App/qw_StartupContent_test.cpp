/*
 * Checks how start-up turns the file_system part of a configuration into mounted archives and
 * loaded packages. The fixture builds a temporary tree with a bin folder standing for the
 * program's folder and makes a different folder current, so a relative path resolved against the
 * wrong one finds no data. Each test writes its archive or packages, parses a configuration that
 * names them, passes the bin folder to the start-up function and reads the outcome from the log
 * and the resource cache.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "App/qw_StartupConfig.h"
#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_FileSystem.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PackageWriter.h"
#include "tests/support/support_TempDir.h"
#include "tools/pack/pack_ArchiveWriter.h"

namespace {

// Fills the caller's tree instead of returning one, because ASSERT needs a void function. A
// failure ends only this helper, and the calling test runs on.
void parse(const std::string& text, DataTree& tree)
{
  DataParser parser;
  ASSERT_TRUE(parser.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "t"))
      << parser.last_error();
}

// The program's folder holds its data; the tests run from a working folder elsewhere.
class StartupContentTest : public support::InTempDirTest {
protected:
  // The .keep files exist only to create their folders, and cwd must exist before it can be made
  // current.
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    tmp.write("cwd/.keep", "");
    tmp.write("bin/paks/.keep", "");
    ASSERT_EQ(chdir((tmp / "cwd").c_str()), 0);
  }
  // The file systems are set up anew before the base class tears down the temporary folder they
  // were bound to.
  void TearDown() override
  {
    io::init_file_systems(nullptr);
    support::InTempDirTest::TearDown();
  }
};

TEST_F(StartupContentTest, ArchivePathsAreTakenFromTheProgramsFolder)
{
  pack::ArchiveWriter arc;
  arc.add("config/a.tc", "a = 1");
  ASSERT_TRUE(arc.save(tmp / "bin/data.tarc"));
  tmp.write("bin/src/config/b.tc", "b = 2");

  struct Case {
    const char* archive;
    const char* bound;  // the note the archive file system logs
  } cases[] = {
      {"archive { archive_file = \"data.tarc\" }", "bound to \"BIN/data.tarc\""},
      {"archive { archive_file = \"BIN/data.tarc\" }", "bound to \"BIN/data.tarc\""},
      // An existing source folder takes the archive's place, relative to the program's folder too.
      {"archive { archive_file = \"data.tarc\"; source_dir = \"src\" }", "using source-dir \"BIN/src\""},
  };
  for (const Case& c : cases) {
    // BIN stands for the real bin folder, whose path is known only at run time; both the
    // configuration and the expected note go through this replacement.
    auto with_bin = [&](std::string s) {
      for (size_t at; (at = s.find("BIN")) != std::string::npos;) s.replace(at, 3, tmp / "bin");
      return s;
    };
    SCOPED_TRACE(c.archive);
    DataTree tree;
    parse("config { file_system { " + with_bin(c.archive) + " } }", tree);
    // Opened anew for each case, so a note from an earlier binding can't satisfy the check for
    // this one.
    support::CaptureLog log;
    qw::init_file_systems_from(tree, (tmp / "bin").c_str());
    EXPECT_TRUE(log.contains(LogLevel::Note, "ArchiveFS", with_bin(c.bound))) << log.text();
    EXPECT_FALSE(log.contains(LogLevel::Warning, "ArchiveFS", "")) << log.text();
  }
}

TEST_F(StartupContentTest, NamedPackagesLoadFromTheSearchFolderBesideTheProgram)
{
  ResourceCache& cache = ResourceCache::instance();
  ResourcePool<support::TestText> pool("TestText");
  cache.initialize();
  // The class is registered before the packages load, so that their TestText entries have a pool
  // to go into.
  cache.register_class(&pool);
  for (const char* name : {"One", "Two"}) {
    support::PackageWriter w;
    w.add("TestText", std::string("in-") + name, name, support::TestText::Version);
    ASSERT_TRUE(w.save(tmp / (std::string("bin/paks/") + name + ".tp2")));
  }
  DataTree tree;
  // The list mixes both separators and has spaces around One, which must be trimmed. Missing has
  // no file: it is logged as an error, Two after it still loads, and the count is 2.
  parse("config { file_system { packages { search_dir = \"paks\"; load = \" One , Missing;Two\" } } }", tree);
  support::CaptureLog log;
  EXPECT_EQ(qw::load_startup_packages(tree, (tmp / "bin").c_str()), 2u);
  EXPECT_TRUE(cache.is_package_loaded("One"));
  EXPECT_TRUE(cache.is_package_loaded("Two"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ResourceCache", "can't find package \"Missing\"")) << log.text();
  EXPECT_NE(pool.get(HString("in-Two")), nullptr);

  // Without the node nothing is searched or loaded.
  DataTree empty;
  parse("config { }", empty);
  EXPECT_EQ(qw::load_startup_packages(empty, (tmp / "bin").c_str()), 0u);
  // The pool is a local of this test while the cache is a shared instance, so the cache must let
  // go of the resources before the pool is destroyed.
  cache.unload_all();
  cache.uninitialize();
}

} // namespace
