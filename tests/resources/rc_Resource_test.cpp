/*
 * Drives a resource pool directly, without the cache, by handing it single records cut out of a
 * written package. It follows a resource through construction, replacement, reload in place,
 * lookup and destruction. A shared counter of living test objects shows whether anything leaked,
 * so tests compare it with a value taken at their start. Resources are found by the hash of their
 * name, and the pool owns them until they are destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/io_MemStream.h"
#include "resources/rc_Resource.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_PackageWriter.h"

namespace {

using support::TestText;

// One record (header + payload) as the package loader hands it to a pool.
std::vector<uint8_t> record(const std::string& payload, uint8_t version = TestText::Version)
{
  support::PackageWriter w;
  w.add("TestText", "x", payload, version);
  std::vector<uint8_t> all = w.bytes();
  // Takes the tail of the package: 20 bytes in front of the payload, then the payload. This works
  // because the only record comes last and is stored unpacked.
  return std::vector<uint8_t>(all.end() - long(20 + payload.size()), all.end());
}

bool construct(ResourcePoolBase& pool, const char* name, const char* package, const std::string& payload,
               uint8_t version = TestText::Version)
{
  std::vector<uint8_t> r = record(payload, version);
  InMemStream s(r.data(), uint32_t(r.size()));
  return pool.construct(name, package, s);
}

TEST(ResourcePool, DuplicateReplacesAndDestroysTheOldResource)
{
  support::CaptureLog log;
  ResourcePool<TestText> pool("TestText");
  int before = TestText::live;
  ASSERT_TRUE(construct(pool, "tex/a", "QW-Base", "first"));
  // The later record wins. The call succeeds although the duplicate is logged as an error, and the
  // old object is destroyed, so the count rises by one and not two.
  ASSERT_TRUE(construct(pool, "tex/a", "QW-Common", "second"));
  EXPECT_TRUE(log.contains(LogLevel::Error, "TestText",
                           "duplicate resource detected:\nexisting : \"tex/a\" (package \"QW-Base\")\n"
                           "new      : \"tex/a\" (package \"QW-Common\")\n"));
  EXPECT_EQ(TestText::live, before + 1);
  auto* r = static_cast<TestText*>(pool.get(HString("tex/a")));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->text, "second");
  pool.destroy_all();
  EXPECT_EQ(TestText::live, before);
}

TEST(ResourcePool, ReconstructReloadsInPlaceOrAdds)
{
  support::CaptureLog log;
  ResourcePool<TestText> pool("TestText");
  std::vector<uint8_t> r = record("v1");
  InMemStream s(r.data(), uint32_t(r.size()));
  // With nothing of that name in the pool, a reload acts as a construct and only warns.
  ASSERT_TRUE(pool.reconstruct("a", "P", s));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "TestText", "\"a\" not constructed, adding new\n"));
  Resource* first = pool.find(calc_hash("a"));
  std::vector<uint8_t> r2 = record("v2");
  InMemStream s2(r2.data(), uint32_t(r2.size()));
  ASSERT_TRUE(pool.reconstruct("a", "P", s2));
  // The address stays the same and the text changes, so pointers held elsewhere survive the
  // reload.
  EXPECT_EQ(pool.find(calc_hash("a")), first);
  EXPECT_EQ(static_cast<TestText*>(first)->text, "v2");
  pool.destroy_all();
}

TEST(ResourcePool, VersionMismatchIsRefusedWithTheRebuildMessage)
{
  support::CaptureLog log;
  ResourcePool<TestText> pool("TestText");
  int before = TestText::live;
  // The record carries version 2 where 3 is needed. It is refused, and no half-made object stays
  // behind.
  EXPECT_FALSE(construct(pool, "old", "P", "data", TestText::Version - 1));
  EXPECT_TRUE(log.contains(LogLevel::Error, "TestText",
                           "version mismatch in \"old\": need 3, got 2; package must be rebuilt\n"));
  EXPECT_EQ(pool.find(calc_hash("old")), nullptr);
  EXPECT_EQ(TestText::live, before);
}

TEST(ResourcePool, LookupsMarkResourcesUsed)
{
  ResourcePool<TestText> pool("TestText");
  ASSERT_TRUE(construct(pool, "used", "P", "1"));
  ASSERT_TRUE(construct(pool, "idle", "P", "22"));
  // This lookup marks "used", which leaves "idle" as the one unused entry.
  EXPECT_NE(pool.get(HString("used")), nullptr);
  Array<Resource*> list(&mem::tmp_mem());
  ASSERT_EQ(pool.list_unused(&list), 1u);
  EXPECT_STREQ(list[0]->name().c_str(), "idle");
  // The list already holds an entry from the call before, yet the result is 2, the number in the
  // pool.
  EXPECT_EQ(pool.list_all(&list), 2u);
  // "1" and "22" make 3 bytes. An index outside the known kinds, such as 7, gives 0.
  EXPECT_EQ(pool.memory_usage(0), 3u);
  EXPECT_EQ(pool.memory_usage(1), 0u);
  EXPECT_EQ(pool.memory_usage(7), 0u);

  support::CaptureLog log;
  // Destroying something absent only warns: by name when called with a name, otherwise with the
  // hash in eight hex digits.
  pool.destroy_named(HString("nobody"));
  EXPECT_TRUE(log.contains(LogLevel::Warning, "ResourcePool",
                           "resource named \"nobody\" not found, ignoring destroy_resource\n"));
  pool.destroy_resource(0x1234);
  EXPECT_TRUE(log.contains("resource [00001234] not found, ignoring destroy_resource\n"));
  EXPECT_FALSE(pool.stream_in(0x1234));
  EXPECT_TRUE(pool.stream_in(calc_hash("used")));
  EXPECT_EQ(pool.find(calc_hash("used"))->stream_state(), 1u);
  pool.destroy_named(HString("used"));
  EXPECT_EQ(pool.find(calc_hash("used")), nullptr);
  EXPECT_NE(pool.find(calc_hash("idle")), nullptr);
  pool.destroy_all();
}

TEST(ResourcePool, FullTableDoublesAndKeepsEveryResource)
{
  ResourcePool<TestText> pool("TestText", 64);
  // The table has 64 places, so the 65th resource makes it grow to 128.
  for (int i = 0; i < 65; ++i) ASSERT_TRUE(construct(pool, ("r" + std::to_string(i)).c_str(), "P", "x"));
  EXPECT_EQ(pool.capacity(), 128u);
  // Looks up every name again, since growing must not lose the entries made before it.
  for (int i = 0; i < 65; ++i) EXPECT_NE(pool.find(calc_hash(("r" + std::to_string(i)).c_str())), nullptr) << i;
  pool.destroy_all();
  EXPECT_EQ(pool.count(), 0u);
}

TEST(ResourcePool, BuilderMakesMissingResources)
{
  // The builder is asked when a lookup finds nothing. What it makes is kept by the pool, so the
  // second lookup returns the same object; null means that the lookup fails too.
  ResourcePool<TestText> pool("TestText", 64, [](const char* name) -> Resource* {
    if (std::string(name) == "none") return nullptr;
    auto* t = new TestText(name);
    t->text = "built";
    return t;
  });
  auto* r = static_cast<TestText*>(pool.get(HString("made")));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->text, "built");
  EXPECT_EQ(pool.get(HString("made")), r);
  EXPECT_EQ(pool.get(HString("none")), nullptr);
  pool.destroy_all();
}

} // namespace
