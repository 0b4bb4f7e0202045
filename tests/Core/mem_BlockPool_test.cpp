/*
 * Pins down the order in which a pool of equal-sized blocks hands out and takes back its storage.
 * A test sets a pool up with init(block size, count), drains it with alloc until null, mixes in
 * frees and ends with release. Reuse has to be last in, first out, also while part of the storage
 * has never been handed out.
 */
#include "Core/mem_BlockPool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

TEST(BlockPool, HandsOutSuccessiveBlocksThenNull)
{
  BlockPool pool;
  ASSERT_TRUE(pool.init(44, 10));
  const uint8_t* storage = static_cast<const uint8_t*>(pool.storage());
  // Blocks lie exactly 44 bytes apart with no header between them: block 3 starts at storage +
  // 132.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pool.alloc(), storage + 44 * i) << i;
  EXPECT_EQ(pool.alloc(), nullptr);
  EXPECT_EQ(pool.free_count(), 0u);
  pool.release();
}

TEST(BlockPool, FreedBlocksComeBackLastFreedFirst)
{
  BlockPool pool;
  ASSERT_TRUE(pool.init(8, 10));
  std::vector<void*> b;
  for (int i = 0; i < 10; ++i) b.push_back(pool.alloc());
  pool.free(b[3]);
  pool.free(b[7]);
  EXPECT_EQ(pool.alloc(), b[7]);
  EXPECT_EQ(pool.alloc(), b[3]);
  EXPECT_EQ(pool.alloc(), nullptr);

  // A full pool emptied in some order refills in the reverse order.
  const int order[] = {5, 0, 9, 2, 4, 1, 8, 3, 6, 7};
  for (int i : order) pool.free(b[i]);
  EXPECT_EQ(pool.free_count(), 10u);
  for (int k = 9; k >= 0; --k) EXPECT_EQ(pool.alloc(), b[order[k]]) << k;
  EXPECT_EQ(pool.alloc(), nullptr);
  pool.release();
}

TEST(BlockPool, FreeingBeforeTheLazyLinkReachesTheEndKeepsEveryBlockDistinct)
{
  // Frees mixed with allocations while only part of the list has been linked.
  BlockPool pool;
  ASSERT_TRUE(pool.init(4, 6));
  void* a = pool.alloc();
  void* b = pool.alloc();
  pool.free(a);
  // b is still out, so the five blocks left are a and the four never handed out; insert fails if
  // one comes twice.
  std::set<void*> seen = {b};
  for (int i = 0; i < 5; ++i) {
    void* p = pool.alloc();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(seen.insert(p).second);
  }
  EXPECT_EQ(pool.alloc(), nullptr);
  pool.free(b);
  EXPECT_EQ(pool.alloc(), b);
  pool.release();
}

TEST(BlockPool, StorageThatCannotBeHadLeavesAPoolThatHandsOutNothing)
{
  BlockPool pool;
  EXPECT_FALSE(pool.init(0x80000000u, 0xFFFFFFFFu));
  EXPECT_EQ(pool.alloc(), nullptr);
  EXPECT_EQ(pool.capacity(), 0u);
  pool.release();

  BlockPool never_initialised;
  EXPECT_EQ(never_initialised.alloc(), nullptr);
}

} // namespace
