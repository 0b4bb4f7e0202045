/*
 * Drives HandleTable through add, get and remove and checks the 32-bit handles that tie them
 * together: a slot index in the low 16 bits and a counter from bit 16 up. The counter is what
 * tells a stale handle from the current one when a slot is reused. Most tests work on their own
 * table, while the threaded one shares the global table. Refused calls run while an AssertProbe is
 * in scope, which is then asked for the text of the failed condition.
 */
#include "Core/core_HandleTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/support_AssertProbe.h"

namespace {

std::unique_ptr<HandleTable> fresh() { return std::make_unique<HandleTable>(); }

TEST(HandleTable, FirstHandleIsIndexZeroCounterTwo)
{
  auto t = fresh();
  int object = 0;
  uint32_t h = t->add(&object, 1);
  // Counter 2 over index 0 is 2 << 16 = 131072.
  EXPECT_EQ(h, 131072u);
  EXPECT_EQ(t->get(h), &object);
  EXPECT_EQ(t->get(0), nullptr);
  EXPECT_EQ(t->active_count(), 1u);
}

TEST(HandleTable, ReuseAdvancesTheCounterSoStaleHandlesResolveToNull)
{
  auto t = fresh();
  int a = 0, b = 0;
  uint32_t h1 = t->add(&a, 1);
  t->remove(h1);
  EXPECT_EQ(t->get(h1), nullptr);
  uint32_t h2 = t->add(&b, 1);
  EXPECT_EQ(HandleTable::index_of(h2), HandleTable::index_of(h1));
  EXPECT_EQ(HandleTable::counter_of(h2), HandleTable::counter_of(h1) + 1);
  EXPECT_EQ(t->get(h1), nullptr);
  EXPECT_EQ(t->get(h2), &b);
  // Same index and counter but high bits set is not a handle.
  EXPECT_EQ(t->get(h2 | 0x40000000u), nullptr);
}

TEST(HandleTable, FreedEntriesAreReusedLastFreedFirst)
{
  auto t = fresh();
  int o[4];
  uint32_t h[4];
  for (int i = 0; i < 4; ++i) h[i] = t->add(&o[i], 1);
  // Slot 1 is freed before slot 3, so 3 comes back first, then 1, and only then the untouched slot
  // 4.
  t->remove(h[1]);
  t->remove(h[3]);
  EXPECT_EQ(HandleTable::index_of(t->add(&o[0], 1)), 3u);
  EXPECT_EQ(HandleTable::index_of(t->add(&o[0], 1)), 1u);
  EXPECT_EQ(HandleTable::index_of(t->add(&o[0], 1)), 4u);
}

TEST(HandleTable, CounterWrapsFrom16383ToOneNeverZero)
{
  auto t = fresh();
  int o = 0;
  uint32_t h = t->add(&o, 1);  // counter 2
  // One slot is freed and refilled, so each round raises its counter by exactly one. ASSERT stops
  // at the first mismatch, since every later round would fail too.
  for (uint32_t expected = 3; expected <= 16383; ++expected) {
    t->remove(h);
    h = t->add(&o, 1);
    ASSERT_EQ(HandleTable::counter_of(h), expected);
  }
  t->remove(h);
  h = t->add(&o, 1);
  EXPECT_EQ(HandleTable::counter_of(h), 1u);
  EXPECT_EQ(HandleTable::index_of(h), 0u);
  EXPECT_NE(h, 0u);
  t->remove(h);
  EXPECT_EQ(HandleTable::counter_of(t->add(&o, 1)), 2u);
}

TEST(HandleTable, BadTypeStaleAndDoubleRemovesAreRefusedWithTheirAssertions)
{
  auto t = fresh();
  int o = 0;
  {
    support::AssertProbe probe;
    // Type 31 is refused with handle 0, which no live entry can have because counters skip zero.
    // Type 30, used below, is the highest accepted.
    EXPECT_EQ(t->add(&o, 31), 0u);
    EXPECT_TRUE(probe.reported("type < 31"));
    EXPECT_EQ(t->active_count(), 0u);
  }
  uint32_t h = t->add(&o, 30);
  uint32_t other = t->add(&o, 1);
  t->remove(h);
  {
    support::AssertProbe probe;
    t->remove(h);  // already removed
    EXPECT_TRUE(probe.reported("entry->is_active() == true"));
    // A stale counter on an active entry leaves it alone.
    t->remove(other + (1u << 16));
    EXPECT_TRUE(probe.reported("entry->counter() == handle.counter()"));
  }
  EXPECT_EQ(t->get(other), &o);
  EXPECT_EQ(t->active_count(), 1u);
  // The free list was not corrupted by the refused removes.
  std::set<uint32_t> indices;
  // A slot linked twice into the free list would be handed out twice, and the second insert into
  // the set would then return false.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(indices.insert(HandleTable::index_of(t->add(&o, 1))).second);
  EXPECT_FALSE(indices.count(HandleTable::index_of(other)));
}

TEST(HandleTable, AFullTableRefusesWithoutHandingOutTheEndMarker)
{
  auto t = fresh();
  int o = 0;
  std::vector<uint32_t> handles;
  // These adds fill indices 0 to 65534, and the last index stays unused as the end marker.
  for (uint32_t i = 0; i < HandleTable::EntryCount - 1; ++i) handles.push_back(t->add(&o, 1));
  EXPECT_EQ(HandleTable::index_of(handles.back()), 65534u);
  {
    support::AssertProbe probe;
    EXPECT_EQ(t->add(&o, 1), 0u);
    EXPECT_TRUE(probe.reported("unsigned(_active_entry_count) < (sizeof(_entry)/sizeof(_entry[0]))-1"));
  }
  // With every other slot taken, index 100 is the only one the next add can return.
  t->remove(handles[100]);
  EXPECT_EQ(HandleTable::index_of(t->add(&o, 1)), 100u);
}

TEST(HandleTable, ThreadsAddResolveAndRemoveConcurrently)
{
  HandleTable& t = HandleTable::global();
  // Other code may hold entries in the global table, so the count is compared with its starting
  // value and not with zero.
  uint32_t before = t.active_count();
  std::vector<std::thread> threads;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&t, k] {
      // Only the addresses matter. They differ between threads, so a handle that resolves to
      // another thread's object is noticed.
      int mine[64];
      for (int round = 0; round < 200; ++round) {
        uint32_t h[64];
        for (int i = 0; i < 64; ++i) h[i] = t.add(&mine[i], 1);
        for (int i = 0; i < 64; ++i)
          if (t.get(h[i]) != &mine[i]) ADD_FAILURE() << "thread " << k;
        for (int i = 0; i < 64; ++i) t.remove(h[i]);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(t.active_count(), before);
}

} // namespace
