/*
 * Runs FileSystemHDD against real files: listing, creating, removing, copying and moving, file
 * times, the working folder and open streams. Relative paths work because the fixture makes the
 * temporary folder the working folder, and the results are checked through tmp and cwd()
 * independently of the class under test. Two further checks cover paths that climb above their
 * root and the table that hands out file systems by number.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/core_DateTime.h"
#include "Core/io_FileSystemHDD.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_TempDir.h"

namespace {

// Listings come back in no promised order, so they are copied to strings and sorted before being
// compared.
std::vector<std::string> sorted(const io::PathList& list)
{
  std::vector<std::string> out;
  for (const io::PathString& s : list) out.push_back(s.begin());
  std::sort(out.begin(), out.end());
  return out;
}

class HddTest : public support::InTempDirTest {
protected:
  // GoogleTest builds a new fixture object for each test, so no open streams carry over from one
  // test to the next.
  FileSystemHDD fs;
};

TEST_F(HddTest, ListingFormsItsPathsFromTheWildcardFolder)
{
  tmp.write("a.tc", "1");
  tmp.write("b.txt", "2");
  tmp.write("data/c.tc", "3");
  tmp.write("data/d.tc", "4");
  tmp.write("data/sub/e.tc", "5");
  tmp.write("noext", "6");

  io::PathList list(&mem::tmp_mem());
  ASSERT_TRUE(fs.list_files("*.tc", &list));
  // A wildcard without a folder gives paths that start with "./". The matches under data are
  // absent because listing does not descend.
  EXPECT_EQ(sorted(list), (std::vector<std::string>{"./a.tc"}));
  // The same list is reused, and a hit replaces its old content. Backslashes in the wildcard come
  // back as forward slashes.
  ASSERT_TRUE(fs.list_files("data\\*.tc", &list));
  EXPECT_EQ(sorted(list), (std::vector<std::string>{"data/c.tc", "data/d.tc"}));
  ASSERT_TRUE(fs.list_dirs("*", &list));
  // Only the direct subfolder appears: neither data/sub nor the "." and ".." entries are listed.
  EXPECT_EQ(sorted(list), (std::vector<std::string>{"./data"}));
  // "*.*" means every file, also the ones without a dot.
  ASSERT_TRUE(fs.list_files("*.*", &list));
  EXPECT_EQ(sorted(list), (std::vector<std::string>{"./a.tc", "./b.txt", "./noext"}));

  // A miss leaves the caller's narrow list alone and empties the wide one.
  EXPECT_FALSE(fs.list_files("*.none", &list));
  // These are the three entries left by the "*.*" listing above.
  EXPECT_EQ(list.count(), 3u);
  io::WidePathList wide(&mem::tmp_mem());
  ASSERT_TRUE(fs.list_files_w("data/*.tc", &wide));
  EXPECT_EQ(wide.count(), 2u);
  EXPECT_FALSE(fs.list_files_w("*.none", &wide));
  EXPECT_EQ(wide.count(), 0u);

  EXPECT_TRUE(fs.exists("data"));
  // With a wildcard, one match is enough to count as existing.
  EXPECT_TRUE(fs.exists("data/*.tc"));
  EXPECT_FALSE(fs.exists("data/*.none"));
  // Names are case-sensitive, as the disk's are.
  EXPECT_FALSE(fs.exists("A.tc"));
}

TEST_F(HddTest, CreateDirMakesParentsAndIsRepeatable)
{
  EXPECT_TRUE(fs.create_dir("x/y/z"));
  EXPECT_TRUE(fs.dir_exists("x/y/z"));
  // The folders are already there, and the path now has backslashes and a trailing one. It still
  // succeeds.
  EXPECT_TRUE(fs.create_dir("x\\y\\z\\"));
  std::string abs = tmp / "p/q";
  EXPECT_TRUE(fs.create_dir(abs.c_str()));
  EXPECT_TRUE(fs.dir_exists(abs.c_str()));
  tmp.write("file", "");
  // A plain file stands where a parent folder is needed, so creation fails.
  EXPECT_FALSE(fs.create_dir("file/below"));
}

TEST_F(HddTest, RemoveDirKeepsTheWorkingFolderAndNeverFollowsLinks)
{
  tmp.write("keep/precious", "do not delete");
  tmp.write("tree/a", "1");
  tmp.write("tree/sub/b", "2");
  std::string ro = tmp.write("tree/sub/readonly", "3");
  ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
  // The link sits inside the tree but points outside it. Removal has to delete the link itself;
  // descending through it would wipe keep/precious.
  ASSERT_EQ(symlink((tmp / "keep").c_str(), (tmp / "tree/link").c_str()), 0);

  std::string before = cwd();
  EXPECT_TRUE(fs.remove_dir("tree"));
  EXPECT_EQ(cwd(), before);
  EXPECT_FALSE(tmp.exists("tree"));
  EXPECT_EQ(tmp.read("keep/precious"), "do not delete");

  EXPECT_FALSE(fs.remove_dir("missing"));
  EXPECT_EQ(cwd(), before);
}

TEST_F(HddTest, DeleteCopyMove)
{
  tmp.write("logs/a.log", "A");
  tmp.write("logs/b.log", "B");
  tmp.write("logs/c.txt", "C");

  // The target folder does not exist yet, and copy_files does not create it. With the folder in
  // place, a wildcard that matches nothing fails as well.
  EXPECT_FALSE(fs.copy_files("logs/*.log", "backup"));
  ASSERT_TRUE(fs.create_dir("backup"));
  EXPECT_FALSE(fs.copy_files("logs/*.none", "backup"));
  EXPECT_TRUE(fs.copy_files("logs/*.log", "backup"));
  EXPECT_EQ(tmp.read("backup/a.log"), "A");
  EXPECT_EQ(tmp.read("backup/b.log"), "B");

  // A read-only target is replaced; a missing source touches nothing.
  std::string target = tmp.write("target", "old");
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  EXPECT_TRUE(fs.copy_file("logs/c.txt", "target"));
  EXPECT_EQ(tmp.read("target"), "C");
  EXPECT_FALSE(fs.copy_file("logs/missing", "target"));
  EXPECT_EQ(tmp.read("target"), "C");

  ASSERT_TRUE(fs.create_dir("moved"));
  EXPECT_TRUE(fs.move_files("logs/*.log", "moved"));
  EXPECT_FALSE(tmp.exists("logs/a.log"));
  EXPECT_EQ(tmp.read("moved/b.log"), "B");
  EXPECT_TRUE(fs.move_file("moved/b.log", "target"));
  EXPECT_EQ(tmp.read("target"), "B");
  // The first move took the source away, so repeating it fails.
  EXPECT_FALSE(fs.move_file("moved/b.log", "target"));

  EXPECT_TRUE(fs.delete_files("backup/*"));
  EXPECT_FALSE(tmp.exists("backup/a.log"));
  // The folder is now empty and deletion still reports success, unlike copy_files, which fails
  // when nothing matches.
  EXPECT_TRUE(fs.delete_files("backup/*"));
}

TEST_F(HddTest, FileTimesAndWorkingFolder)
{
  tmp.write("f", "x");
  DateTime now = DateTime::now();
  DateTime t = fs.get_file_time("f", io::FileTime::LastWrite);
  EXPECT_NE(t, DateTime());
  // Compares within a window in either direction, because the file was written slightly before
  // now() was taken.
  EXPECT_LT(std::abs(t.value() - now.value()), int64_t(60) * 1000000);
  // A missing file has no time: comparing callers see "unchanged" instead of "new every time".
  EXPECT_EQ(fs.get_file_time("missing", io::FileTime::LastWrite), DateTime());

  io::PathString dir(&mem::tmp_mem());
  ASSERT_NE(fs.get_current_dir(&dir), nullptr);
  EXPECT_EQ(std::string(dir.begin()), cwd());
  ASSERT_TRUE(fs.create_dir("inner"));
  EXPECT_TRUE(fs.set_current_dir("inner"));
  EXPECT_EQ(cwd(), tmp.path() + "/inner");
  EXPECT_FALSE(fs.set_current_dir("nowhere"));

  io::PathString exe(&mem::tmp_mem());
  fs.get_module_path(&exe);
  ASSERT_GT(exe.count(), 1u);
  // The path must be absolute, as the working folder has just been changed and a relative one
  // would no longer lead to the program.
  EXPECT_EQ(exe.begin()[0], '/');
}

TEST_F(HddTest, OpenStreamsAreTrackedAndClosedOnce)
{
  tmp.write("in", "data");
  io::InStream* in = fs.open_read("in");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->size(), 4u);
  io::OutStream* out = fs.open_write("out");
  ASSERT_NE(out, nullptr);
  out->write("xyz", 3);
  // Closing the output is what lets its bytes be checked on disk. The input opened earlier stays
  // open meanwhile, so streams need not be closed in reverse order.
  fs.close(out);
  EXPECT_EQ(tmp.read("out"), "xyz");
  fs.close(in);

  support::CaptureLog log;
  // This stream was closed above and is no longer among the open ones, so the call only logs a
  // warning.
  fs.close(in);
  EXPECT_TRUE(log.contains(LogLevel::Warning, "FileSystemHDD", "attempt to close not open file, ignoring\n"));
  EXPECT_EQ(fs.open_read("missing"), nullptr);
  EXPECT_TRUE(log.contains("can't open"));

  io::InStream* w = fs.open_read_w(u"in");
  ASSERT_NE(w, nullptr);
  fs.close(w);
}

TEST_F(HddTest, PathsAboveTheRootAreRefused)
{
  // POSIX resolves "/.." to "/", so the disk alone would find /etc here. The false result comes
  // from refusing the path itself.
  EXPECT_FALSE(fs.exists("/../etc"));
  EXPECT_EQ(fs.open_read("/../../etc/hostname"), nullptr);
  EXPECT_TRUE(io::path_leaves_root("../x"));
  // Depth counts step by step: a gives 1, the first ".." 0, the second -1, which is above the
  // start. In "a/../x" it never drops below 0.
  EXPECT_TRUE(io::path_leaves_root("a/../../x"));
  EXPECT_FALSE(io::path_leaves_root("a/../x"));
  // "." leaves the depth alone, so it runs 1, 2, 1.
  EXPECT_FALSE(io::path_leaves_root("./a/./b/.."));
}

TEST(FileSystemTable, EmptySlotsFallBackToTheDisk)
{
  // Each number asked for below yields the same disk object and never null, so callers may use the
  // result directly.
  io::FileSystem* disk = io::get_file_system(0);
  ASSERT_NE(disk, nullptr);
  EXPECT_EQ(io::get_file_system(0), disk);
  EXPECT_EQ(io::get_file_system(1), disk);
  EXPECT_EQ(io::get_file_system(2), disk);
  EXPECT_EQ(io::get_file_system(99), disk);
  EXPECT_EQ(io::path_separator(), '/');
}

} // namespace
