#include <gtest/gtest.h>

#include <cstdio>

#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "App/qw_StartupConfig.h"
#include "Core/core_Localization.h"
#include "Core/da_DataTree.h"
#include "Core/io_ArchiveFS.h"
#include "Core/io_FileSystem.h"
#include "render-dx11/rhi_ShaderSet.h"
#include "render-dx11/rhi_Texture.h"
#include "resources/rc_ResourceCache.h"
#include "scripting/script_LuaScript.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Files.h"
#include "tests/support/support_RenderDevice.h"
#include "tests/support/support_Streams.h"
#include "tests/support/support_TempDir.h"
#include "tools/qwpack/qwpack_ContentBuild.h"
#include "tests/tools/qwpack_BuiltContent.h"
#include "visual3d/v3_MaterialSet.h"

namespace fs = std::filesystem;

namespace {

// Every file of a folder (relative name -> bytes).
std::map<std::string, std::string> folder_files(const std::string& dir)
{
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = support::read_file(e.path().string());
  return out;
}

// A small content folder with one of everything the build handles.
void write_fixture(const support::TempDir& t, const std::string& root)
{
  t.write(root + "/Quillwind-app.tc",
          "config { file_system { archive { archive_file = \"Quillwind.tarc\" } packages { load = \"Pk\" } }\n"
          "  video { window { width = 1280; height = 720 } } }\n");
  t.write(root + "/data/config/tuning.tc", "qw_Param { speed = 4.5 }\n");
  t.write(root + "/data/text/GUI-EN.inf", "[Strings]\nIDI_STRINGCOUNT = 2\nA_ONE = \"one\"\nA_TWO = \"two\"\n");
  t.write(root + "/data/readme.txt", std::string(40000, 'r'));
  t.write(root + "/packages/Pk.tc",
          "rc_Resource { class_id = \"LuaScript\"; name = \"s1\"; src_file = \"Pk/s1.lua\" }\n"
          "rc_Resource { class_id = \"LuaScript\"; name = \"s2\"; src_file = \"Pk/s2.lua\"; is_streamable = yes }\n");
  t.write(root + "/packages/Pk/s1.lua", "return 6 * 7\n");
  t.write(root + "/packages/Pk/s2.lua", "local t = {} for i = 1, 3 do t[i] = i end return #t\n");
  t.write(root + "/packages/Other.tc", "rc_Resource { class_id = \"LuaScript\"; name = \"o\"; src_file = \"o.lua\" }\n");
  t.write(root + "/packages/o.lua", "return 'other'\n");
}

qwpack::BuildReport build(const std::string& content, const std::string& out, bool force = false,
                          bool* ok = nullptr)
{
  qwpack::BuildOptions o;
  o.content_dir = content;
  o.out_dir = out;
  o.force = force;
  qwpack::BuildReport r;
  bool result = qwpack::build_content(o, &r);
  if (ok) *ok = result;
  return r;
}

class ContentBuildTest : public support::TempDirTest {};

TEST_F(ContentBuildTest, TwoBuildsOfTheSameSourcesAreByteIdenticalWhereverTheyLie)
{
  write_fixture(tmp, "a");
  write_fixture(tmp, "elsewhere/b");
  bool ok1 = false, ok2 = false;
  qwpack::BuildReport r1 = build(tmp / "a", tmp / "out1", false, &ok1);
  qwpack::BuildReport r2 = build(tmp / "elsewhere/b", tmp / "out2", false, &ok2);
  ASSERT_TRUE(ok1) << (r1.errors.empty() ? "" : r1.errors[0]);
  ASSERT_TRUE(ok2);
  auto first = folder_files(tmp / "out1");
  // Start-up file, archive, manifest, two packages and for each the list of what it read and what it holds.
  EXPECT_EQ(first.size(), 9u);
  EXPECT_TRUE(first.count("Quillwind.tarc") && first.count("Pk.tp2") && first.count("Other.tp2"));
  EXPECT_TRUE(first.count(".qwpack-deps/Pk.tp2") && first.count(".qwpack-deps/Other.tp2"));
  EXPECT_TRUE(first.count("content.manifest") && first.count(".qwpack-deps/Pk.tp2.names"));
  EXPECT_EQ(first, folder_files(tmp / "out2"));
  // A forced rebuild over the first output writes the same bytes again.
  build(tmp / "a", tmp / "out1", true);
  EXPECT_EQ(first, folder_files(tmp / "out1"));
}

// A clean build here against the tree's own (made incrementally, elsewhere): the same bytes.
TEST_F(ContentBuildTest, TheCheckoutsContentBuildsCleanlyAndRepeatably)
{
  bool ok = false;
  qwpack::BuildReport r = build(TARNIS_CONTENT_DIR, tmp / "one", false, &ok);
  ASSERT_TRUE(ok) << (r.errors.empty() ? "" : r.errors[0]);
  const std::string other = qwpack_test::built_checkout_content(tmp / "two");
  ASSERT_FALSE(HasFailure());
  const std::map<std::string, std::string> one = folder_files(tmp / "one");
  EXPECT_GT(one.size(), 5u);
  for (const auto& [name, bytes] : one) {
    ASSERT_TRUE(fs::exists(other + "/" + name)) << name;
    EXPECT_TRUE(support::read_file(other + "/" + name) == bytes) << name << " differs";
  }
  // The catalogs sit at the archive's root, where the game lists them.
  ArchiveFS archive;
  archive.bind((tmp / "one/Quillwind.tarc").c_str(), nullptr, 262144);
  ASSERT_TRUE(archive.bound());
  for (const char* name : {"char-01.tc", "char-02.tc", "world-01.tc"}) {
    io::InStream* in = archive.open_read(name);
    ASSERT_NE(in, nullptr) << name;
    std::string back(in->size(), '\0');
    EXPECT_EQ(in->read(uint32_t(back.size()), back.data()), back.size());
    archive.close(in);
    EXPECT_EQ(back, support::read_file((fs::path(TARNIS_CONTENT_DIR) / "game" / name).string())) << name;
  }
}

struct BrokenSource {
  const char* file;
  const char* text;
  const char* where;    // what the message must name: the file and its line
  const char* output;   // the output that must stay as it was
};

TEST_F(ContentBuildTest, ASourceWithAnErrorStopsItsOutputAndNamesTheFileAndLine)
{
  const BrokenSource cases[] = {
      {"data/config/param.tc", "qw_Param {\n  speed = 4+5\n}\n", "data/config/param.tc(2:", "Quillwind.tarc"},
      {"data/text/GUI-EN.inf", "[Strings]\nIDI_STRINGCOUNT = 3\nA_ONE = \"one\"\nA_TWO = \"two\"\n",
       "data/text/GUI-EN.inf(2)", "Quillwind.tarc"},
      {"data/text/GUI-EN.inf", "[Strings]\nIDI_STRINGCOUNT = 2\nA_ONE = \"one\"\nA_TWO\n", "data/text/GUI-EN.inf(4)",
       "Quillwind.tarc"},
      // A translation that lacks a key of its family's other tables.
      {"data/text/GUI-DE.inf", "[Strings]\nIDI_STRINGCOUNT = 1\nA_ONE = \"eins\"\n",
       "data/text/GUI-DE.inf: error: key \"A_TWO\" is missing (GUI-EN.inf has it)", "Quillwind.tarc"},
      // ... and one that adds a key the others lack names the tables without it.
      {"data/text/GUI-DE.inf", "[Strings]\nIDI_STRINGCOUNT = 3\nA_ONE = \"eins\"\nA_TWO = \"zwei\"\nA_NEW = \"neu\"\n",
       "data/text/GUI-EN.inf: error: key \"A_NEW\" is missing (GUI-DE.inf has it)", "Quillwind.tarc"},
      {"packages/Pk/s2.lua", "local t = {}\nfor i = 1, 3 t[i] = i end\n", "packages/Pk/s2.lua:2:", "Pk.tp2"},
      {"packages/Pk.tc", "rc_Resource {\n class_id = \"LuaScript\"; name = \"s1\"\n src_file = Pk/s1.lua }\n",
       "packages/Pk.tc(3:", "Pk.tp2"},
      {"Quillwind-app.tc", "config {\n video {\n  fullscreen:b = maybe\n }\n}\n", "Quillwind-app.tc(3)",
       "Quillwind-app.tc"},
  };
  for (const BrokenSource& c : cases) {
    SCOPED_TRACE(c.where);
    support::TempDir t;
    write_fixture(t, "src");
    bool ok = false;
    build(t / "src", t / "out", false, &ok);
    ASSERT_TRUE(ok);
    auto before = folder_files(t / "out");
    t.write(std::string("src/") + c.file, c.text);
    support::set_mtime(t / (std::string("src/") + c.file), time(nullptr) + 100);

    qwpack::BuildReport r = build(t / "src", t / "out", false, &ok);
    EXPECT_FALSE(ok);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].find(t / (std::string("src/") + c.where)), 0u) << r.errors[0];
    // The output the source belongs to is the one from before, and no temporary file is left over.
    auto after = folder_files(t / "out");
    EXPECT_EQ(after, before);
  }
}

TEST_F(ContentBuildTest, AChangedSourceRebuildsOnlyWhatDependsOnIt)
{
  write_fixture(tmp, "src");
  ASSERT_TRUE(build(tmp / "src", tmp / "out").errors.empty());
  // Sources well in the past, outputs a little later: everything is current.
  time_t base = time(nullptr) - 1000;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "src"))
    support::set_mtime(e.path().string(), base);
  for (const auto& e : fs::directory_iterator(tmp / "out"))
    support::set_mtime(e.path().string(), base + 10);

  struct Step {
    const char* touch;     // a source changed (or added)
    const char* rebuilt;   // the one output written again
    bool new_name = false; // and the manifest, which lists one more file
  };
  const Step steps[] = {
      {nullptr, nullptr},
      {"packages/Pk/s1.lua", "Pk.tp2"},
      {"packages/Pk.tc", "Pk.tp2"},
      {"packages/o.lua", "Other.tp2"},
      {"data/text/GUI-EN.inf", "Quillwind.tarc"},
      {"data/new/added.txt", "Quillwind.tarc", true},
  };
  time_t now = base + 20;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.touch ? s.touch : "nothing");
    if (s.touch) {
      std::string p = tmp / (std::string("src/") + s.touch);
      if (!fs::exists(p)) tmp.write(std::string("src/") + s.touch, "new");
      support::set_mtime(p, ++now);
      support::set_mtime(fs::path(p).parent_path().string(), now);
    }
    qwpack::BuildReport r = build(tmp / "src", tmp / "out");
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    std::vector<std::string> want;
    if (s.rebuilt) want.push_back(s.rebuilt);
    if (s.new_name) want.push_back(qwpack::ManifestName);
    EXPECT_EQ(r.built, want);
    for (const auto& e : fs::directory_iterator(tmp / "out"))
      support::set_mtime(e.path().string(), ++now);
  }
}

// The files a description names (a shader set's programs, a font list's font and string files, a
// material set's material files) are inputs of the package too: touching one rebuilds what it feeds.
TEST_F(ContentBuildTest, AFileADescriptionNamesRebuildsThePackageItFeeds)
{
  write_fixture(tmp, "src");
  fs::copy(fs::path(TARNIS_CONTENT_DIR) / "shaders", tmp / "src/shaders", fs::copy_options::recursive);
  fs::copy(fs::path(TARNIS_CONTENT_DIR) / "materials", tmp / "src/materials", fs::copy_options::recursive);
  fs::create_directories(tmp / "src/fonts");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", tmp / "src/fonts/face.ttf");
  tmp.write("src/fonts/small.fonts", "font normal " + (tmp / "src/fonts/face.ttf") + " 12\nstrings chars.txt\n");
  tmp.write("src/fonts/chars.txt", "abc\n");
  tmp.write("src/packages/Sh.tc", "rc_Resource { class_id = \"ShaderSet\"; name = \"tint\"; src_file = \"../shaders/tint.shaders\" }\n");
  tmp.write("src/packages/Fn.tc", "rc_Resource { class_id = \"Font2\"; name = \"ui\"; src_file = \"../fonts/small.fonts\" }\n");
  tmp.write("src/packages/Mt.tc",
            "rc_Resource { class_id = \"MaterialSet3\"; name = \"common\"; src_file = \"../materials/common.materials\" }\n");
  qwpack::BuildReport first = build(tmp / "src", tmp / "out");
  ASSERT_TRUE(first.errors.empty()) << first.errors[0];
  time_t base = time(nullptr) - 1000;
  for (const auto& e : fs::recursive_directory_iterator(tmp / "src")) support::set_mtime(e.path().string(), base);
  for (const auto& e : fs::recursive_directory_iterator(tmp / "out")) support::set_mtime(e.path().string(), base + 10);

  struct Step {
    const char* touch;
    std::vector<std::string> rebuilt;  // sorted
  };
  const Step steps[] = {
      {nullptr, {}},
      {"shaders/tint.fs.sl", {"Quillwind.tarc", "Sh.tp2"}},  // the archive holds the programs too
      {"fonts/face.ttf", {"Fn.tp2"}},
      {"fonts/chars.txt", {"Fn.tp2"}},
      {"materials/mesh.tc", {"Mt.tp2", "Quillwind.tarc"}},
  };
  time_t now = base + 20;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.touch ? s.touch : "nothing");
    if (s.touch) support::set_mtime(tmp / (std::string("src/") + s.touch), ++now);
    qwpack::BuildReport r = build(tmp / "src", tmp / "out");
    ASSERT_TRUE(r.errors.empty()) << r.errors[0];
    std::sort(r.built.begin(), r.built.end());
    EXPECT_EQ(r.built, s.rebuilt);
    for (const auto& e : fs::recursive_directory_iterator(tmp / "out")) support::set_mtime(e.path().string(), ++now);
  }
}

// A package whose listing was removed goes with it; a package written by anything else stays.
TEST_F(ContentBuildTest, ARemovedListingRemovesItsPackage)
{
  write_fixture(tmp, "src");
  ASSERT_TRUE(build(tmp / "src", tmp / "out").errors.empty());
  tmp.write("out/Foreign.tp2", "not ours");
  fs::remove(tmp / "src/packages/Other.tc");
  qwpack::BuildReport r = build(tmp / "src", tmp / "out");
  ASSERT_TRUE(r.errors.empty()) << r.errors[0];
  EXPECT_EQ(r.removed, std::vector<std::string>{"Other.tp2"});
  EXPECT_FALSE(fs::exists(tmp / "out/Other.tp2"));
  EXPECT_FALSE(fs::exists(tmp / "out/.qwpack-deps/Other.tp2"));
  EXPECT_TRUE(fs::exists(tmp / "out/Pk.tp2"));
  EXPECT_TRUE(fs::exists(tmp / "out/Foreign.tp2"));
  // Nothing more goes the next time.
  EXPECT_TRUE(build(tmp / "src", tmp / "out").removed.empty());
}

// Files above 32 KiB are compressed like the smaller ones and read back whole through the archive.
TEST_F(ContentBuildTest, ALargeArchiveFileIsCompressed)
{
  write_fixture(tmp, "src");
  std::string big;
  for (int i = 0; big.size() < 100 * 1024; ++i) big += "line " + std::to_string(i % 97) + " of a large data file\n";
  tmp.write("src/data/big.txt", big);
  ASSERT_TRUE(build(tmp / "src", tmp / "out").errors.empty());
  EXPECT_LT(fs::file_size(tmp / "out/Quillwind.tarc"), big.size() / 2);
  ArchiveFS archive;
  archive.bind((tmp / "out/Quillwind.tarc").c_str(), nullptr, 262144);
  ASSERT_TRUE(archive.bound());
  io::InStream* in = archive.open_read("big.txt");
  ASSERT_NE(in, nullptr);
  std::string back(in->size(), '\0');
  EXPECT_EQ(in->read(uint32_t(back.size()), back.data()), back.size());
  archive.close(in);
  EXPECT_EQ(back, big);
}

// The game's first package of the checkout, loaded by the engine's cache once the render classes exist
// (as the game loads it), reads whole and gives back a script that runs.
// Developer mode reads a folder laid out as the archive: links to the sources, the music built there.
TEST_F(ContentBuildTest, TheSourceTreeLinksEverySourceUnderItsArchiveNameAndFollowsRemovals)
{
  write_fixture(tmp, "src");
  tmp.write("src/game/world-01.tc", "qw_World { name = \"w\" }\n");
  tmp.write("src/shaders/fp-a.sl", "void main() {}\n");
  tmp.write("src/data/music/loop.tone", "frequency 220\nseconds 0.25\n");
  qwpack::BuildOptions o;
  o.content_dir = tmp / "src";
  o.out_dir = tmp / "bin";
  o.source_tree = tmp / "bin/dev-data";
  qwpack::BuildReport r;
  ASSERT_TRUE(qwpack::build_content(o, &r)) << (r.errors.empty() ? "" : r.errors[0]);
  const fs::path tree = tmp / "bin/dev-data";
  for (const auto& [name, source] : std::vector<std::pair<const char*, const char*>>{
           {"config/tuning.tc", "data/config/tuning.tc"},
           {"text/GUI-EN.inf", "data/text/GUI-EN.inf"},
           {"world-01.tc", "game/world-01.tc"},
           {"shaders/fp-a.sl", "shaders/fp-a.sl"}}) {
    ASSERT_TRUE(fs::is_symlink(tree / name)) << name;
    EXPECT_EQ(fs::read_symlink(tree / name), fs::path(tmp / "src") / source) << name;
  }
  // The music is the archive's own bytes, a file of its own (the recipe is no link).
  ASSERT_FALSE(fs::is_symlink(tree / "music/loop.ogg"));
  EXPECT_FALSE(fs::exists(tree / "music/loop.tone"));
  ArchiveFS archived;
  archived.bind((tmp / "bin/Quillwind.tarc").c_str(), nullptr, 1 << 20);
  io::InStream* s = archived.open_read("music/loop.ogg");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(support::read_all(s), support::read_file(tree / "music/loop.ogg"));
  archived.close(s);

  // An edited source is read through its link without a build; a removed one leaves with the next.
  tmp.write("src/data/config/tuning.tc", "qw_Param { speed = 9 }\n");
  EXPECT_EQ(support::read_file(tree / "config/tuning.tc"), "qw_Param { speed = 9 }\n");
  fs::remove(tmp / "src/game/world-01.tc");
  fs::remove(tmp / "src/data/music/loop.tone");
  tmp.write("src/data/text/new.txt", "x\n");
  qwpack::BuildReport again;
  ASSERT_TRUE(qwpack::build_content(o, &again)) << (again.errors.empty() ? "" : again.errors[0]);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree / "world-01.tc")));
  EXPECT_FALSE(fs::exists(tree / "music/loop.ogg"));
  EXPECT_TRUE(fs::is_symlink(tree / "text/new.txt"));
  EXPECT_TRUE(fs::is_symlink(tree / "config/tuning.tc"));
}

TEST_F(ContentBuildTest, TheBuiltStartupPackageLoadsThroughTheCacheAndItsScriptRuns)
{
  const std::string out = qwpack_test::built_checkout_content(tmp / "out");
  ASSERT_FALSE(HasFailure());
  support::render_env();
  ResourceCache& cache = ResourceCache::instance();
  cache.initialize();
  LuaScript::register_class();
  rhi::Texture::register_class();
  rhi::ShaderSet::register_class();
  viz3::MaterialSet::register_class();
  cache.add_search_dir(out.c_str());
  support::CaptureLog log;
  ASSERT_TRUE(cache.load_package("QW-Base"));
  EXPECT_FALSE(log.contains(LogLevel::Warning, "ResourceCache", "")) << log.text();
  EXPECT_FALSE(log.contains(LogLevel::Error, "ResourceCache", "")) << log.text();

  auto* boot = static_cast<LuaScript*>(LuaScript::pool().get(HString("boot")));
  ASSERT_NE(boot, nullptr);
  ASSERT_GT(boot->size(), 0u);
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  ASSERT_EQ(luaL_loadbuffer(L, reinterpret_cast<const char*>(boot->data()), boot->size(), "boot"), LUA_OK);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  lua_getfield(L, -1, "greeting");
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  EXPECT_STREQ(lua_tostring(L, -1), "Quillwind is starting");
  lua_close(L);

  cache.unload_all();
  viz3::MaterialSet::unregister_class();
  cache.uninitialize();
}

class BuiltContentTest : public support::InTempDirTest {
protected:
  void TearDown() override
  {
    Localization::shutdown();
    io::init_file_systems(nullptr);
    support::InTempDirTest::TearDown();
  }
};

// The program's own start-up file names the archive relative to the program's folder: started from
// another working folder it still mounts it, and every language's strings load from it.
TEST_F(BuiltContentTest, TheStartupFileMountsTheArchiveFromAnyWorkingFolder)
{
  const std::string bin = qwpack_test::built_checkout_content(tmp / "bin");
  ASSERT_FALSE(HasFailure());
  fs::create_directories(tmp / "elsewhere");
  fs::current_path(tmp / "elsewhere");
  DataTree tree;
  ASSERT_EQ(qw::read_startup_file(bin.c_str(), qw::StartupFileList, tree), qw::StartupRead::Parsed);
  qw::StartupSettings s;
  qw::apply_startup_settings(tree, qw::ScreenSize{1920, 1080}, s);
  EXPECT_EQ(s.width, 1280u);
  EXPECT_EQ(s.height, 720u);

  support::CaptureLog log;
  qw::init_file_systems_from(tree, bin.c_str());
  EXPECT_TRUE(log.contains(LogLevel::Note, "ArchiveFS", "bound to \"" + bin + "/Quillwind.tarc\""))
      << log.text();
  for (const char* lang : {"EN", "ES", "DE", "FR", "RU", "ZHS", "JA"}) {
    std::string file = std::string("text/GUI-") + lang + ".inf";
    EXPECT_TRUE(Localization::load_string_table(lang, nullptr, file.c_str())) << file;
    // As many entries as the source file declares.
    const std::string source = support::read_file(std::string(TARNIS_CONTENT_DIR) + "/data/" + file);
    unsigned count = 0;
    ASSERT_EQ(std::sscanf(source.c_str(), "[Strings]\nIDI_STRINGCOUNT = %u", &count), 1) << file;
    EXPECT_GT(count, 2u) << file;
    EXPECT_TRUE(log.contains("loaded " + std::to_string(count) + " string(s) for locale \"" + std::string(lang) + "\""))
        << file;
  }
  Localization::set_locale("DE", nullptr);
  ASSERT_NE(Localization::get("IDS_LANGUAGE"), nullptr);
  EXPECT_EQ(std::u16string(Localization::get("IDS_LANGUAGE")), u"Deutsch");
}

// The developer variant reads every file the archive holds from the source folder the build makes.
TEST_F(BuiltContentTest, TheDeveloperVariantReadsTheSourceFolder)
{
  qwpack::BuildOptions o;
  o.content_dir = TARNIS_CONTENT_DIR;
  o.out_dir = tmp / "bin";
  o.startup_source = "Quillwind-app-dev.tc";
  o.source_tree = tmp / "bin/dev-data";
  o.startup_defines.push_back("QW_CONTENT " + o.source_tree);
  qwpack::BuildReport r;
  ASSERT_TRUE(qwpack::build_content(o, &r)) << r.errors[0];
  DataTree tree;
  ASSERT_EQ(qw::read_startup_file((tmp / "bin").c_str(), qw::StartupFileList, tree), qw::StartupRead::Parsed);
  support::CaptureLog log;
  qw::init_file_systems_from(tree, (tmp / "bin").c_str());
  EXPECT_TRUE(log.contains(LogLevel::Note, "ArchiveFS", "using source-dir \"" + o.source_tree + "\"")) << log.text();
  io::FileSystem* arc = io::get_file_system(io::FileSystem::kSlotArchive);
  // Every name of the archive, the built music and the catalogs at its root among them.
  ArchiveFS archived;
  archived.bind((tmp / "bin/Quillwind.tarc").c_str(), nullptr, 1 << 22);
  io::PathList names(&mem::tmp_mem());
  archived.list_files("*", &names);
  ASSERT_GT(names.count(), 50u);
  for (const io::PathString& name : names) EXPECT_TRUE(arc->exists(name.begin())) << name.begin();
  for (const char* name : {"text/GUI-EN.inf", "world-01.tc", "char-01.tc", "music/original-menu.ogg"})
    EXPECT_TRUE(arc->exists(name)) << name;

  // Switching back: the same output folder with the plain start-up file is rewritten at once.
  o.startup_source = qwpack::StartupName;
  o.startup_defines.clear();
  qwpack::BuildReport again;
  ASSERT_TRUE(qwpack::build_content(o, &again));
  EXPECT_EQ(again.built, std::vector<std::string>{qwpack::StartupName});
}

} // namespace
