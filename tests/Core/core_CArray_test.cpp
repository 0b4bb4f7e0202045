#include "Core/core_CArray.h"
#include "Core/core_FixedArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/support_AssertProbe.h"

namespace {

using Small = CArray<int, 4>;

std::vector<int> contents(const Small& a) { return std::vector<int>(a.begin(), a.end()); }

Small make(std::initializer_list<int> v)
{
  Small a;
  for (int x : v) a.push(x);
  return a;
}

TEST(CArray, InsertAndErase)
{
  struct Case {
    std::vector<int> start;
    bool insert; // else erase
    uint32_t index;
    bool changed;
    std::vector<int> result;
  } cases[] = {
      {{1, 2, 3}, true, 0, true, {0, 1, 2, 3}},
      {{1, 2, 3}, true, 3, true, {1, 2, 3, 0}},    // index == size appends
      {{1, 2, 3}, true, 4, false, {1, 2, 3}},      // one further: null, unchanged
      {{1, 2, 3, 4}, true, 1, false, {1, 2, 3, 4}}, // full
      {{1, 2, 3}, false, 0, true, {2, 3}},
      {{1, 2, 3}, false, 2, true, {1, 2}},         // last element: nothing moves
      {{1, 2, 3}, false, 3, false, {1, 2, 3}},     // past the end
  };
  for (const Case& c : cases) {
    Small a;
    for (int x : c.start) a.push(x);
    // A refused insert or erase is a misuse, reported.
    support::AssertProbe probe;
    if (c.insert) {
      int* slot = a.insert(c.index);
      EXPECT_EQ(slot != nullptr, c.changed) << c.index;
      if (slot) *slot = 0;
    } else {
      a.erase(c.index);
    }
    EXPECT_EQ(contents(a), c.result) << (c.insert ? "insert " : "erase ") << c.index;
    // A full array or an erase past the end is a misuse; an insert further than the end is only refused.
    const bool misuse = !c.changed && (c.insert ? c.start.size() == Small::max_size() : true);
    EXPECT_EQ(probe.count() != 0, misuse) << (c.insert ? "insert " : "erase ") << c.index;
  }
}

TEST(CArray, FullArrayRefusesAndStaysInside)
{
  struct Guarded {
    Small a;
    int after = 12345;
  } g;
  support::AssertProbe probe;
  for (int i = 0; i < 6; ++i) g.a.push(i);
  EXPECT_TRUE(probe.reported("_size < MaxSize"));
  EXPECT_EQ(g.a.count(), 4u);
  EXPECT_EQ(g.a.push(), nullptr);
  g.a.resize(9);
  EXPECT_TRUE(probe.reported("count <= MaxSize"));
  EXPECT_EQ(g.a.count(), 4u);
  g.a.at(7) = 99;
  EXPECT_TRUE(probe.reported("i<_size"));
  EXPECT_EQ(g.after, 12345);
  EXPECT_EQ(contents(g.a), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(Small::max_size(), 4u);
}

TEST(CArray, IsAPlainValue)
{
  Small a = make({5, 6});
  Small b = a;
  b[0] = 1;
  EXPECT_EQ(a[0], 5);
  EXPECT_EQ(sizeof(CArray<uint32_t, 16>), 4 + 16 * sizeof(uint32_t));
  *a.push() = 7;
  EXPECT_EQ(contents(a), (std::vector<int>{5, 6, 7}));
  a.clear();
  EXPECT_EQ(a.count(), 0u);
}

TEST(FixedArray, OwnedAndBorrowedStorage)
{
  FixedArray<uint16_t> f;
  EXPECT_EQ(f.count(), 0u);
  ASSERT_TRUE(f.allocate(300));
  EXPECT_EQ(f.count(), 300u);
  EXPECT_TRUE(f.owned());
  for (uint32_t i = 0; i < f.count(); ++i) f[i] = uint16_t(i);
  EXPECT_EQ(f[299], 299);

  uint16_t outside[3] = {1, 2, 3};
  f.borrow(outside, 3); // frees the owned block first (the sanitizer build sees a leak otherwise)
  EXPECT_EQ(f.count(), 3u);
  EXPECT_FALSE(f.owned());
  EXPECT_EQ(f[2], 3);
  {
    support::AssertProbe probe;
    f[5] = 9;
    EXPECT_TRUE(probe.reported("index < count()"));
  }
  EXPECT_EQ(outside[2], 3);
  f.release();
  EXPECT_EQ(f.count(), 0u);
  EXPECT_EQ(outside[0], 1); // borrowed storage is left alone
  EXPECT_FALSE(f.allocate(FixedArray<uint16_t>::NotOwned));
  EXPECT_EQ(f.count(), 0u);
}

} // namespace
