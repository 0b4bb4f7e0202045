/*
 * Checks the type records' per-family statistics and the reference count that deletes an object.
 * Each Rtti constructor call feeds the statistics of the family hash it is given, which stats_of
 * returns as a pointer that later records go on updating. Bad records are built on purpose while
 * an AssertProbe collects the assertion texts. The RefCounted tests watch deletion through a
 * counter that outlives the objects.
 */
#include "Core/core_RefCounted.h"
#include "Core/core_Rtti.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Core/core_Hash.h"
#include "tests/support/support_AssertProbe.h"

namespace {

TEST(Rtti, FamilyKeepsLargestSizeAndDeepestLevel)
{
  const uint32_t socket = calc_hash("SocketTest");
  Rtti base("SocketImplT", calc_hash("SocketImplT"), nullptr, 28, socket);
  const Rtti::FamilyStats* s = Rtti::stats_of(socket);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->largest_size, 28u);
  EXPECT_EQ(s->deepest_level, 1u);

  // Same family as its parent, so the level is the parent's 1 plus 1; an equal size of 28 leaves
  // the largest unchanged.
  Rtti stream("StreamSocketImplT", calc_hash("StreamSocketImplT"), &base, 28, socket);
  EXPECT_EQ(s->deepest_level, 2u);
  Rtti bigger("DatagramSocketImplT", calc_hash("DatagramSocketImplT"), &base, 40, socket);
  EXPECT_EQ(s->largest_size, 40u);
  EXPECT_EQ(s->deepest_level, 2u);
  // Size and level are tracked separately: 12 bytes cannot lower the 40, yet the parent's level 2
  // still takes the deepest to 3.
  Rtti smaller("TinySocketT", calc_hash("TinySocketT"), &stream, 12, socket);
  EXPECT_EQ(s->largest_size, 40u);
  EXPECT_EQ(s->deepest_level, 3u);

  // A parent of another family does not count towards the level.
  const uint32_t other = calc_hash("OtherTest");
  Rtti foreign("ForeignT", calc_hash("ForeignT"), &stream, 8, other);
  EXPECT_EQ(Rtti::stats_of(other)->deepest_level, 1u);
  EXPECT_EQ(foreign.parent(), &stream);
  EXPECT_EQ(foreign.id(), calc_hash("ForeignT"));
}

TEST(Rtti, BadRecordsRaiseTheirAssertions)
{
  support::AssertProbe probe;
  const uint32_t fam = calc_hash("BadTest");
  Rtti self("SelfT", calc_hash("SelfT"), &self, 4, fam);
  EXPECT_TRUE(probe.reported("parent != this"));
  EXPECT_EQ(self.parent(), nullptr);
  Rtti no_id("NoIdT", InvalidHash, nullptr, 4, fam);
  EXPECT_TRUE(probe.reported("id != InvalidHash"));
}

TEST(Rtti, ASeventeenthFamilyIsRefusedAndNotCounted)
{
  std::vector<std::unique_ptr<Rtti>> records;
  support::AssertProbe probe;
  char names[20][16];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(names[i], sizeof names[i], "Family%02d", i);
    // A fresh family per record makes twenty attempts, more than the table holds, so the count
    // must stop at StatsCount.
    records.push_back(std::make_unique<Rtti>(names[i], calc_hash(names[i]), nullptr, 4, calc_hash(names[i])));
  }
  EXPECT_EQ(Rtti::stats_count(), Rtti::StatsCount);
  EXPECT_TRUE(probe.reported("idx < Rtti::StatsCount"));
}

struct Counted : RefCounted {
  explicit Counted(std::atomic<int>* d) : deleted(d) {}
  ~Counted() override { ++*deleted; }
  std::atomic<int>* deleted;
};

TEST(RefCounted, TheLastReleaseDeletes)
{
  std::atomic<int> deleted{0};
  Counted* a = new Counted(&deleted);
  EXPECT_EQ(a->ref_count(), 1);
  a->release();
  EXPECT_EQ(deleted, 1);

  Counted* b = new Counted(&deleted);
  b->add_ref();
  b->release();
  EXPECT_EQ(deleted, 1);
  b->release();
  EXPECT_EQ(deleted, 2);
}

TEST(RefCounted, ConcurrentOwnersDeleteExactlyOnce)
{
  std::atomic<int> deleted{0};
  for (int round = 0; round < 20; ++round) {
    Counted* c = new Counted(&deleted);
    // The object starts at one reference, so seven more give the eight that the eight threads
    // release.
    for (int i = 0; i < 7; ++i) c->add_ref();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([c] { c->release(); });
    for (auto& t : threads) t.join();
  }
  // One deletion in each of 20 rounds; a lost release would leave the sum lower, a double deletion
  // higher.
  EXPECT_EQ(deleted, 20);
}

} // namespace
