/*
 * Checks that the pool hands out its own copies of texts and creates its memory region with the
 * first add. Release drops the blocks, and with them the copies, but keeps the region object for
 * further use.
 */
#include "Core/core_StringPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/mem_Heap.h"
#include "Core/mem_RegionAlloc.h"

namespace {

TEST(StringPool, CopiesTextsAndKeepsTheRegionAcrossRelease)
{
  StringPool pool(1024);
  EXPECT_EQ(pool.region(), nullptr);

  const char* empty = pool.add("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  mem::RegionAlloc* region = pool.region();
  ASSERT_NE(region, nullptr);

  std::vector<std::string> texts;
  std::vector<const char*> copies;
  for (int i = 0; i < 300; ++i) {
    texts.push_back("text number " + std::to_string(i) + std::string(size_t(i % 50), 'x'));
    copies.push_back(pool.add(texts.back().c_str()));
    ASSERT_NE(copies.back(), nullptr);
    EXPECT_NE(copies.back(), texts.back().c_str());
  }
  // Compared after all adds, so a later text overwriting an earlier copy would show.
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], copies[i]) << i;

  // Longer than a block: the region opens a block large enough for it.
  std::string big(5000, 'q');
  const char* big_copy = pool.add(big.c_str());
  ASSERT_NE(big_copy, nullptr);
  EXPECT_EQ(big, big_copy);

  pool.release();
  EXPECT_EQ(pool.region(), region);
  EXPECT_EQ(region->first_block(), nullptr);
  EXPECT_STREQ(pool.add("again"), "again");
  // The new block has the ordinary size again; the 5000-character text did not raise it.
  EXPECT_EQ(region->first_block()->capacity, 1024u + mem::chunk::kOverhead);
}

} // namespace
