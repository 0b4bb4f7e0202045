/*
 * Exercises a heap that grows through a hook: the sizes it returns, the steps in which it asks for
 * memory, its aborts on damaged blocks, and long random use. HookSpy passes requests on to the
 * operating system and records them in static members; GrowingHeap resets those records and builds
 * a heap on top, so a test reads what was recorded since the last hook was made. HeapStress drives
 * a set of operations with the shape of HeapOps and fills each block with a pattern, while
 * heap_info supplies the walk over the chunks between batches.
 */
#include "Core/mem_Allocator.h"
#include "Core/mem_Heap.h"
#include "Platform/os/os_Memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A hook over real memory that records what the heap asked for.
struct HookSpy {
  // The hook is a set of plain function pointers with no object behind them, so the records have
  // to be static. Hooks made in one process share them, and a second make() wipes what the first
  // recorded.
  static inline std::vector<size_t> reserves, commits;
  static inline std::string text;
  static inline bool refuse_reserve = false, refuse_commit = false;

  static void* reserve(size_t n)
  {
    reserves.push_back(n);
    return refuse_reserve ? nullptr : os::reserve(n);
  }
  static bool commit(void* at, size_t n)
  {
    commits.push_back(n);
    return !refuse_commit && os::commit(at, n);
  }
  static void report(const char* t) { text += t; }
  static void fail(const char* t) { fprintf(stderr, "box: %s", t); }

  static mem::CoreHook make()
  {
    reserves.clear();
    commits.clear();
    text.clear();
    refuse_reserve = refuse_commit = false;
    mem::CoreHook h;
    h.reserve = &reserve;
    h.commit = &commit;
    h.report = &report;
    h.fail = &fail;
    return h;
  }
};

// Owns the memory for the heap's state and the hook, and the heap goes on writing to that hook, as
// hook.total shows after a growth. Both must therefore stay in place while the heap is used: do
// not copy or move this struct.
struct GrowingHeap {
  std::vector<unsigned char> storage = std::vector<unsigned char>(mem::heap_state_size() + 16);
  mem::CoreHook hook = HookSpy::make();
  mem::Heap* heap;
  GrowingHeap()
  {
    // Rounds up to 16: storage at 0x1008 gives 0x1017, masked to 0x1010. The 16 spare bytes in
    // storage cover the shift, which is at most 15.
    void* at = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
    heap = mem::heap_create_growing(at, &hook);
  }
};

TEST(Heap, UsableSizesOfSmallAndBoundaryRequests)
{
  // Blocks are 16-byte aligned with 16 bytes of overhead, so usable sizes step by 16.
  struct Case {
    size_t request, usable;
  } cases[] = {{0, 16},     {1, 16},     {16, 16},    {17, 32},     {100, 112},   {480, 480},
               {481, 496},  {496, 496},  {497, 512},  {1000, 1008}, {4096, 4096}, {65536, 65536},
               {200000, 200000}};
  GrowingHeap g;
  mem::Heap* h = g.heap;
  for (const Case& c : cases) {
    void* p = mem::heap_alloc(h, c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << c.request;
    EXPECT_EQ(mem::chunk::usable_size(p), c.usable) << "request " << c.request;
    std::memset(p, 0x5c, mem::chunk::usable_size(p));
    mem::heap_free(h, p);
    EXPECT_EQ(mem::chunk::usable_size(p), 0u) << "a freed chunk has no usable size";
  }
  EXPECT_EQ(mem::chunk::usable_size(nullptr), 0u);
}

TEST(Heap, AlignedBlocksHonourTheAlignmentAndKeepTheHeapSound)
{
  GrowingHeap g;
  std::vector<void*> blocks;
  for (size_t align : {32u, 64u, 128u, 4096u, 48u /* rounds up to 64 */})
    for (size_t size : {1u, 100u, 3000u}) {
      void* p = mem::heap_alloc_aligned(g.heap, align, size);
      ASSERT_NE(p, nullptr);
      size_t want = align == 48 ? 64 : align;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % want, 0u) << align << " " << size;
      EXPECT_GE(mem::chunk::usable_size(p), size);
      std::memset(p, 1, mem::chunk::usable_size(p));
      blocks.push_back(p);
    }
  // Called for its walk over the chunks, not its result: a memset that ran past a block should
  // show up here, before the frees touch its neighbours.
  mem::heap_info(g.heap);
  for (void* p : blocks) mem::heap_free(g.heap, p);
  mem::HeapInfo info = mem::heap_info(g.heap);
  EXPECT_EQ(info.free_chunks, 0u) << "everything merged back into the tops";
}

TEST(Heap, FirstGrowthCommitsOneStepThroughTheHook)
{
  GrowingHeap g;
  void* p = mem::heap_alloc(g.heap, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(HookSpy::reserves, std::vector<size_t>{65536});
  EXPECT_EQ(HookSpy::commits, std::vector<size_t>{65536});
  EXPECT_EQ(g.hook.total, 65536);
  char* start = static_cast<char*>(mem::more_core(g.hook, 0)) - 65536;
  EXPECT_LE(start, static_cast<char*>(p));
  EXPECT_LT(static_cast<char*>(p), start + 65536);
  EXPECT_EQ(HookSpy::text, "MORECORE: committed 65536 (total 65536)\n");

  // More small blocks fit in the same step.
  for (int i = 0; i < 100; ++i) ASSERT_NE(mem::heap_alloc(g.heap, 64), nullptr);
  EXPECT_EQ(HookSpy::reserves.size(), 1u);

  // A large block needs a segment of its own, rounded up to whole steps.
  ASSERT_NE(mem::heap_alloc(g.heap, 200000), nullptr);
  ASSERT_EQ(HookSpy::reserves.size(), 2u);
  // Three steps are 196608 bytes, too few for 200000, so four are taken: 4 * 65536 = 262144.
  EXPECT_EQ(HookSpy::reserves[1], 262144u);
  EXPECT_EQ(HookSpy::text,
            "MORECORE: committed 65536 (total 65536)\nMORECORE: committed 262144 (total 327680)\n");
  mem::HeapInfo info = mem::heap_info(g.heap);
  EXPECT_EQ(info.segments, 2u);
  EXPECT_EQ(info.footprint, 327680u);
}

TEST(Heap, HookNeverGivesMemoryBack)
{
  mem::CoreHook hook = HookSpy::make();
  void* a = mem::more_core(hook, 100);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(mem::more_core(hook, 0), static_cast<char*>(a) + 100) << "the break is start + n, not the rounded end";
  EXPECT_EQ(mem::more_core(hook, -4096), nullptr);
  EXPECT_EQ(mem::more_core(hook, 0), static_cast<char*>(a) + 100);
  EXPECT_EQ(hook.total, 65536);
}

using HeapDeathTest = ::testing::Test;

TEST(HeapDeathTest, HookFailuresEndTheProcessWithTheirText)
{
  // The death statement runs in a child process, so the refusal flag never reaches the later
  // tests. It has to be set after make(), which clears it. 70000 bytes round up to two steps,
  // 131072.
  EXPECT_DEATH(
      {
        mem::CoreHook hook = HookSpy::make();
        HookSpy::refuse_reserve = true;
        mem::more_core(hook, 70000);
      },
      "box: MORECORE: failed to reserve 131072 bytes");
  EXPECT_DEATH(
      {
        mem::CoreHook hook = HookSpy::make();
        HookSpy::refuse_commit = true;
        mem::more_core(hook, 1);
      },
      "box: MORECORE: failed to commit 65536 bytes at 0x");
}

TEST(HeapDeathTest, DamagedOrForeignBlocksAbort)
{
  // A request for 40 has 48 usable bytes, so clearing 64 overruns by 16, the size of one chunk's
  // overhead.
  EXPECT_DEATH(
      {
        GrowingHeap g;
        char* p = static_cast<char*>(mem::heap_alloc(g.heap, 40));
        std::memset(p, 0, 64);   // runs over the block into the next chunk's footer word
        mem::heap_free(g.heap, p);
      },
      "footer");
  EXPECT_DEATH(
      {
        GrowingHeap g;
        void* p = mem::heap_alloc(g.heap, 40);
        mem::heap_alloc(g.heap, 40);
        mem::heap_free(g.heap, p);
        mem::heap_free(g.heap, p);
      },
      "not in use");
  EXPECT_DEATH(
      {
        GrowingHeap a;
        GrowingHeap b;
        void* p = mem::heap_alloc(a.heap, 40);
        mem::heap_realloc(b.heap, p, 80);
      },
      "does not name this heap");
  // The 40-byte block stands behind the first one, so the freed chunk cannot merge into the top
  // and stays a free chunk whose links can be damaged.
  EXPECT_DEATH(
      {
        GrowingHeap g;
        char* p = static_cast<char*>(mem::heap_alloc(g.heap, 1000));
        mem::heap_alloc(g.heap, 40);
        mem::heap_free(g.heap, p);
        std::memset(p, 0x7f, 16);   // scribbles over the free chunk's links
        mem::heap_info(g.heap);
      },
      "heap: ");
}

// Randomized use of one heap; every block carries a pattern that is checked before it goes back.
class HeapStress {
public:
  explicit HeapStress(uint32_t seed) : _rng(seed) {}

  // Mostly small blocks, some medium, a few large.
  size_t pick_size()
  {
    // The first range includes 0, so run() also meets empty requests and reallocs to nothing.
    uint32_t r = _rng() % 100;
    if (r < 70) return _rng() % 512;
    if (r < 95) return 512 + _rng() % 16384;
    return 16384 + _rng() % 300000;
  }

  // Ops supplies the allocation calls plus usable() and check(). Of 100 draws about 35 allocate,
  // 30 free, 15 realloc, 10 shrink and 10 expand, so the live set tends to grow. A failed
  // assertion only leaves this function; the caller has to look at HasFatalFailure before going
  // on.
  template <class Ops>
  void run(Ops& ops, int operations, int batch)
  {
    for (int n = 0; n < operations; ++n) {
      uint32_t r = _rng() % 100;
      if (_live.empty() || r < 35) {
        size_t size = pick_size();
        bool aligned = _rng() % 8 == 0;
        size_t align = size_t(32) << (_rng() % 6);
        void* p = aligned ? ops.alloc_aligned(align, size) : ops.alloc(size);
        if (!p) continue;
        if (aligned) {
          ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        }
        ASSERT_GE(ops.usable(p), size);
        add(p, size);
      } else {
        size_t i = _rng() % _live.size();
        ASSERT_TRUE(intact(_live[i])) << "block " << _live[i].id << " damaged at op " << n;
        if (r < 65) {
          ops.free(_live[i].p);
          _live[i] = _live.back();
          _live.pop_back();
        } else if (r < 80) {
          size_t size = (_rng() % 2) ? pick_size() : _live[i].size + _rng() % 256;
          void* p = ops.realloc(_live[i].p, size);
          if (!p && size == 0) {
            // A realloc to nothing gives the block back.
            _live[i] = _live.back();
            _live.pop_back();
            continue;
          }
          // A failed realloc leaves the old block valid, so its entry stays in the list and is
          // checked again later.
          if (!p) continue;
          ASSERT_GE(ops.usable(p), size);
          Block b = _live[i];
          b.p = p;
          // Only the common prefix survives a realloc: from 300 to 100 bytes, 100 are compared
          // under the old id. add() then writes a fresh pattern over the new size under a new id.
          size_t keep = std::min(b.size, size);
          b.size = keep;
          ASSERT_TRUE(intact(b)) << "realloc lost contents of block " << b.id;
          _live[i] = _live.back();
          _live.pop_back();
          add(p, size);
        } else if (r < 90) {
          size_t size = _live[i].size / 2;
          void* before = _live[i].p;
          if (ops.shrink(_live[i].p, size) != before) FAIL() << "shrink moved a block";
          _live[i].size = std::min(_live[i].size, size);
          ASSERT_GE(ops.usable(before), size);
        } else {
          size_t u = ops.usable(_live[i].p);
          size_t size = u + (_rng() % 3) * 16;
          void* e = ops.expand(_live[i].p, size);
          ASSERT_TRUE(e == nullptr || e == _live[i].p) << "expand moved a block";
          if (e) {
            ASSERT_GE(ops.usable(e), size);
          }
        }
      }
      if (n % batch == batch - 1) {
        ops.check();
        for (const Block& b : _live) ASSERT_TRUE(intact(b)) << "block " << b.id << " damaged";
      }
    }
    for (const Block& b : _live) {
      ASSERT_TRUE(intact(b));
      ops.free(b.p);
    }
    _live.clear();
    ops.check();
  }

private:
  struct Block {
    void* p;
    size_t size;
    uint32_t id;
  };
  // Block 1 starts with 32, 39, 46. The step of 7 makes the bytes repeat only after 256, so
  // contents shifted by a few bytes show; ids 256 apart share a pattern.
  static uint8_t pattern(uint32_t id, size_t i) { return uint8_t(id * 31 + i * 7 + 1); }
  void add(void* p, size_t size)
  {
    Block b{p, size, _next++};
    auto* c = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < size; ++i) c[i] = pattern(b.id, i);
    _live.push_back(b);
  }
  bool intact(const Block& b) const
  {
    const auto* c = static_cast<const uint8_t*>(b.p);
    for (size_t i = 0; i < b.size; ++i)
      if (c[i] != pattern(b.id, i)) return false;
    return true;
  }

  std::mt19937 _rng;
  std::vector<Block> _live;
  uint32_t _next = 1;
};

struct HeapOps {
  mem::Heap* h;
  void* alloc(size_t n) { return mem::heap_alloc(h, n); }
  void* alloc_aligned(size_t a, size_t n) { return mem::heap_alloc_aligned(h, a, n); }
  void free(void* p) { mem::heap_free(h, p); }
  void* realloc(void* p, size_t n) { return mem::heap_realloc(h, p, n); }
  // A realloc to 0 would give the block back, so a shrink to nothing asks for 1 byte and keeps the
  // block.
  void* shrink(void* p, size_t n) { return mem::heap_realloc(h, p, n ? n : 1); }
  void* expand(void* p, size_t n) { return mem::chunk::usable_size(p) >= n ? p : nullptr; }
  size_t usable(void* p) { return mem::chunk::usable_size(p); }
  void check()
  {
    mem::HeapInfo info = mem::heap_info(h);
    ASSERT_EQ(info.free_bytes + info.used_bytes, info.footprint) << "chunks do not tile the segments";
  }
};

TEST(Heap, RandomizedUseKeepsTheHeapConsistent)
{
  for (uint32_t seed : {1u, 77u, 20261216u}) {
    GrowingHeap g;
    HeapOps ops{g.heap};
    HeapStress stress(seed);
    stress.run(ops, 40000, 500);
    if (HasFatalFailure()) return;
    mem::HeapInfo info = mem::heap_info(g.heap);
    EXPECT_EQ(info.used_bytes, 48u * info.segments) << "nothing but the segment fences is in use (seed " << seed << ")";
  }
}

} // namespace
