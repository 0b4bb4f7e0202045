/*
 * Exercises mem::RemoteHeap, which carves ranges out of larger device buffers called pages. An
 * allocation returns a page's buffer and an offset, and that pair is what a caller passes back to
 * free. The Heap helper binds the shared test device; heaps built without it show what happens
 * when no page can be made. Expected offsets follow from the earlier calls in the same test, so
 * the order of alloc and free matters.
 */
#include "render-dx11/mem_RemoteHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Platform/gpu/gpu_Device.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_CaptureLog.h"
#include "tests/support/support_RenderDevice.h"

namespace {

constexpr uint32_t MiB = 0x100000;

struct Heap {
  mem::RemoteHeap heap{"VB", gpu::bind_vertex_buffer};
  Heap() { heap.set_device(support::render_env().device.get()); }

  // The result carries the size asked for, not the rounded one: alloc(100) reports 100 although
  // the next block starts at 128. A failed request is recorded without stopping the test.
  uint32_t alloc(uint32_t size, gpu::Buffer** page = nullptr)
  {
    mem::RemoteHeap::Result r;
    EXPECT_TRUE(heap.alloc(size, &r)) << size;
    EXPECT_EQ(r.size, size);
    if (page) *page = r.buffer;
    return r.offset;
  }
};

} // namespace

TEST(RemoteHeap, FirstPageAndConsecutiveOffsets)
{
  Heap h;
  support::CaptureLog log;
  gpu::Buffer* first = nullptr;
  gpu::Buffer* second = nullptr;
  EXPECT_EQ(h.alloc(100, &first), 0u);
  EXPECT_EQ(h.alloc(100, &second), 128u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(log.text(), "\"VB\" allocated page (1 in total)\n");
  ASSERT_EQ(h.heap.page_count(), 1u);
  EXPECT_EQ(h.heap.page(0).size, 2 * MiB);
  // The page is a default-usage vertex buffer of the page's size on the device.
  EXPECT_EQ(first->desc().byte_width, 2 * MiB);
  EXPECT_EQ(first->desc().usage, gpu::Usage::Default);
  EXPECT_EQ(first->desc().bind_flags, uint32_t(gpu::bind_vertex_buffer));
  EXPECT_EQ(h.alloc(1), 256u); // sizes round to 64 bytes, so offsets stay 64-byte aligned
  EXPECT_EQ(h.alloc(64), 320u);
}

TEST(RemoteHeap, PageSizesFollowTheRequest)
{
  // Pages double from 2 MiB until the request fits: 3 MiB gets 4, 9 MiB gets 16. A request of
  // exactly 2 MiB leaves no room, so the next 64 bytes need a second page.
  const struct {
    uint32_t request;
    uint32_t page_size;
    bool page_full;
  } cases[] = {{3 * MiB, 4 * MiB, false}, {2 * MiB, 2 * MiB, true}, {2 * MiB + 1, 4 * MiB, false}, {9 * MiB, 16 * MiB, false}};
  for (const auto& c : cases) {
    Heap h;
    EXPECT_EQ(h.alloc(c.request), 0u);
    ASSERT_EQ(h.heap.page_count(), 1u);
    EXPECT_EQ(h.heap.page(0).size, c.page_size) << c.request;
    h.alloc(64);
    EXPECT_EQ(h.heap.page_count(), c.page_full ? 2u : 1u) << c.request;
  }
}

TEST(RemoteHeap, FreeBlocksAreReusedWhenTheWasteIsSmall)
{
  // A free block of capacity 256 below a block in use: reused by 200 and 129, not by 64.
  const struct {
    uint32_t request;
    uint32_t offset;
  } cases[] = {{200, 0}, {256, 0}, {129, 0}, {64, 320}, {128, 320}, {257, 320}};
  for (const auto& c : cases) {
    Heap h;
    ASSERT_EQ(h.alloc(256, nullptr), 0u);
    gpu::Buffer* page = nullptr;
    ASSERT_EQ(h.alloc(64, &page), 256u);
    // The 64-byte block at 256 stays in use, so the page survives this free. 129 rounds to 192 and
    // wastes 64 of the 256; 128 would waste half and goes on top at 320 instead, as does 257,
    // which does not fit.
    h.heap.free(page, 0);
    EXPECT_EQ(h.alloc(c.request), c.offset) << c.request;
  }

  // Among the blocks that fit, the least waste wins; on equal waste the first.
  Heap h;
  gpu::Buffer* page = nullptr;
  // The offsets come out as a = 0, b = 320 and c = 576. The keep blocks separate the three and
  // hold c off the top, where a freed block is trimmed instead of kept for reuse.
  const uint32_t a = h.alloc(256, &page), keep1 = h.alloc(64);
  const uint32_t b = h.alloc(192), keep2 = h.alloc(64);
  const uint32_t c = h.alloc(192), keep3 = h.alloc(64);
  (void)keep1, (void)keep2, (void)keep3;
  h.heap.free(page, a);
  h.heap.free(page, b);
  h.heap.free(page, c);
  // 150 rounds to 192, which wastes nothing in b or c but 64 in a, so a is taken last although it
  // lies lowest.
  EXPECT_EQ(h.alloc(150), b);
  EXPECT_EQ(h.alloc(150), c);
  EXPECT_EQ(h.alloc(150), a);
}

TEST(RemoteHeap, FreedBlocksAtTheTopAreTrimmed)
{
  Heap h;
  gpu::Buffer* page = nullptr;
  h.alloc(100, &page);
  // b covers 128 to 1152 and c starts there. Without trimming, 64 bytes would waste too much of
  // b's 1024 and land at 1280.
  const uint32_t b = h.alloc(1000);
  const uint32_t c = h.alloc(100);
  h.heap.free(page, c);
  h.heap.free(page, b);
  // Both free blocks at the top go; the new block starts where the lower of them started, with its own
  // size, and the next one right behind it.
  EXPECT_EQ(h.alloc(64), b);
  EXPECT_EQ(h.alloc(64), b + 64);
  EXPECT_EQ(h.heap.page(0).state->_size, 3u);
  // The block at the base is never trimmed away, only reused.
  Heap base;
  gpu::Buffer* p2 = nullptr;
  base.alloc(512, &p2);
  const uint32_t top = base.alloc(64);
  base.heap.free(p2, 0);
  EXPECT_EQ(base.alloc(2048), 576u);
  EXPECT_EQ(base.heap.page(0).state->_blocks[0].start, mem::RemoteHeap::Base);
  (void)top;
}

TEST(RemoteHeap, TheLastBlockOfAPageTakesThePageAlong)
{
  Heap h;
  gpu::Buffer* first = nullptr;
  gpu::Buffer* second = nullptr;
  h.alloc(2 * MiB, &first);
  const uint32_t off = h.alloc(100, &second);
  ASSERT_EQ(h.heap.page_count(), 2u);
  first->add_ref(); // to see the heap let go of it
  support::CaptureLog log;
  h.heap.free(first, 0);
  EXPECT_EQ(log.text(), "\"VB\" de-allocated page (1 in total)\n");
  EXPECT_EQ(first->ref_count(), 1u);
  first->release();
  ASSERT_EQ(h.heap.page_count(), 1u);
  // The remaining page moves down to index 0, so a page index does not stay valid across a free.
  EXPECT_EQ(h.heap.page(0).buffer, second);
  log.clear();
  h.heap.free(second, off);
  EXPECT_EQ(log.text(), "\"VB\" de-allocated page (0 in total)\n");
  EXPECT_EQ(h.heap.page_count(), 0u);
}

TEST(RemoteHeap, APageWithEveryRecordUsedIsFull)
{
  Heap h;
  for (uint32_t i = 0; i < mem::RemoteHeap::MaxBlocks; ++i) ASSERT_EQ(h.alloc(64), i * 64) << i;
  ASSERT_EQ(h.heap.page_count(), 1u);
  support::AssertProbe probe;
  gpu::Buffer* page = nullptr;
  EXPECT_EQ(h.alloc(64, &page), 0u);
  EXPECT_EQ(h.heap.page_count(), 2u);
  EXPECT_EQ(page, h.heap.page(1).buffer);
  EXPECT_EQ(probe.count(), 0u);
}

TEST(RemoteHeap, RequestsWithoutAPageFail)
{
  mem::RemoteHeap::Result r;
  {
    mem::RemoteHeap no_device("VB", gpu::bind_vertex_buffer);
    EXPECT_FALSE(no_device.alloc(100, &r));
    EXPECT_EQ(no_device.page_count(), 0u);
  }
  {
    // The device refuses page buffers of this kind.
    mem::RemoteHeap refused("RT", gpu::bind_render_target);
    refused.set_device(support::render_env().device.get());
    support::CaptureLog log;
    EXPECT_FALSE(refused.alloc(100, &r));
    EXPECT_EQ(refused.page_count(), 0u);
    EXPECT_FALSE(log.contains("allocated page"));
  }
  Heap h;
  // Adding 63 to round this size up wraps to 62 in 32 bits, so it has to be refused and not turned
  // into a tiny block.
  EXPECT_FALSE(h.heap.alloc(0xFFFFFFFFu, &r)); // no page buffer is that large
  EXPECT_FALSE(h.heap.alloc(0, &r));
  EXPECT_EQ(h.heap.page_count(), 0u);
}

TEST(RemoteHeap, FreeingOutsideThePageIsReported)
{
  Heap h;
  gpu::Buffer* page = nullptr;
  h.alloc(100, &page);
  support::AssertProbe probe;
  // 2 MiB is one past the last byte of this page, the first offset that the half-open range check
  // rejects.
  h.heap.free(page, 2 * MiB);
  EXPECT_TRUE(probe.reported("usr_ptr >= _base && usr_ptr < _base + _total_size"));
  EXPECT_EQ(h.heap.page_count(), 1u); // the block in use stays
}

TEST(RemoteHeap, RandomUseKeepsLiveBlocksApart)
{
  Heap h;
  struct Live {
    gpu::Buffer* page;
    uint32_t offset, size;
  };
  std::vector<Live> live;
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  support::CaptureLog quiet;
  for (int op = 0; op < 3000; ++op) {
    if (live.empty() || next() % 3 != 0) {
      // 64 shifted by 0 to 8 with random low six bits gives 64 to 16447 bytes, mostly not
      // multiples of 64.
      const uint32_t size = 64u << (next() % 9) | (next() % 64);
      mem::RemoteHeap::Result r;
      ASSERT_TRUE(h.heap.alloc(size, &r));
      live.push_back({r.buffer, r.offset, size});
    } else {
      const size_t i = next() % live.size();
      h.heap.free(live[i].page, live[i].offset);
      live.erase(live.begin() + long(i));
    }
  }
  // Once sorted by page and offset, only neighbours need comparing: if no block reaches into the
  // next one, no two overlap.
  std::sort(live.begin(), live.end(), [](const Live& a, const Live& b) {
    return a.page != b.page ? a.page < b.page : a.offset < b.offset;
  });
  for (size_t i = 1; i < live.size(); ++i)
    if (live[i].page == live[i - 1].page) {
      ASSERT_GE(live[i].offset, live[i - 1].offset + live[i - 1].size) << i;
    }
  for (const Live& l : live) EXPECT_EQ(l.offset % 64, 0u);
  for (const Live& l : live) h.heap.free(l.page, l.offset);
  EXPECT_EQ(h.heap.page_count(), 0u);
}
