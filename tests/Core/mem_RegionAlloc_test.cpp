#include "Core/mem_RegionAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Core/core_Array.h"
#include "Core/mem_Heap.h"

namespace {

constexpr size_t kChunkOverhead = mem::chunk::kOverhead;

struct RegionDeleter {
  void operator()(mem::RegionAlloc* r) const { delete r; }
};
using RegionPtr = std::unique_ptr<mem::RegionAlloc, RegionDeleter>;

RegionPtr make(uint32_t first, uint32_t next = 0) { return RegionPtr(mem::create_region_alloc(first, next)); }

TEST(RegionAlloc, FirstBlockFitsALargeRequestAndTheNextUsesTheNextSize)
{
  RegionPtr r = make(256, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->next_block_size(), 256u);
  size_t out = 0;
  void* a = r->alloc(1000, &out);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(out, 1008u);
  EXPECT_EQ(r->first_block()->capacity, 1008 + kChunkOverhead);
  EXPECT_EQ(r->first_block()->remaining, 0u);

  void* b = r->alloc(8, &out);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(r->current_block(), r->first_block());
  EXPECT_GE(r->current_block()->capacity, 256 + kChunkOverhead);
  EXPECT_EQ(r->first_block()->next, r->current_block());
}

TEST(RegionAlloc, PiecesCarryTheHeapHeadSoAnySizerReadsThem)
{
  RegionPtr r = make(1024);
  const size_t sizes[] = {0, 1, 15, 16, 17, 100, 1000, 5000};
  for (size_t s : sizes) {
    size_t out = 0;
    void* p = r->alloc(s, &out);
    ASSERT_NE(p, nullptr) << s;
    EXPECT_EQ(uintptr_t(p) % 16, 0u) << s;
    EXPECT_GE(out, s);
    EXPECT_EQ(out % 16, 0u);
    EXPECT_EQ(r->size_of(p), out) << s;
    EXPECT_EQ(mem::chunk::usable_size(p), out) << s;
    std::memset(p, 0xEE, out);  // filling a piece must not damage the next piece's head
  }
}

TEST(RegionAlloc, ExactFitFillsTheBlock)
{
  // A 64-byte block: a 16-byte piece takes 32, leaving exactly 32 for the next 16-byte piece.
  RegionPtr r = make(64 - kChunkOverhead, 64 - kChunkOverhead);
  void* a = r->alloc(16);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(r->current_block()->remaining, 32u);
  void* b = r->alloc(16);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(r->current_block(), r->first_block());
  EXPECT_EQ(r->current_block()->remaining, 0u);
  EXPECT_EQ(static_cast<uint8_t*>(b), static_cast<uint8_t*>(a) + 32);
  // One byte more does not fit and opens a second block.
  EXPECT_NE(r->alloc(1), nullptr);
  EXPECT_NE(r->current_block(), r->first_block());
}

TEST(RegionAlloc, AlignedPiecesKeepAHeaderInFront)
{
  RegionPtr r = make(4096);
  r->alloc(8);  // put the cursor off any larger alignment
  const size_t aligns[] = {16, 32, 64, 256, 4096};
  for (size_t al : aligns) {
    size_t out = 0;
    uint8_t* p = static_cast<uint8_t*>(r->alloc_aligned(40, al, &out));
    ASSERT_NE(p, nullptr) << al;
    EXPECT_EQ(uintptr_t(p) % al, 0u) << al;
    EXPECT_GE(out, 40u) << al;
    EXPECT_EQ(r->size_of(p), out) << al;
    std::memset(p, 0x5A, 40);
    // realloc reads that header: a size it holds keeps the piece, a larger one copies the contents.
    EXPECT_EQ(r->realloc(p, 40), p);
    uint8_t* q = static_cast<uint8_t*>(r->realloc(p, out + 1));
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, p);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(q[i], 0x5A);
  }
}

TEST(RegionAlloc, ReallocShrinkExpandAndResize)
{
  RegionPtr r = make(1024);
  size_t out = 0;
  char* p = static_cast<char*>(r->alloc(64, &out));
  std::strcpy(p, "region piece");
  EXPECT_EQ(r->realloc(p, 10, &out), p);
  EXPECT_EQ(out, 64u);
  char* q = static_cast<char*>(r->realloc(p, 200, &out));
  ASSERT_NE(q, p);
  EXPECT_STREQ(q, "region piece");
  EXPECT_EQ(out, 208u);
  EXPECT_STREQ(p, "region piece");  // the old piece stays until reset
  EXPECT_NE(r->realloc(nullptr, 24), nullptr);

  EXPECT_EQ(r->expand(q, 208, &out), q);
  EXPECT_EQ(r->expand(q, 209, &out), nullptr);
  EXPECT_EQ(out, 208u);
  EXPECT_EQ(r->expand(nullptr, 1, &out), nullptr);
  EXPECT_EQ(out, 0u);

  EXPECT_EQ(r->resize(nullptr, 8), nullptr);
  EXPECT_EQ(r->resize(q, 208, &out), q);
  EXPECT_EQ(out, 208u);
  EXPECT_EQ(r->resize(q, 50, &out), q);
  EXPECT_EQ(r->resize(q, 500, &out), nullptr);
  r->shrink(q, 8, &out);
  EXPECT_EQ(out, 208u);
  r->free(q);  // nothing happens
  EXPECT_STREQ(q, "region piece");
}

TEST(RegionAlloc, ResetStartsAgainWithTheFirstBlockSize)
{
  RegionPtr r = make(128, 4096);
  for (int i = 0; i < 50; ++i) ASSERT_NE(r->alloc(100), nullptr);
  r->reset();
  EXPECT_EQ(r->first_block(), nullptr);
  EXPECT_NE(r->alloc(16), nullptr);
  EXPECT_EQ(r->first_block()->capacity, 128 + kChunkOverhead);
}

// Block addresses in chain order.
std::vector<const mem::RegionAlloc::Block*> chain(const mem::RegionAlloc& r)
{
  std::vector<const mem::RegionAlloc::Block*> out;
  for (const mem::RegionAlloc::Block* b = r.first_block(); b; b = b->next) out.push_back(b);
  return out;
}

TEST(RegionAlloc, RewindRefillsTheKeptBlocksAndAnOversizedPieceJoinsTheChain)
{
  RegionPtr r = make(256, 256);
  ASSERT_TRUE(r);
  const uint64_t backing_before = mem::rgn_mem().stats().alloc_count;
  std::vector<void*> first_pass;
  for (int i = 0; i < 6; ++i) first_pass.push_back(r->alloc(100));
  const auto blocks = chain(*r);
  ASSERT_GE(blocks.size(), 3u);
  const uint64_t backing_after = mem::rgn_mem().stats().alloc_count;
  EXPECT_EQ(backing_after - backing_before, blocks.size());

  // The same pieces again, from the same blocks in the same order, without a new block.
  r->rewind();
  EXPECT_EQ(r->current_block(), r->first_block());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(r->alloc(100), first_pass[size_t(i)]) << i;
  EXPECT_EQ(chain(*r), blocks);
  EXPECT_EQ(mem::rgn_mem().stats().alloc_count, backing_after);

  // A piece no kept block holds gets a block of its own right after the current one; the kept blocks
  // behind it stay in the chain (and are used next).
  r->rewind();
  std::memset(r->alloc(100), 1, 100);
  void* big = r->alloc(1000);
  ASSERT_NE(big, nullptr);
  std::memset(big, 2, 1000);
  const auto grown = chain(*r);
  ASSERT_EQ(grown.size(), blocks.size() + 1);
  EXPECT_EQ(grown[0], blocks[0]);
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(grown[i + 1], blocks[i]) << i;
  EXPECT_EQ(r->alloc(200), static_cast<const void*>(blocks[1]->start + kChunkOverhead));
}

TEST(RegionAlloc, ARequestNoBlockCanHoldIsRefused)
{
  RegionPtr r = make(64);
  EXPECT_EQ(r->alloc(size_t(1) << 40), nullptr);
  EXPECT_EQ(r->alloc_aligned(64, 24), nullptr);  // not a power of two
  EXPECT_EQ(r->alloc_aligned(SIZE_MAX - 8, 64), nullptr);  // size + alignment must not wrap
  EXPECT_NE(r->alloc(16), nullptr);
}

TEST(RegionAlloc, HasNoNameAndNoStatistics)
{
  RegionPtr r = make(256);
  for (int i = 0; i < 10; ++i) r->alloc(30);
  EXPECT_STREQ(r->name(), "");
  EXPECT_EQ(r->stats().alloc_count, 0u);
  EXPECT_EQ(r->stats().current, 0);
  for (int i = 0; i < mem::allocator_count(); ++i) EXPECT_NE(mem::allocator_at(i), r.get());
}

TEST(RegionAlloc, BacksAGrowingArray)
{
  RegionPtr r = make(256);
  Array<uint32_t> a(r.get());
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(a.add(1, &i), i);
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(a[i], i);
  EXPECT_GE(r->size_of(a.begin()), 5000 * sizeof(uint32_t));
}

} // namespace
