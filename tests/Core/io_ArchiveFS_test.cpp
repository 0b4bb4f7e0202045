/*
 * Exercises ArchiveFS in its three states: bound to an archive, redirected to a source folder, and
 * falling back to the plain disk. Tests build archives with ArchiveWriter in a temporary folder,
 * bind them, and read entries through streams that go back to the file system that opened them.
 * Later tests go through the process-wide file system slots, including a parser whose includes
 * come from the archive. The current folder and those slots are shared by the whole process, so
 * tests that depend on them set them up first.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "Core/da_DataParser.h"
#include "Core/da_DataTree.h"
#include "Core/io_ArchiveFS.h"
#include "tests/support/support_ArchiveWriter.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_Streams.h"
#include "tests/support/support_TempDir.h"

namespace {

using support::read_all;

class ArchiveTest : public support::TempDirTest {
protected:
  // Returns the path for bind. The check is EXPECT because a fatal gtest assertion can't be used
  // in a function that returns a value.
  std::string save(const support::ArchiveWriter& w, const char* name = "data.tarc")
  {
    std::string path = tmp / name;
    EXPECT_TRUE(w.save(path));
    return path;
  }
  // The file name is fixed, so a caller has to be done with one raw archive before asking for the
  // next.
  std::string save_bytes(const std::vector<uint8_t>& b)
  {
    return tmp.write("raw.tarc", std::string(b.begin(), b.end()));
  }
};

TEST_F(ArchiveTest, NamesMatchLikePathsAndTheFirstDuplicateWins)
{
  support::ArchiveWriter w;
  w.add("config/param.tc", "first");
  w.add("config/param.tc", "second");
  w.add("config/other.tc", "x");
  w.add("readme", "y");
  support::CaptureLog log;
  ArchiveFS fs;
  fs.bind(save(w).c_str(), nullptr, 65536);
  ASSERT_TRUE(fs.bound());
  EXPECT_TRUE(log.contains(LogLevel::Note, "ArchiveFS", "bound to \""));

  EXPECT_TRUE(fs.exists("config/param.tc"));
  // Lookup ignores letter case, takes a backslash for a slash and drops a trailing slash.
  EXPECT_TRUE(fs.exists("CONFIG\\param.tc"));
  EXPECT_TRUE(fs.exists("config/param.tc/"));
  // Only entries count as existing; a folder that is merely the prefix of entry names does not.
  EXPECT_FALSE(fs.exists("config"));

  io::InStream* s = fs.open_read("Config/Param.tc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_all(s), "first");
  fs.close(s);

  io::PathList list(&mem::tmp_mem());
  EXPECT_TRUE(fs.list_files("config/*.tc", &list));
  // Listing keeps duplicates although opening picks the first: indexes 0 and 1 are both
  // config/param.tc, index 2 is config/other.tc, and readme doesn't match.
  ASSERT_EQ(list.count(), 3u);
  EXPECT_STREQ(list[0].begin(), "config/param.tc");
  EXPECT_STREQ(list[2].begin(), "config/other.tc");
  // No match is still a success, and the three names from the previous call are gone from the
  // list.
  EXPECT_TRUE(fs.list_files("*.none", &list));
  EXPECT_EQ(list.count(), 0u);

  EXPECT_EQ(fs.open_read("nope"), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ArchiveFS", "archive has no file named \"nope\"\n"));
  EXPECT_FALSE(fs.dir_exists("config"));
  EXPECT_EQ(fs.open_write("config/param.tc"), nullptr);
  io::PathString cwd(&mem::tmp_mem());
  EXPECT_STREQ(fs.get_current_dir(&cwd)->begin(), "/");
}

TEST_F(ArchiveTest, StoredEntriesAreViewsAndCompressedOnesUseTheBuffer)
{
  std::string text(3000, 'a');
  // Changes every seventh letter, for example index 7 becomes 'h', so misplaced output would show
  // while the runs of 'a' between still compress.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
  support::ArchiveWriter w;
  w.add("stored", "plain bytes");
  // The third argument picks the packing: 1 for the first compressed entry, 4 for the second, and
  // none for the stored one above.
  w.add("lzf", text, 1);
  w.add("lz4", text, 4);
  ArchiveFS fs;
  fs.bind(save(w).c_str(), nullptr, 8192);
  ASSERT_TRUE(fs.bound());

  io::InStream* a = fs.open_read("stored");
  io::InStream* b = fs.open_read("stored");
  ASSERT_TRUE(a && b);
  // Two opens give two stream objects, so each keeps its own read position over the shared bytes.
  EXPECT_NE(a, b);
  EXPECT_EQ(a->data_at(1), b->data_at(1));  // both read the archive's own memory
  EXPECT_EQ(read_all(a), "plain bytes");
  EXPECT_EQ(read_all(b), "plain bytes");
  fs.close(a);
  fs.close(b);

  for (const char* name : {"lzf", "lz4"}) {
    io::InStream* s = fs.open_read(name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(read_all(s), text) << name;
    fs.close(s);
  }
  // Closing gives the space back: two 3000-byte entries fit the 8 KiB buffer over and over.
  for (int i = 0; i < 10; ++i) {
    // With both open, 6000 of the 8192 bytes are in use. A third 3000-byte entry wouldn't fit, so
    // the second round already fails if closing releases nothing.
    io::InStream* s1 = fs.open_read("lzf");
    io::InStream* s2 = fs.open_read("lz4");
    ASSERT_TRUE(s1 && s2);
    fs.close(s1);
    fs.close(s2);
  }
  fs.shutdown();
  EXPECT_FALSE(fs.bound());
}

TEST_F(ArchiveTest, EntryLargerThanTheBufferFailsWithGroupedSize)
{
  support::ArchiveWriter w;
  // A single repeated letter packs into very little, so it is the unpacked size, 70000 against a
  // 65536-byte buffer, that makes the open fail.
  w.add("big", std::string(70000, 'z'), 4);
  support::CaptureLog log;
  ArchiveFS fs;
  fs.bind(save(w).c_str(), nullptr, 65536);
  ASSERT_TRUE(fs.bound());
  EXPECT_EQ(fs.open_read("big"), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ArchiveFS", "failed to alloc 70'000 bytes for decompressed data\n"));
}

TEST_F(ArchiveTest, CorruptCompressedDataFailsToOpen)
{
  support::ArchiveWriter w;
  // The final true stores this text as it is while still marking the entry as packed with 4, so
  // the failure comes when it is opened and not when the archive is bound.
  w.add("junk", "this is not an lz4 block", 4, true);
  support::CaptureLog log;
  ArchiveFS fs;
  fs.bind(save(w).c_str(), nullptr, 65536);
  ASSERT_TRUE(fs.bound());
  EXPECT_EQ(fs.open_read("junk"), nullptr);
  EXPECT_TRUE(log.contains("failed to decompress data\n"));
}

TEST_F(ArchiveTest, MalformedArchivesAreRefusedAndRequestsGoToTheDisk)
{
  support::ArchiveWriter good;
  good.add("a.tc", "archived");
  std::vector<uint8_t> bytes = good.bytes();

  std::vector<uint8_t> bad_sig = bytes;
  bad_sig[0] = 'X';
  // Dropping the last three bytes leaves the tables intact but the archive shorter than they say.
  std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 3);
  support::ArchiveWriter outside;
  outside.add("a.tc", "archived");
  // Claims 100 bytes, while the only real content is the 8 bytes of "archived".
  outside.add_raw_entry(0, 4, 100, 100, 0);
  support::ArchiveWriter huge_count;
  huge_count.add("a.tc", "archived");
  // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, so an end computed that way would look as if it
  // lay inside the file.
  for (int i = 0; i < 3; ++i) huge_count.add_raw_entry(0, 0xFFFFFFF0u, 0x20, 0x20, 1);
  std::vector<uint8_t> many = huge_count.bytes();

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"signature", bad_sig, "invalid signature\n"},
      {"truncated data", truncated, "malformed"},
      {"entry past the data", outside.bytes(), "malformed"},
      {"offsets that wrap", many, "malformed"},
      {"empty file", {}, "invalid signature\n"},
  };
  // Same name as the archived entry but different text, so the bytes read tell which source
  // answered.
  std::string disk_copy = tmp.write("a.tc", "on disk");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // The request below is the relative name "a.tc", which the disk resolves against the working
  // folder.
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  for (const Case& c : cases) {
    support::CaptureLog log;
    ArchiveFS fs;
    fs.bind(save_bytes(c.bytes).c_str(), nullptr, 65536);
    EXPECT_FALSE(fs.bound()) << c.what;
    EXPECT_TRUE(log.contains(LogLevel::Error, "ArchiveFS", c.message)) << c.what << "\n" << log.text();
    io::InStream* s = fs.open_read("a.tc");
    ASSERT_NE(s, nullptr) << c.what;
    EXPECT_EQ(read_all(s), "on disk");
    fs.close(s);
  }
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(ArchiveTest, SourceFolderTakesThePlaceOfTheArchive)
{
  support::ArchiveWriter w;
  w.add("a.tc", "archived");
  std::string archive = save(w);
  tmp.write("src/a.tc", "source");
  std::string outside = tmp.write("secret", "outside");

  support::CaptureLog log;
  ArchiveFS fs;
  std::string src = tmp / "src";
  // Both the archive and the folder exist here; the folder wins and the archive isn't bound at
  // all.
  fs.bind(archive.c_str(), src.c_str(), 65536);
  EXPECT_FALSE(fs.bound());
  EXPECT_TRUE(log.contains(LogLevel::Note, "ArchiveFS", "using source-dir \"" + src + "\",  buffer-size = 65'536\n"));
  io::InStream* s = fs.open_read("a.tc");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(read_all(s), "source");
  fs.close(s);
  EXPECT_TRUE(fs.exists("a.tc"));
  // Absolute paths go to the disk unchanged; relative ones never climb out of the source folder.
  s = fs.open_read(outside.c_str());
  ASSERT_NE(s, nullptr);
  fs.close(s);
  // The file does exist one level above src, so a null result means the path was refused, not that
  // nothing was found. The next path reduces to the same place, since "sub/.." cancels out.
  EXPECT_EQ(fs.open_read("../secret"), nullptr);
  EXPECT_FALSE(fs.exists("sub/../../secret"));
  io::PathList list(&mem::tmp_mem());
  EXPECT_TRUE(fs.list_files("*.tc", &list));
  EXPECT_EQ(list.count(), 1u);
}

TEST_F(ArchiveTest, MissingArchiveAndMissingSourceReadTheDiskAsIs)
{
  support::CaptureLog log;
  ArchiveFS fs;
  std::string archive = tmp / "none.tarc";
  fs.bind(archive.c_str(), (tmp / "nosrc").c_str(), 65536);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ArchiveFS", "archive \"" + archive + "\" not found\n"));
  // A source folder that doesn't exist is forgotten, so it isn't put in front of later paths.
  EXPECT_STREQ(fs.source_dir(), "");
  std::string file = tmp.write("plain.tc", "p");
  io::InStream* s = fs.open_read(file.c_str());
  ASSERT_NE(s, nullptr);
  fs.close(s);
}

TEST_F(ArchiveTest, FileTimeOfABoundArchiveIsTheArchiveFilesTime)
{
  support::ArchiveWriter w;
  w.add("a.tc", "x");
  std::string path = save(w);
  ArchiveFS fs;
  fs.bind(path.c_str(), nullptr, 1024);
  ASSERT_TRUE(fs.bound());
  DateTime t = io::get_file_system(0)->get_file_time(path.c_str(), io::FileTime::LastWrite);
  // Without this, two failed lookups returning the default time would compare equal below and
  // prove nothing.
  EXPECT_NE(t, DateTime());
  // The name isn't looked up in the archive: even an absent one gets the archive file's time.
  EXPECT_EQ(fs.get_file_time("not/in/archive", io::FileTime::LastWrite), t);
}

// An archive-only installation: a file read out of the archive finds its includes there (by their path
// in the archive, and an include's own includes beside it), not in the working folder, when its parser
// uses the archive.
TEST_F(ArchiveTest, AnArchivedFilesIncludesComeFromTheArchive)
{
  support::ArchiveWriter w;
  // The value of x travels through two levels: main.tc includes beside.tc, which includes more.tc
  // from its own folder, where W is defined as 3. So x = 3 proves that the nested include was
  // found and its macro carried back.
  w.add("config/main.tc", "#include \"config/beside.tc\"\n#include \"common/shared.tc\"\ntop { x = $(W) }\n");
  w.add("config/beside.tc", "#include \"more.tc\"\nbeside = 1\n");
  w.add("config/more.tc", "#define W 3\n");
  w.add("common/shared.tc", "shared = 2\n");
  io::ArchiveSettings settings;
  const std::string archive = save(w);
  // Points into the string above, which must therefore outlive the setup call that reads the
  // settings.
  settings.archive_file = archive.c_str();
  // The working folder holds a file of one of those names: it must not be taken instead.
  tmp.write("work/config/beside.tc", "#define W 9\nbeside = 9\n");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((tmp / "work").c_str()), 0);
  io::init_file_systems_with(&settings);
  // A destructor does the clean-up because a failed ASSERT returns from the middle of the test. It
  // drops the archive and leaves the temporary folder before the fixture goes away.
  struct Restore {
    const char* dir;
    ~Restore()
    {
      io::init_file_systems_with(nullptr);
      EXPECT_EQ(chdir(dir), 0);
    }
  } restore{saved};
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotArchive);
  ASSERT_TRUE(static_cast<ArchiveFS*>(fs)->bound());

  for (bool use_archive : {true, false}) {
    support::CaptureLog log;
    io::InStream* in = fs->open_read("config/main.tc");
    ASSERT_NE(in, nullptr);
    DataParser parser;
    // Affects only where includes are looked up; main.tc itself is read from the archive in both
    // rounds.
    parser.set_use_archive(use_archive);
    DataTree tree;
    const bool ok = parser.parse(*in, tree);
    // Closed before the results are examined, so no early exit below leaves the stream open.
    fs->close(in);
    if (!use_archive) {
      // Off, includes are the disk's: the working folder has no "common/shared.tc".
      EXPECT_FALSE(ok);
      EXPECT_TRUE(log.contains("can`t find include file common/shared.tc")) << log.text();
      continue;
    }
    ASSERT_TRUE(ok) << parser.last_error() << log.text();
    const DataNode* root = tree.root_node();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->find_attribute("beside"), nullptr);
    EXPECT_EQ(root->find_attribute("beside")->get_number(), 1.0f);
    ASSERT_NE(root->find_attribute("shared"), nullptr);
    EXPECT_EQ(root->find_attribute("shared")->get_number(), 2.0f);
    const DataNode* top = root->find_child("top");
    ASSERT_NE(top, nullptr);
    ASSERT_NE(top->find_attribute("x"), nullptr);
    EXPECT_EQ(top->find_attribute("x")->get_number(), 3.0f);
  }
}

TEST(FileSystemSetup, ArchiveSlotWorksWithoutSettings)
{
  io::init_file_systems(nullptr);
  io::FileSystem* arc = io::get_file_system(io::FileSystem::kSlotArchive);
  EXPECT_NE(arc, io::get_file_system(io::FileSystem::kSlotDisk));
  // Slots 0 and 1 share one file system, while the archive slot has its own even with nothing
  // bound.
  EXPECT_EQ(io::get_file_system(1), io::get_file_system(0));
  support::TempDir tmp;
  std::string file = tmp.write("config/param.tc", "k = 1");
  io::InStream* s = arc->open_read(file.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->size(), 5u);
  arc->close(s);
}

} // namespace

namespace {

// The "/config/file_system" node as the start-up reads it.
const DataNode* file_system_node(DataTree& tree, const std::string& text)
{
  DataParser p;
  EXPECT_TRUE(p.parse_memory(text.data(), uint32_t(text.size()), tree, DataParser::FormatText, "fs")) << p.last_error();
  // The node points into the caller's tree, which has to outlive it. Null means there is no root
  // or no such child, so callers assert on it.
  return tree.root_node() ? tree.root_node()->find_child("file_system") : nullptr;
}

TEST(FileSystemSetup, ArchiveNodeSettingsReachTheArchive)
{
  support::TempDir tmp;
  support::ArchiveWriter w;
  w.add("config/param.tc", "k = 1");
  ASSERT_TRUE(w.save(tmp / "data.tarc"));
  {
    DataTree tree;
    const DataNode* node =
        file_system_node(tree, "file_system { archive { archive_file = \"" + tmp / "data.tarc" + "\" } }");
    ASSERT_NE(node, nullptr);
    io::init_file_systems(node);
    auto* arc = static_cast<ArchiveFS*>(io::get_file_system(io::FileSystem::kSlotArchive));
    EXPECT_TRUE(arc->bound());
    EXPECT_TRUE(arc->exists("config/param.tc"));
  }
  // The buffer size is truncated to a whole number of bytes.
  tmp.write("src/x", "");
  DataTree tree;
  const DataNode* node = file_system_node(
      tree, "file_system { archive { source_dir = \"" + tmp / "src" + "\" ; buffer_size = 100000.7 } }");
  ASSERT_NE(node, nullptr);
  // Created after the first setup, so only the second one's messages are searched.
  support::CaptureLog log;
  io::init_file_systems(node);
  EXPECT_TRUE(log.contains("buffer-size = 100'000\n")) << log.text();
}

TEST(FileSystemSetup, WrongAttributeTypesAreIgnored)
{
  DataTree tree;
  const DataNode* node = file_system_node(tree, "file_system { archive { archive_file = 5 ; source_dir:b = yes } }");
  ASSERT_NE(node, nullptr);
  // The slots are process-wide, so this also has to clear an archive or source folder set by an
  // earlier test.
  io::init_file_systems(node);
  auto* arc = static_cast<ArchiveFS*>(io::get_file_system(io::FileSystem::kSlotArchive));
  // A number and a yes/no value stand where text is expected, so both settings count as absent.
  EXPECT_FALSE(arc->bound());
  EXPECT_STREQ(arc->source_dir(), "");
}

} // namespace
