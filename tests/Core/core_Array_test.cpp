/*
 * Checks the growable arrays against allocators that note each request, so that not just the
 * contents but also the number and size of allocations can be compared. The cases go from growth
 * and failure through resizing, removing, inserting and copying to arrays laid over storage they
 * do not own. Misuse is caught by a probe that collects assertion reports, which lets a test go on
 * and check that the contents are intact. The final test uses elements that count their own lives
 * to show when DynArray creates and destroys them.
 */
#include "Core/core_Array.h"
#include "Core/core_ArrayBase.h"
#include "Core/core_DynArray.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_SlackAlloc.h"

namespace {

std::vector<uint32_t> contents(const Array<uint32_t>& a) { return std::vector<uint32_t>(a.begin(), a.end()); }

// Adds one element at a time, each equal to its index, so growth follows the default step and a
// misplaced element shows up by its value.
Array<uint32_t> filled(mem::Allocator* alloc, uint32_t n)
{
  Array<uint32_t> a(alloc);
  for (uint32_t i = 0; i < n; ++i) a.add(1, &i);
  return a;
}

// The request is the count raised to a multiple of the step, and capacity then follows the block
// received. For granule 48 and one element: 8 * 4 = 32 bytes asked, 48 received, 48 / 4 = 12
// elements.
TEST(Array, CapacityTakesTheRealBlockSize)
{
  struct Case {
    size_t granule;
    uint32_t n;
    uint32_t step;
    size_t asked;
    uint32_t total;
  } cases[] = {
      {48, 1, 8, 32, 12},   // one element asks for a whole step; the 48-byte block holds 12
      {16, 1, 8, 32, 8},    // no slack
      {1, 9, 8, 64, 16},    // raised to the next multiple of the step
      {48, 1, 16, 64, 24},  // caller's step
      {100, 3, 8, 32, 25},  // partial trailing element is not counted
  };
  for (const Case& c : cases) {
    support::SlackAlloc alloc(c.granule);
    Array<uint32_t> a(&alloc);
    // A null source makes room without copying. The result is the index of the first new element,
    // here 0.
    EXPECT_EQ(a.add(c.n, nullptr, c.step), 0u);
    ASSERT_EQ(alloc.requests.size(), 1u);
    EXPECT_EQ(alloc.requests[0], c.asked) << c.granule << "/" << c.n;
    EXPECT_EQ(a.capacity(), c.total) << c.granule << "/" << c.n;
    EXPECT_EQ(a.count(), c.n);
  }
}

TEST(Array, AddCopiesSourceAndGrowsRarely)
{
  support::SlackAlloc alloc(48);
  Array<uint32_t> a = filled(&alloc, 100);
  std::vector<uint32_t> want(100);
  std::iota(want.begin(), want.end(), 0u);
  EXPECT_EQ(contents(a), want);
  // Capacity grows in whole steps, using all of each block: 100 adds need only a handful of requests.
  EXPECT_LE(alloc.requests.size(), 13u);
  EXPECT_EQ(*a.last(), 99u);
  const uint32_t more[3] = {7, 8, 9};
  EXPECT_EQ(a.add(3, more), 100u);
  EXPECT_EQ(a[102], 9u);
}

// Eight elements fill the 32-byte block exactly, so each call below needs memory. On failure,
// count and contents must stay as they were, and a later add must work again.
TEST(Array, ExhaustedAllocatorLeavesArrayUnchanged)
{
  support::SlackAlloc alloc(16);
  Array<uint32_t> a = filled(&alloc, 8);
  alloc.fail = true;
  const uint32_t v = 5;
  EXPECT_EQ(a.add(1, &v), ArrayFailed);
  EXPECT_EQ(a.insert(3, 1, &v), ArrayFailed);
  EXPECT_FALSE(a.resize(100));
  EXPECT_EQ(a.count(), 8u);
  EXPECT_EQ(contents(a), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  alloc.fail = false;
  EXPECT_EQ(a.add(1, &v), 8u);
}

TEST(Array, ResizeAllocatesOnlyBeyondCapacityAndExactly)
{
  support::SlackAlloc alloc(4);
  Array<uint32_t> a = filled(&alloc, 5); // capacity 8
  size_t before = alloc.requests.size();
  EXPECT_TRUE(a.resize(8));
  EXPECT_TRUE(a.resize(2));
  EXPECT_EQ(alloc.requests.size(), before);
  // 21 is not raised to 24: unlike add, resize asks for the exact size, 84 bytes.
  EXPECT_TRUE(a.resize(21));
  ASSERT_EQ(alloc.requests.size(), before + 1);
  EXPECT_EQ(alloc.requests.back(), 21 * sizeof(uint32_t));
  EXPECT_EQ(a.count(), 21u);
  EXPECT_EQ(a[1], 1u);
}

// A range past the end is reported, then cut to what exists. With six elements, 4 + 2 = 6 is still
// valid, while 3 + 10 removes the last three and reports.
TEST(Array, RemoveRanges)
{
  struct Case {
    uint32_t at, count;
    std::vector<uint32_t> left;
    bool misuse;
  } cases[] = {
      {0, 1, {1, 2, 3, 4, 5}, false},
      {2, 2, {0, 1, 4, 5}, false},
      {4, 2, {0, 1, 2, 3}, false},       // ends exactly at the last element: valid
      {5, 1, {0, 1, 2, 3, 4}, false},
      {0, 6, {}, false},
      {3, 10, {0, 1, 2}, true},          // runs past the end: cut to the end
      {6, 1, {0, 1, 2, 3, 4, 5}, true},  // starts past the end: nothing
  };
  for (const Case& c : cases) {
    Array<uint32_t> a = filled(&mem::tmp_mem(), 6);
    support::AssertProbe probe;
    a.remove(c.at, c.count);
    // The probe finds a report by its text, so this string has to match the wording of the
    // assertion.
    EXPECT_EQ(probe.reported("at + count < _used"), c.misuse) << c.at << "+" << c.count;
    EXPECT_EQ(contents(a), c.left) << c.at << "+" << c.count;
  }
}

TEST(Array, InsertPositions)
{
  struct Case {
    uint32_t pos, n;
    uint32_t returned;
    std::vector<uint32_t> result;
  } cases[] = {
      {0, 1, 0, {9, 0, 1, 2}},
      {1, 2, 1, {0, 9, 9, 1, 2}},
      {3, 1, 3, {0, 1, 2, 9}},
      {50, 1, 3, {0, 1, 2, 9}}, // beyond the count appends
  };
  for (size_t granule : {size_t(4), size_t(64)}) { // with and without room in the block
    for (const Case& c : cases) {
      support::SlackAlloc alloc(granule);
      Array<uint32_t> a(&alloc);
      const uint32_t init[3] = {0, 1, 2};
      // With a step of 1 the request is for just three elements. Granule 4 then leaves the block
      // full and insert must grow it, while granule 64 leaves room to shift elements in place.
      a.add(3, init, 1);
      const uint32_t nines[2] = {9, 9};
      EXPECT_EQ(a.insert(c.pos, c.n, nines), c.returned);
      EXPECT_EQ(contents(a), c.result) << c.pos << " granule " << granule;
    }
  }
}

TEST(Array, CopyTakesAllocatorAndExactCount)
{
  support::SlackAlloc alloc(4);
  Array<uint32_t> a = filled(&alloc, 5);
  size_t before = alloc.requests.size();
  Array<uint32_t> b(a);
  EXPECT_EQ(b.allocator(), &alloc);
  ASSERT_EQ(alloc.requests.size(), before + 1);
  // The source has a capacity of 8, but the copy asks for its five elements only.
  EXPECT_EQ(alloc.requests.back(), 5 * sizeof(uint32_t));
  EXPECT_EQ(contents(b), contents(a));
  b[0] = 42;
  EXPECT_EQ(a[0], 0u);
  Array<uint32_t> empty(&alloc);
  EXPECT_EQ(empty.last(), nullptr);
  EXPECT_EQ(empty.begin(), empty.end());
}

TEST(Array, FreesItsBlock)
{
  support::SlackAlloc alloc(16);
  {
    Array<uint32_t> a = filled(&alloc, 40);
    Array<uint32_t> b(a);
    // One block for each array: those outgrown on the way to 40 elements have already been given
    // back.
    EXPECT_EQ(alloc.live_blocks, 2);
  }
  EXPECT_EQ(alloc.live_blocks, 0);
}

TEST(Array, OverItsOwnersStorageItHoldsAtMostItsCapacity)
{
  uint32_t storage[6] = {};
  {
    // The array is told of four elements out of six, so the remaining two reveal a write past its
    // capacity.
    Array<uint32_t> a(storage, 4);
    EXPECT_EQ(a.capacity(), 4u);
    EXPECT_EQ(a.allocator(), nullptr);
    const uint32_t v[3] = {1, 2, 3};
    EXPECT_EQ(a.add(3, v), 0u);
    EXPECT_EQ(a.begin(), storage);
    // Inserting works while there is room: 1, 2, 3 becomes 1, 3, 2, 3 and the array is full.
    EXPECT_EQ(a.insert(1, 1, &v[2]), 1u);
    EXPECT_EQ(contents(a), (std::vector<uint32_t>{1, 3, 2, 3}));
    // Full: nothing grows past the owner's storage and nothing changes.
    EXPECT_EQ(a.add(1, v), ArrayFailed);
    EXPECT_EQ(a.insert(0, 1, v), ArrayFailed);
    EXPECT_FALSE(a.resize(5));
    EXPECT_EQ(contents(a), (std::vector<uint32_t>{1, 3, 2, 3}));
    EXPECT_EQ(storage[4], 0u);
    a.remove(0);
    EXPECT_TRUE(a.resize(4));
    a.clear();
    EXPECT_EQ(a.add(1, v), 0u);
  }
  // The storage is the owner's: the array leaves it as it was when it goes.
  EXPECT_EQ(storage[0], 1u);
  // Without storage the stated capacity of 4 is ignored and an add fails.
  Array<uint32_t> none(nullptr, 4);
  EXPECT_EQ(none.capacity(), 0u);
  EXPECT_EQ(none.add(1, storage), ArrayFailed);
}

TEST(Array, BadIndexStaysInsideStorage)
{
  Array<uint32_t> a = filled(&mem::tmp_mem(), 3);
  support::AssertProbe probe;
  // Index 3 is the first one past the end. The operator reports it and still returns a reference
  // that can be written to, so the test can check that the write misses the elements.
  uint32_t& slot = a[3];
  EXPECT_TRUE(probe.reported("i < _used"));
  slot = 77; // must not land in or behind the array
  EXPECT_EQ(contents(a), (std::vector<uint32_t>{0, 1, 2}));
  ArrayBase<uint32_t> view = a.view();
  EXPECT_EQ(view.count(), 3u);
  EXPECT_EQ(view[2], 2u);
  view[5] = 1;
  EXPECT_TRUE(probe.reported("index < _count"));
  EXPECT_EQ(a[2], 2u);
}

// An element that owns memory, counting its lives.
struct Owner {
  // Counts constructions, copies included, minus destructions. It is shared by all owners, so a
  // test sets it to 0 first.
  static inline int alive = 0;
  Array<uint32_t> items;
  Owner() { ++alive; }
  Owner(const Owner& o) : items(o.items) { ++alive; }
  ~Owner() { --alive; }
};

// Follows the number of living elements through each operation; the inner scope makes both arrays
// go before the final checks.
TEST(DynArray, ElementsAreDestroyedWhenTheyLeave)
{
  support::SlackAlloc alloc(16);
  Owner::alive = 0;
  {
    DynArray<Owner> d(&alloc);
    for (uint32_t i = 0; i < 20; ++i) {
      // The element is looked up by index after the add, since growing may move the elements to
      // another block.
      uint32_t at = d.add();
      ASSERT_NE(at, ArrayFailed);
      d[at].items.add(1, &i);
    }
    EXPECT_EQ(Owner::alive, 20);
    // Elements 3 and 4 go, and the result points to the one that moved into their place, the
    // former 5.
    Owner* next = d.remove(3, 2);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->items[0], 5u);
    EXPECT_EQ(Owner::alive, 18);
    {
      support::AssertProbe probe;
      // Index 17 is the last of 18, so one element goes and nothing follows it, hence null.
      EXPECT_EQ(d.remove(17, 5), nullptr); // cut to the end, reported as a range past the end
      EXPECT_TRUE(probe.reported("DynArray range"));
    }
    EXPECT_EQ(Owner::alive, 17);
    d.insert(0);
    EXPECT_EQ(d[0].items.count(), 0u);
    EXPECT_EQ(d[1].items[0], 0u);
    DynArray<Owner> copy(d);
    EXPECT_EQ(Owner::alive, 36);
    d.clear();
    EXPECT_EQ(Owner::alive, 18);
    // The removals left 0, 1, 2 and 5 to 18. With the new element in front, index 17 holds 18, and
    // clearing the original did not touch the copy.
    EXPECT_EQ(copy[17].items[0], 18u);
  }
  EXPECT_EQ(Owner::alive, 0);
  EXPECT_EQ(alloc.live_blocks, 0);
}

} // namespace
