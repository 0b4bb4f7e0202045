/*
 * Runs whole packages through the resource cache, from files in a temporary folder or from memory,
 * and checks what reaches the pool and the log. The cache picks a pool by each record's class and
 * lets the pool construct the resource. A record that cannot be used is reported and passed over,
 * while damage to the package itself makes the load return false. The fixture's cache and pool are
 * shared by the helpers and set up anew for each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "Core/io_MemStream.h"
#include "resources/rc_ResourceCache.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PackageWriter.h"
#include "tests/support/support_TempDir.h"

namespace {

using support::PackageWriter;
using support::TestText;

// Gives each test an initialized cache with one registered pool, inside the temporary folder of
// the base fixture.
class CacheTest : public support::InTempDirTest {
protected:
  void SetUp() override
  {
    support::InTempDirTest::SetUp();
    cache.initialize();
    // The pool has to be known before a package loads, since records of a class without a pool are
    // ignored.
    cache.register_class(&pool);
  }
  void TearDown() override
  {
    // The cache holds a pointer to the pool, and members are destroyed in reverse order, the pool
    // first. Everything is therefore unloaded here, while both still exist.
    cache.unload_all();
    cache.uninitialize();
    support::InTempDirTest::TearDown();
  }
  std::string text_of(const char* name)
  {
    // The cast holds because this pool makes TestText objects. A missing resource gives "(none)",
    // which keeps it apart from one whose text is empty.
    auto* r = static_cast<TestText*>(pool.find(calc_hash(name)));
    return r ? r->text : "(none)";
  }

  ResourceCache cache;
  ResourcePool<TestText> pool{"TestText"};
};

TEST_F(CacheTest, LoadsRecordsOfEveryKindAndSkipsUnknownClasses)
{
  // Five records, of which three can be used: one plain and two packed in different ways. "orphan"
  // has no pool and "stale" has an old version.
  PackageWriter w;
  w.add("TestText", "stored", "plain", TestText::Version);
  w.add("TestText", "lzf", std::string(500, 'f'), TestText::Version, 1);
  w.add("TestText", "lz4", std::string(700, 'g'), TestText::Version, 4);
  w.add("Nobody", "orphan", "x", 1);
  w.add("TestText", "stale", "v", TestText::Version - 1);
  ASSERT_TRUE(w.save(tmp / "QW-Base.tp2"));

  support::CaptureLog log;
  // Skipping two records does not make the load fail.
  ASSERT_TRUE(cache.load_package("QW-Base"));
  EXPECT_TRUE(log.contains(LogLevel::Note, "ResourceCache",
                           "loading \"QW-Base\" (compiled 2026-12-16 at 23:45 with TRC 1.005)\n"));
  EXPECT_EQ(text_of("stored"), "plain");
  EXPECT_EQ(text_of("lzf"), std::string(500, 'f'));
  EXPECT_EQ(text_of("lz4"), std::string(700, 'g'));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ResourceCache",
                           "unknown resource-class [" + [] {
                             // Eight hex digits and the terminator. The message gives an unknown
                             // class as a hash, so the expected text is built from the same hash
                             // function.
                             char b[9];
                             std::snprintf(b, sizeof b, "%08X", calc_hash("Nobody"));
                             return std::string(b);
                           }() + "] ignoring resource \"orphan\"\n"));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ResourceCache", "failed to construct stale \"TestText\"\n"));
  EXPECT_TRUE(log.contains("\"QW-Base\" package loaded in "));
  EXPECT_TRUE(cache.is_package_loaded("QW-Base"));

  Array<Resource*> list(&mem::tmp_mem());
  // A path with folder and extension finds the package here. Unloading below accepts the
  // extension, but not a folder in front.
  EXPECT_EQ(cache.enum_resources("data/QW-Base.tp2", FixedName("TestText"), &list), 3u);
  EXPECT_NE(cache.get(FixedName("TestText"), HString("lz4")), nullptr);

  // Loading it again reads nothing.
  log.clear();
  EXPECT_TRUE(cache.load_package("QW-Base"));
  // The log was emptied before the second call, or the line from the first load would still match.
  EXPECT_FALSE(log.contains("loading"));

  EXPECT_FALSE(cache.unload_package("data/QW-Base"));
  EXPECT_TRUE(log.contains("package \"data/QW-Base\" not loaded, ignoring unload\n"));
  int live = TestText::live;
  EXPECT_TRUE(cache.unload_package("QW-Base.tp2"));
  EXPECT_TRUE(log.contains("\"QW-Base\" package unloaded\n"));
  // The counter is compared with its earlier value, so objects living elsewhere do not matter. The
  // three are "stored", "lzf" and "lz4".
  EXPECT_EQ(TestText::live, live - 3);
  EXPECT_FALSE(cache.is_package_loaded("QW-Base"));
}

TEST_F(CacheTest, FindsThePackageAmongFilesOfTheSameName)
{
  PackageWriter w;
  w.add("TestText", "a", "1", TestText::Version);
  ASSERT_TRUE(w.save(tmp / "QW-Base.tp2"));
  // Same name, other extension: two files now answer to "QW-Base". The load warns, and the text
  // "1" below shows that the real package was taken.
  tmp.write("QW-Base.tc", "not a package");
  support::CaptureLog log;
  ASSERT_TRUE(cache.load_package("QW-Base"));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ResourceCache", "multiple packages named \"QW-Base\" found, using \""));
  EXPECT_EQ(text_of("a"), "1");

  // With no other file of that name the text file is opened as a package. Its first four bytes,
  // "text", are then reported as the wrong signature.
  tmp.write("Only.tc", "text");
  EXPECT_FALSE(cache.load_package("Only"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ResourceCache",
                           "invalid or corrupted package \"" + tmp.path() + "/Only.tc\" (signature is text instead of TP25)\n"))
      << log.text();
  EXPECT_FALSE(cache.load_package("Missing"));
  EXPECT_TRUE(log.contains("can't find package \"Missing\"\n"));
}

TEST_F(CacheTest, ReferencesLoadFirstAndCyclesLoadOnce)
{
  // Each package refers to the other. A loader that followed references without noting which
  // packages it had begun would go round without end, so each must be opened exactly once.
  PackageWriter a, b;
  a.reference("B");
  a.add("TestText", "from_a", "A", TestText::Version);
  b.reference("A");
  b.add("TestText", "from_b", "B", TestText::Version);
  ASSERT_TRUE(a.save(tmp / "A.tp2"));
  ASSERT_TRUE(b.save(tmp / "B.tp2"));
  support::CaptureLog log;
  ASSERT_TRUE(cache.load_package("A"));
  EXPECT_EQ(log.count("loading \"A\""), 1u);
  EXPECT_EQ(log.count("loading \"B\""), 1u);
  EXPECT_EQ(text_of("from_a"), "A");
  EXPECT_EQ(text_of("from_b"), "B");
  EXPECT_TRUE(cache.is_package_loaded("A"));
  EXPECT_TRUE(cache.is_package_loaded("B"));
}

TEST_F(CacheTest, StreamableRecordsKeepTheirPayloadInTheFile)
{
  PackageWriter w;
  w.add("TestText", "streamed", "payload", TestText::Version, 0, ResourceHeader::Streamable);
  w.add("TestText", "forced", "payload", TestText::Version, 0, ResourceHeader::Streamable | ResourceHeader::ForceStreamIn);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(cache.load_package_once(s, "Game"));
  // The expected value is an empty string, as substr(0, 0) takes no characters. The resource
  // exists, or the result would be "(none)", but its payload was not read; the forced record
  // beside it has its text at once.
  EXPECT_EQ(text_of("streamed"), std::string(7, '\0').substr(0, 0));
  EXPECT_EQ(text_of("forced"), "payload");
  // A fresh stream is used because the first has been read. A name that is already loaded still
  // counts as success.
  InMemStream again(bytes.data(), uint32_t(bytes.size()));
  EXPECT_TRUE(cache.load_package_once(again, "Game"));
}

TEST_F(CacheTest, DecompressionBufferDoublesToFitAndStays)
{
  PackageWriter w;
  w.add("TestText", "big", std::string(1500000, 'b'), TestText::Version);
  // The small record comes last, so a buffer fitted anew to each record would end up smaller than
  // the size checked below.
  w.add("TestText", "small", "s", TestText::Version);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(cache.load_package_stream(s, "Big"));
  // 1'500'000 unpacked + 1'500'016 record + 4 needs 3'000'020 bytes: 1 MiB doubled twice.
  EXPECT_EQ(cache.decomp_size(), 4194304u);
  EXPECT_EQ(text_of("big").size(), 1500000u);
  EXPECT_EQ(text_of("small"), "s");
}

TEST_F(CacheTest, MalformedPackagesStopSafely)
{
  PackageWriter w;
  w.add("TestText", "first", "1", TestText::Version);
  w.add("TestText", "second", "2", TestText::Version);
  std::vector<uint8_t> bytes = w.bytes();
  // The second record ends the package with its one payload byte, so the cut takes that byte and
  // the two before it. The first record stays whole.
  bytes.resize(bytes.size() - 3);
  support::CaptureLog log;
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  // Cut short, the package keeps what it held but does not count as loaded whole: a caller that needs
  // all of it (the game's start-up) hears of the damage.
  EXPECT_FALSE(cache.load_package_stream(s, "Short"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ResourceCache", "premature end-of-file in res-table of \"Short\"\n"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "ResourceCache", "\"Short\" package is damaged: only part of it loaded\n"));
  EXPECT_EQ(text_of("first"), "1");
  EXPECT_EQ(text_of("second"), "(none)");
  // The damaged package stays registered, so what it did load can still be unloaded by name.
  EXPECT_TRUE(cache.is_package_loaded("Short"));

  PackageWriter refs;
  refs.set_reference_table_size(4096);
  std::vector<uint8_t> bad = refs.bytes();
  // The bytes for the table are really supplied, so the refusal comes from the stated size and not
  // from a short file.
  bad.resize(bad.size() + 4096, 'x');
  InMemStream s2(bad.data(), uint32_t(bad.size()));
  EXPECT_FALSE(cache.load_package_stream(s2, "Refs"));
  EXPECT_TRUE(log.contains("invalid or corrupted package \"Refs\" (reference table of 4096 bytes)\n"));
  EXPECT_FALSE(cache.is_package_loaded("Refs"));

  // A record claiming more than the file holds is not read past the end.
  PackageWriter huge;
  // Read low byte first this is 0x7FFFFFF0. Adding 16 to it already leaves the signed 32-bit
  // range, so it also tries the size arithmetic.
  std::vector<uint8_t> rec = {0xF0, 0xFF, 0xFF, 0x7F};
  huge.add_raw("TestText", "huge", rec);
  std::vector<uint8_t> hb = huge.bytes();
  InMemStream s3(hb.data(), uint32_t(hb.size()));
  EXPECT_FALSE(cache.load_package_stream(s3, "Huge"));
  EXPECT_EQ(text_of("huge"), "(none)");
}

TEST_F(CacheTest, ReloadReplacesInPlaceAndDropsWhatTheFileLost)
{
  PackageWriter v1;
  v1.add("TestText", "kept", "old", TestText::Version);
  v1.add("TestText", "dropped", "gone soon", TestText::Version);
  ASSERT_TRUE(v1.save(tmp / "Live.tp2"));
  ASSERT_TRUE(cache.load_package("Live"));
  // Remembered to show that a reload keeps the object's address, on which holders of the pointer
  // depend.
  Resource* kept = pool.find(calc_hash("kept"));

  PackageWriter v2;
  v2.add("TestText", "kept", "new", TestText::Version);
  v2.add("TestText", "added", "fresh", TestText::Version);
  std::vector<uint8_t> bytes = v2.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  support::CaptureLog log;
  // The data comes from the stream; the path serves to name the loaded package, "Live". "added" is
  // new, and "dropped" is no longer in the data and goes.
  ASSERT_TRUE(cache.reload_package(s, (tmp / "Live.tp2").c_str()));
  EXPECT_TRUE(log.contains("re-loading \"Live\""));
  EXPECT_EQ(pool.find(calc_hash("kept")), kept);
  EXPECT_EQ(text_of("kept"), "new");
  EXPECT_EQ(text_of("added"), "fresh");
  EXPECT_EQ(text_of("dropped"), "(none)");
}

TEST_F(CacheTest, ClassesAndSearchFolders)
{
  support::CaptureLog log;
  // SetUp registered the pool before this capture began, so the one line counted comes from this
  // second call.
  cache.register_class(&pool);
  EXPECT_EQ(log.count("\"TestText\" class registered"), 1u);
  cache.initialize();
  cache.initialize();
  // Initializing again does not add the search folders a second time.
  EXPECT_EQ(cache.search_dirs().count(), 2u);
  EXPECT_EQ(cache.get(FixedName("Nope"), HString("x")), nullptr);
  EXPECT_TRUE(log.contains(LogLevel::Error, "ResourceCache", "unknown resource-class \"Nope\" (resource \"x\")\n"));
  // One failed lookup leaves two lines: an error for the class and a warning for the resource.
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ResourceCache", "\"Nope\" resource \"x\" not found\n"));

  PackageWriter w;
  w.add("TestText", "one", "12345", TestText::Version);
  std::vector<uint8_t> bytes = w.bytes();
  InMemStream s(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(cache.load_package_stream(s, "Mem"));
  cache.dump_memory_usage();
  EXPECT_TRUE(log.contains("  TestText :\n"));
  // The five characters count as 5 bytes in the first kind of memory and 0 in the second.
  EXPECT_TRUE(log.contains("    \"one\" : 5 = 5 + 0\n"));
  cache.dump_unused();
  // Nothing has fetched "one" through a lookup that marks it, so it is listed as unused.
  EXPECT_TRUE(log.contains("TestText (1) :\n"));

  // The loader thread exists but never runs: packages load on the calling thread.
  EXPECT_FALSE(cache.loader().is_running());

  cache.unregister_class(&pool);
  EXPECT_TRUE(log.contains("\"TestText\" class un-registered\n"));
  // Unregistering twice is harmless to the caller: the second call only logs.
  cache.unregister_class(&pool);
  EXPECT_TRUE(log.contains("\"TestText\" class is not registered, ignoring unregister\n"));
}

} // namespace
