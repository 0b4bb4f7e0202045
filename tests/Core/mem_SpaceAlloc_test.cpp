/*
 * Exercises an allocator that runs a private heap inside a region of fixed size handed to it. The
 * tests compare its statistics with its free bytes, push requests past the capacity, and check
 * what a reset reports. stats().current has to equal capacity minus free bytes, so it covers chunk
 * overhead and bookkeeping as well as the blocks. After a reset, or on a region too small, the
 * allocator has no heap and its requests return null.
 */
#include "Core/mem_Heap.h"
#include "Core/mem_SpaceAlloc.h"
#include "tests/support/support_CaptureLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "tests/support/support_AssertProbe.h"

namespace {

// A region taken from StdMem, as the engine's space allocators take theirs.
struct Region {
  // Declare the Region before the allocator built on it: locals are destroyed in reverse order, so
  // the memory outlives its user.
  size_t size;
  void* p;
  explicit Region(size_t n) : size(n), p(mem::std_mem().alloc_aligned(n, 128)) {}
  ~Region() { mem::std_mem().free(p); }
};

int32_t used(const mem::SpaceAlloc& a) { return int32_t(a.capacity() - a.free_bytes()); }

TEST(SpaceAlloc, StartsWithItsBookkeepingCountedAsUsed)
{
  Region r(1 << 20);
  mem::SpaceAlloc a("PS-Test", r.p, r.size);
  ASSERT_TRUE(a.has_heap());
  EXPECT_STREQ(a.name(), "PS-Test");
  EXPECT_GT(a.stats().current, 0);
  EXPECT_EQ(a.stats().current, used(a));
  EXPECT_EQ(a.stats().alloc_count, 0u);
  EXPECT_EQ(a.stats().live, 0);
}

TEST(SpaceAlloc, RefusesRequestsOverItsCapacity)
{
  Region r(256 * 1024);
  mem::SpaceAlloc a("Cap", r.p, r.size);
  void* first = a.alloc(1000);
  ASSERT_NE(first, nullptr);
  int32_t u = a.stats().current;
  size_t c = a.capacity();
  mem::AllocStats before = a.stats();

  // Each request counts one chunk's overhead (16 bytes) against the capacity.
  for (size_t request : {c - size_t(u) - 16, c - size_t(u), c, c * 2}) {
    // The smallest of these, c - u - 16, comes to exactly c once u and the 16 bytes of overhead
    // are added, and is refused as well: the limit itself is out of reach.
    EXPECT_EQ(a.alloc(request), nullptr) << request;
    EXPECT_EQ(a.alloc_aligned(request, 64), nullptr) << request;
    EXPECT_EQ(a.realloc(first, request), nullptr) << request;
  }
  EXPECT_EQ(a.stats().current, before.current);
  EXPECT_EQ(a.stats().live, before.live);
  EXPECT_EQ(a.stats().alloc_count, before.alloc_count);
  EXPECT_EQ(mem::chunk::usable_size(first), 1008u) << "a refused realloc leaves the block alone";

  // Below the limit the heap serves as far as it has room.
  void* big = a.alloc(c / 2);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(a.stats().current, used(a));
  a.free(big);
  a.free(first);
  EXPECT_EQ(a.stats().current, used(a));
}

TEST(SpaceAlloc, ExpandNeverMovesAndResizeReportsTheUsableSize)
{
  Region r(64 * 1024);
  mem::SpaceAlloc a("Exp", r.p, r.size);
  size_t u = 0;
  char* p = static_cast<char*>(a.alloc(100, &u));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(u, 112u);
  std::memset(p, 7, u);

  size_t out = 0;
  EXPECT_EQ(a.expand(p, u + 1, &out), nullptr);
  EXPECT_EQ(out, u);
  EXPECT_EQ(a.expand(p, u, &out), p);
  EXPECT_EQ(a.resize(p, u, &out), p);
  EXPECT_EQ(out, u);
  // A resize to the size already held counts as a resize and nothing more; the two expands are the
  // direct calls, the refused one included.
  EXPECT_EQ(a.stats().resize_count, 1u);
  EXPECT_EQ(a.stats().shrink_count, 0u);
  EXPECT_EQ(a.stats().expand_count, 2u);

  // Shrinking through resize goes through the locked front's shrink and keeps the block in place.
  EXPECT_EQ(a.resize(p, 40, &out), p);
  EXPECT_EQ(out, 48u);
  EXPECT_EQ(a.stats().shrink_count, 1u);
  EXPECT_EQ(p[0], 7);
  EXPECT_EQ(p[39], 7);
  EXPECT_EQ(a.stats().current, used(a));
  a.free(p);
}

TEST(SpaceAlloc, ResetOfAnEmptyAllocatorIsSilentAndAFullOneReportsItsBlock)
{
  Region r(64 * 1024);
  {
    mem::SpaceAlloc a("Empty", r.p, r.size);
    void* p = a.alloc(300);
    a.free(p);
    // Started only now, so that it catches the lines of reset() alone.
    support::CaptureLog log;
    a.reset();
    EXPECT_TRUE(log.lines().empty()) << log.text();
    EXPECT_FALSE(a.has_heap());
    EXPECT_EQ(a.alloc(10), nullptr) << "a reset allocator serves nothing";
  }
  {
    mem::SpaceAlloc a("Full", r.p, r.size);
    size_t baseline = a.free_bytes();
    void* p = a.alloc(100);
    ASSERT_NE(p, nullptr);
    support::CaptureLog log;
    support::AssertProbe probe;
    a.reset();
    EXPECT_TRUE(probe.reported("info.fordblks == _total_free_space"));
    // 100 bytes take 112 usable plus 16 of overhead, so the free space is 128 short of what the
    // empty allocator had.
    std::string want = "attempt to reset non-empty allocator Full (" + std::to_string(baseline - 128) +
                       " != " + std::to_string(baseline) + ")\n";
    EXPECT_TRUE(log.contains(LogLevel::Error, "SpaceAlloc", want)) << log.text();
    EXPECT_TRUE(log.contains("info.fordblks == _total_free_space")) << "the assertion is reported too";
    EXPECT_FALSE(a.has_heap());
  }
}

TEST(SpaceAlloc, ARegionTooSmallForTheHeapGetsNone)
{
  alignas(16) static char tiny[128];
  support::CaptureLog log;
  mem::SpaceAlloc a("Tiny", tiny, sizeof tiny);
  EXPECT_FALSE(a.has_heap());
  EXPECT_TRUE(log.contains(LogLevel::Error, "SpaceAlloc", "too small")) << log.text();
  EXPECT_EQ(a.alloc(1), nullptr);
  EXPECT_EQ(a.realloc(nullptr, 1), nullptr);
  a.free(nullptr);
}

// Randomized use through the locked front; the statistics must follow the heap exactly.
TEST(SpaceAlloc, RandomizedUseKeepsStatisticsAndHeapInStep)
{
  Region r(4 << 20);
  mem::SpaceAlloc a("Stress", r.p, r.size);
  std::mt19937 rng(4242);
  struct Block {
    char* p;
    size_t size;
    char fill;
  };
  std::vector<Block> live;
  auto intact = [](const Block& b) {
    for (size_t i = 0; i < b.size; ++i)
      if (b.p[i] != b.fill) return false;
    return true;
  };
  for (int n = 0; n < 30000; ++n) {
    uint32_t op = rng() % 10;
    if (live.empty() || op < 4) {
      size_t size = (rng() % 4) ? rng() % 600 : rng() % 40000;
      char* p = static_cast<char*>((rng() % 5) ? a.alloc(size) : a.alloc_aligned(size, 256));
      // Four draws in ten allocate and three free, so the live set grows until the region fills;
      // null from alloc is then a normal answer.
      if (!p) continue;
      char fill = char(rng());
      std::memset(p, fill, size);
      live.push_back({p, size, fill});
      continue;
    }
    size_t i = rng() % live.size();
    // b refers into live. Where the entry is removed, pop_back may destroy the very element b
    // names, so no path may use b after it.
    Block& b = live[i];
    ASSERT_TRUE(intact(b)) << "op " << n;
    if (op < 7) {
      a.free(b.p);
      b = live.back();
      live.pop_back();
    } else if (op == 7) {
      size_t size = rng() % 3000;
      char* p = static_cast<char*>(a.realloc(b.p, size));
      if (size == 0) {
        ASSERT_EQ(p, nullptr);
        b = live.back();
        live.pop_back();
        continue;
      }
      if (!p) continue;
      b.p = p;
      // The common prefix is checked first; comparing the full new size before the memset would
      // read bytes that were never filled.
      b.size = std::min(b.size, size);
      ASSERT_TRUE(intact(b)) << "realloc lost contents at op " << n;
      std::memset(p, b.fill, size);
      b.size = size;
    } else if (op == 8) {
      size_t out = 0;
      a.shrink(b.p, b.size / 2, &out);
      b.size /= 2;
      ASSERT_GE(out, b.size);
    } else {
      size_t out = 0;
      // b.size stays as it is even on success, because bytes past it hold no fill. A block of 100
      // has 112 usable, so 108 fits where it is.
      void* e = a.expand(b.p, b.size + 8, &out);
      ASSERT_TRUE(e == nullptr || e == b.p);
      ASSERT_EQ(out, a.size_of(b.p));
    }
    if (n % 250 == 0) {
      ASSERT_EQ(a.stats().current, used(a)) << "op " << n;
      ASSERT_EQ(a.stats().live, int32_t(live.size())) << "op " << n;
    }
  }
  for (const Block& b : live) {
    ASSERT_TRUE(intact(b));
    a.free(b.p);
  }
  EXPECT_EQ(a.stats().live, 0);
  EXPECT_EQ(a.stats().current, used(a));
  support::CaptureLog log;
  // Silence means the free space is back at its starting value, so splits and merges lost nothing.
  a.reset();
  EXPECT_TRUE(log.lines().empty()) << "every block went back: " << log.text();
}

} // namespace
