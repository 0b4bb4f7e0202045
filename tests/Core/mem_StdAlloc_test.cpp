/*
 * Exercises the counting allocator that sits on a heap: its statistics and size classes, the
 * in-place operations, the list of registered allocators and the text tables printed from it.
 * Counters work in usable sizes, not requested ones, so the tests that expect exact figures run on
 * an OwnHeap. A listed allocator has to come off the list before it is destroyed, which Listed
 * does for a local one. TextOut gathers a dump into one string, and lines() cuts it up for
 * comparing rows.
 */
#include "Core/mem_Dump.h"
#include "Core/mem_Heap.h"
#include "Core/mem_StdAlloc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TextOut final : mem::DumpOut {
  std::string text;
  void print(const char* t) override { text += t; }
};

// A private heap so usable sizes do not depend on what else the process did.
struct OwnHeap {
  // region must stay declared first: members are initialised in order, and heap is built from its
  // data. Declare an OwnHeap before the allocator that uses it.
  std::vector<unsigned char> region = std::vector<unsigned char>(8 << 20);
  mem::Heap* heap = mem::heap_create_in(region.data(), region.size());
};

// Registers an allocator for one test and takes it off the list afterwards.
struct Listed {
  mem::Allocator& a;
  explicit Listed(mem::Allocator& al) : a(al) { mem::register_allocator(&a); }
  // The list holds pointers, so a local allocator left on it would be read after its destruction
  // by the next dump.
  ~Listed() { mem::unregister_allocator(&a); }
};

// A final newline adds no empty entry, so back() is the last printed row; blank lines in the
// middle are kept.
std::vector<std::string> lines(const std::string& text)
{
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(at, e - at));
    at = e + 1;
  }
  return out;
}

#if !defined(TARNIS_SANITIZE)
TEST(StdAlloc, OperatorNewGoesThroughTmpMem)
{
  // Two of each are expected, for the vector object and its buffer of 4000 bytes; anything else
  // allocating from TmpMem in between would upset the count.
  uint32_t allocs = mem::tmp_mem().stats().alloc_count;
  uint32_t frees = mem::tmp_mem().stats().free_count;
  auto* v = new std::vector<int>(1000);
  EXPECT_GE(mem::tmp_mem().size_of(v->data()), 4000u);
  delete v;
  EXPECT_EQ(mem::tmp_mem().stats().alloc_count, allocs + 2);
  EXPECT_EQ(mem::tmp_mem().stats().free_count, frees + 2);
  struct alignas(64) Wide {
    char c[64];
  };
  Wide* w = new Wide;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
  delete w;
}
#endif

TEST(StdAlloc, StatisticsAndSizeClassesOfAKnownSequence)
{
  OwnHeap h;
  mem::StdAlloc a("Known", h.heap);
  void* b100 = a.alloc(100);      // usable 112
  void* b0 = a.alloc(0);          // usable 16, the smallest block
  void* b600 = a.alloc(600);      // usable 608
  void* b40 = a.realloc(nullptr, 40);   // usable 48
  ASSERT_TRUE(b100 && b0 && b600 && b40);
  EXPECT_EQ(a.size_of(b0), 16u);
  a.free(b100);
  a.free(nullptr);

  const mem::AllocStats& s = a.stats();
  EXPECT_EQ(s.current, 16 + 608 + 48);
  EXPECT_EQ(s.peak, 112 + 16 + 608 + 48);
  EXPECT_EQ(s.live, 3);
  EXPECT_EQ(s.alloc_count, 3u);
  EXPECT_EQ(s.free_count, 1u);
  EXPECT_EQ(s.realloc_count, 1u);

  char text[4096] = {};
  a.dump_stats(sizeof text, text);
  // The first column is the upper end of a size class, and rows count allocations, so the freed
  // block of 100 still shows. Its row wastes 112 - 100 = 12 bytes. The total is 16 + 8 + 12 + 8 =
  // 44 bytes, set against the class sizes 24 + 56 + 120 + 1024 = 1224, which gives 3.6%.
  EXPECT_STREQ(text,
               "\nKnown\n------------------------------\n"
               "block-sz alloc.cnt  wasted    \n"
               "------------------------------\n"
               "24       1          16        \n"
               "56       1          8         \n"
               "120      1          12        \n"
               "1024     1          8         \n"
               "------------------------------\n"
               "wasted total = 3.6% (44 bytes)\n");

  // The text is cut at the room the caller gives, never beyond.
  char small[40];
  // Filled without a terminator, so strlen can stop at 39 only if dump_stats wrote the terminator
  // into the last byte.
  std::memset(small, 'x', sizeof small);
  a.dump_stats(sizeof small, small);
  EXPECT_EQ(std::strlen(small), sizeof small - 1);

  a.free(b0);
  a.free(b600);
  a.free(b40);
  EXPECT_EQ(a.stats().current, 0);
  EXPECT_EQ(a.stats().peak, 784) << "frees never lower the peak";
}

TEST(StdAlloc, SizeClassBoundaries)
{
  struct Bound {
    size_t usable;
    int klass;
  } bounds[] = {{16, 2}, {504, 63}, {511, 63}, {512, 64}, {1023, 64}, {1024, 65}, {65535, 127}, {65536, -1}};
  // Below 512 the class is usable / 8, from there 64 + usable / 1024: 504 gives 63, 1023 gives 64
  // and 65535 gives 127. A usable size of 65536 has no class, and the answer is -1.
  for (const Bound& b : bounds) EXPECT_EQ(mem::StdAlloc::class_of(b.usable), b.klass) << b.usable;

  struct Case {
    size_t request, usable;
    int klass;
  } cases[] = {{496, 496, 62}, {497, 512, 64}, {1008, 1008, 64}, {1009, 1024, 65},
               {65520, 65520, 127}, {65521, 65536, -1}};
  for (const Case& c : cases) {
    // A fresh heap and allocator for each case, so the classes together count one allocation, or
    // none when the block is too large for a class.
    OwnHeap h;
    mem::StdAlloc a("Classes", h.heap);
    size_t u = 0;
    void* p = a.alloc(c.request, &u);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(u, c.usable) << c.request;
    EXPECT_EQ(mem::StdAlloc::class_of(u), c.klass) << c.request;
    uint32_t counted = 0;
    for (int i = 0; i < mem::StdAlloc::kClasses; ++i) counted += a.size_class(i).count;
    EXPECT_EQ(counted, c.klass < 0 ? 0u : 1u) << c.request;
    if (c.klass >= 0) {
      EXPECT_EQ(a.size_class(c.klass).wasted, uint32_t(u - c.request));
    }
    a.free(p);
  }
}

TEST(StdAlloc, ResizeExpandShrinkAndAFailedRealloc)
{
  OwnHeap h;
  mem::StdAlloc a("Resize", h.heap);
  size_t u = 0;
  char* p = static_cast<char*>(a.alloc(200, &u));
  ASSERT_EQ(u, 208u);
  std::memset(p, 3, u);
  size_t out = 0;

  EXPECT_EQ(a.resize(p, u, &out), p);
  EXPECT_EQ(out, u);
  EXPECT_EQ(a.stats().resize_count, 1u);
  EXPECT_EQ(a.stats().expand_count + a.stats().shrink_count, 0u) << "resize to the usable size does nothing else";

  EXPECT_EQ(a.expand(p, u + 1, &out), nullptr);
  EXPECT_EQ(out, u);
  EXPECT_EQ(p[u - 1], 3) << "a refused expand leaves the block valid";

  a.shrink(p, 50, &out);
  EXPECT_EQ(out, 64u);
  EXPECT_EQ(a.size_of(p), 64u);
  EXPECT_EQ(a.stats().current, 64);
  a.shrink(p, 0, &out);
  EXPECT_EQ(out, 16u) << "a shrink to nothing keeps the smallest block";
  EXPECT_EQ(p[15], 3);
  // With a neighbour in use the heap could only grow the block by moving it; shrink has no result to
  // hand a moved block back, so a "shrink" to more than the block holds leaves it alone.
  void* neighbour = a.alloc(16);
  a.shrink(p, 5000, &out);
  EXPECT_EQ(out, 16u);
  EXPECT_EQ(a.size_of(p), 16u) << "the block is still in use where it was";
  EXPECT_EQ(p[15], 3);
  a.free(neighbour);

  // A copy is needed, as the calls below change the counters themselves.
  mem::AllocStats before = a.stats();
  EXPECT_EQ(a.realloc(p, size_t(1) << 42), nullptr);
  EXPECT_EQ(a.stats().current, before.current) << "a failed realloc changes no counter but its own";
  EXPECT_EQ(a.stats().live, before.live);
  EXPECT_EQ(a.stats().realloc_count, before.realloc_count + 1);

  EXPECT_EQ(a.realloc(p, 0), nullptr);
  EXPECT_EQ(a.stats().live, 0);
  EXPECT_EQ(a.stats().current, 0);
}

TEST(StdAlloc, ListHolds64AndKeepsOrderOnRemoval)
{
  int base = mem::allocator_count();
  std::vector<mem::StdAlloc*> extra;
  // Runs up to number 64, one past the 64 places, so the last registration is turned away. The
  // allocator for place i sits at extra[i - base].
  for (int i = base; i < 65; ++i) {
    // The name string is a temporary gone after this statement, yet the dump below must print it,
    // so the allocator cannot just keep the pointer.
    auto* a = new mem::StdAlloc(("Extra" + std::to_string(i)).c_str());
    extra.push_back(a);
    mem::register_allocator(a);
  }
  EXPECT_EQ(mem::allocator_count(), 64);
  EXPECT_EQ(mem::allocator_at(63), extra[size_t(63 - base)]);
  EXPECT_EQ(mem::allocator_at(64), nullptr);
  TextOut out;
  mem::dump_usage(out);
  EXPECT_NE(out.text.find("Extra63 "), std::string::npos);
  EXPECT_EQ(out.text.find("Extra64"), std::string::npos) << "the 65th registration is ignored";

  mem::unregister_allocator(extra[0]);
  EXPECT_EQ(mem::allocator_count(), 63);
  EXPECT_EQ(mem::allocator_at(base), extra[1]);
  mem::unregister_allocator(extra[0]);
  EXPECT_EQ(mem::allocator_count(), 63) << "unlisted allocators are ignored";
  for (mem::StdAlloc* a : extra) {
    mem::unregister_allocator(a);
    delete a;
  }
  EXPECT_EQ(mem::allocator_count(), base);
}

TEST(StdAlloc, UsageAndStatsTablesGroupDigits)
{
  OwnHeap h;
  mem::StdAlloc a("DumpMe", h.heap);
  Listed listed(a);
  void* big = a.alloc(1234560);   // usable 1'234'560
  void* p = a.alloc(100);
  // The peak is reached here: 1234560 + 5008 = 1239568. The old 112 bytes of p are not counted on
  // top.
  p = a.realloc(p, 5000);
  // 5008 usable bytes shrink to 112, counted as one resize and one shrink.
  a.resize(p, 100);
  a.free(big);

  TextOut usage;
  mem::dump_usage(usage);
  std::vector<std::string> u = lines(usage.text);
  ASSERT_GE(u.size(), 9u);
  EXPECT_EQ(u[0], std::string(96, '='));
  EXPECT_EQ(u[1], "name            peak            current          alloc()    free()     realloc() ");
  EXPECT_EQ(u[2], std::string(96, '='));
  EXPECT_NE(std::find(u.begin(), u.end(),
                      "DumpMe          1'239'568       112              2          1          1         "),
            u.end())
      << usage.text;
  EXPECT_EQ(u[u.size() - 3], std::string(96, '-'));
  EXPECT_EQ(u[u.size() - 2].rfind("TOTAL           <no-use>        ", 0), 0u);
  EXPECT_EQ(u.back(), std::string(96, '='));

  TextOut stats;
  mem::dump_stats(true, stats);
  std::vector<std::string> s = lines(stats.text);
  EXPECT_EQ(s[1], "name            peak            alloc()    free()     realloc()  resize()   expand()   shrink()  ");
  EXPECT_NE(std::find(s.begin(), s.end(),
                      "DumpMe          1'239'568       2          1          1          1          0          1         "),
            s.end())
      << stats.text;
  EXPECT_NE(stats.text.find("TOTAL           (no use)        "), std::string::npos);
  EXPECT_NE(stats.text.find("\nDumpMe\n------------------------------\n"), std::string::npos)
      << "details carry each allocator's own text";
  a.free(p);
}

} // namespace
