#include "Core/mem_Allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Core/mem_Heap.h"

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

// Eight threads hammer the locked front, some of it from inside the re-entered lock; each block carries
// its owner's pattern, so a block handed to two threads at once, or damaged by a racing split or merge,
// shows. Afterwards the whole heap must pass its consistency walk and the counters must balance.
TEST(Allocators, LockedFrontUnderEightThreadsKeepsTheHeapWhole)
{
  mem::Allocator& a = mem::tmp_mem();
  const int32_t live_before = a.stats().live;
  const int32_t current_before = a.stats().current;
  std::atomic<int> damaged{0};

  auto worker = [&](int id) {
    constexpr int kSlots = 64;
    void* slot[kSlots] = {};
    size_t size[kSlots] = {};
    uint32_t x = 0x9E3779B9u * uint32_t(id + 1);
    auto fill = [id](void* p, size_t n) { std::memset(p, 0x40 + id, n); };
    auto intact = [id](const void* p, size_t n) {
      const unsigned char* b = static_cast<const unsigned char*>(p);
      for (size_t i = 0; i < n; ++i)
        if (b[i] != 0x40 + id) return false;
      return true;
    };
    for (int round = 0; round < 20000; ++round) {
      x = x * 1664525u + 1013904223u;
      int k = int(x >> 26);
      size_t n = 1 + ((x >> 8) % 1024);
      if (slot[k] && !intact(slot[k], size[k])) damaged.fetch_add(1);
      switch ((x >> 4) % 3) {
      case 0:
        a.free(slot[k]);
        slot[k] = a.alloc(n);
        break;
      case 1:
        slot[k] = a.realloc(slot[k], n);
        break;
      default: {
        // The lock is re-entrant: a caller holding it may allocate.
        mem::MemLock hold;
        void* extra = a.alloc(n);
        a.free(slot[k]);
        slot[k] = extra;
        break;
      }
      }
      size[k] = slot[k] ? n : 0;
      if (slot[k]) fill(slot[k], n);
    }
    for (int k = 0; k < kSlots; ++k) {
      if (slot[k] && !intact(slot[k], size[k])) damaged.fetch_add(1);
      a.free(slot[k]);
    }
  };

  {
    // The thread objects themselves come from TmpMem too: gone before the counters are compared.
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back(worker, i);
    for (std::thread& t : threads) t.join();
  }

  EXPECT_EQ(damaged.load(), 0);
  mem::HeapInfo info;
  {
    mem::MemLock hold;
    info = mem::heap_info(mem::global_heap());
  }
  EXPECT_GT(info.free_chunks, 0u);
  EXPECT_EQ(a.stats().live, live_before);
  EXPECT_EQ(a.stats().current, current_before);
}
