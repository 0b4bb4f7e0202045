#include "Core/mem_Allocator.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(Allocators, GlobalAllocatorsAreNamedAndListed)
{
  EXPECT_STREQ(mem::std_mem().name(), "StdMem");
  EXPECT_STREQ(mem::tmp_mem().name(), "TmpMem");
  EXPECT_STREQ(mem::str_mem().name(), "StrMem");
  EXPECT_STREQ(mem::hstr_mem().name(), "HStrMem");
  EXPECT_STREQ(mem::rgn_mem().name(), "RgnMem");
  ASSERT_GE(mem::allocator_count(), 6);
  EXPECT_STREQ(mem::allocator_at(5)->name(), "TestMem");
}

TEST(Allocators, AllocReportsUsableSizeAndCounts)
{
  mem::Allocator& a = mem::tmp_mem();
  uint32_t allocs = a.stats().alloc_count;
  size_t usable = 0;
  void* p = a.alloc(100, &usable);
  ASSERT_NE(p, nullptr);
  EXPECT_GE(usable, 100u);
  EXPECT_EQ(a.size_of(p), usable);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  std::memset(p, 1, usable);
  a.free(p);
  EXPECT_EQ(a.stats().alloc_count, allocs + 1);
}
