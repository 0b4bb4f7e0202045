#include "Core/core_FixedHashTab.h"
#include "Core/core_HashTab.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_SlackAlloc.h"

namespace {

struct Rec {
  uint32_t a;
  float b;
};

TEST(HashTab, InsertReplacesPresentKey)
{
  HashTab<Rec> t;
  EXPECT_EQ(t.slot_count(), 64u);
  uint32_t i = t.insert(0x1234, {1, 2.0f});
  EXPECT_EQ(i, 0x1234u & 63);
  EXPECT_EQ(t.insert(0x1234, {7, 8.0f}), i);
  ASSERT_NE(t.find(0x1234), nullptr);
  EXPECT_EQ(t.find(0x1234)->value.a, 7u);
  EXPECT_EQ(t.find(0x1235), nullptr);
  Rec* r = t.get_or_add(0x1234);
  EXPECT_EQ(r->a, 7u);
  Rec* fresh = t.get_or_add(0x999);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->a, 0u); // entries start zeroed
}

// Keys whose home entry is the last of a 64-entry table: each needs the scan from entry 0.
uint32_t last_home(uint32_t k) { return 63 + 64 * (k + 1); }

TEST(HashTab, InsertGrowsOnlyAboveThreeQuarters)
{
  HashTab<uint32_t> t;
  for (uint32_t k = 0; k < 49; ++k) t.insert(last_home(k), k);
  // 48 of 64 entries are exactly three quarters: the 49th still fits without growing.
  EXPECT_EQ(t.slot_count(), 64u);
  t.insert(last_home(49), 49);
  EXPECT_EQ(t.slot_count(), 128u);
  for (uint32_t k = 0; k < 50; ++k) {
    ASSERT_NE(t.find(last_home(k)), nullptr) << k;
    EXPECT_EQ(t.find(last_home(k))->value, k);
  }
}

TEST(HashTab, GetOrAddGrowsOnlyWhenFull)
{
  HashTab<uint32_t> t;
  for (uint32_t k = 0; k < 64; ++k) *t.get_or_add(last_home(k)) = k;
  EXPECT_EQ(t.slot_count(), 64u);
  *t.get_or_add(last_home(64)) = 64;
  EXPECT_EQ(t.slot_count(), 128u);
  for (uint32_t k = 0; k <= 64; ++k) EXPECT_EQ(t.find(last_home(k))->value, k);
}

TEST(HashTab, AgreesWithAMapUnderRandomKeys)
{
  support::SlackAlloc alloc(16);
  {
    HashTab<uint32_t> t(&alloc);
    std::map<uint32_t, uint32_t> ref;
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
      uint32_t key = rng() % 3000 + 1; // repeats exercise replacement
      uint32_t v = rng();
      t.insert(key, v);
      ref[key] = v;
    }
    for (uint32_t key = 1; key <= 3100; ++key) {
      auto it = ref.find(key);
      auto* e = t.find(key);
      if (it == ref.end()) {
        EXPECT_EQ(e, nullptr) << key;
      } else {
        ASSERT_NE(e, nullptr) << key;
        EXPECT_EQ(e->value, it->second);
      }
    }
    uint32_t used = 0;
    for (uint32_t i = 0; i < t.slot_count(); ++i) used += t.slots()[i].key != 0;
    EXPECT_EQ(used, ref.size());
  }
  EXPECT_EQ(alloc.live_blocks, 0);
}

TEST(HashTab, FailedGrowthIsAResult)
{
  support::SlackAlloc alloc(16);
  HashTab<uint32_t> t(&alloc);
  for (uint32_t k = 0; k < 64; ++k) *t.get_or_add(last_home(k)) = k;
  alloc.fail = true;
  EXPECT_EQ(t.get_or_add(last_home(64)), nullptr);
  EXPECT_EQ(t.insert(last_home(64), 1), HashTab<uint32_t>::NoEntry);
  EXPECT_EQ(t.find(last_home(3))->value, 3u);
}

TEST(FixedHashTab, ProbesFromHomeThenWrapsBeforeHome)
{
  FixedHashTab<uint32_t, 256> t;
  EXPECT_EQ(t.insert(0x105, 1), 5);
  EXPECT_EQ(t.insert(0x205, 2), 6);
  EXPECT_EQ(t.insert(0x105, 3), 5); // present: replaced
  EXPECT_EQ(t.find(0x105)->value, 3u);
  for (uint32_t s = 7; s < 256; ++s) ASSERT_EQ(t.insert(0x1000 + s, s), int(s));
  EXPECT_EQ(t.insert(0x305, 4), 0); // wraps to slot 0
  for (uint32_t s = 1; s < 5; ++s) ASSERT_EQ(t.insert(0x2000 + s, s), int(s));
  // A key homed at 0 whose scan to the end fails is refused at once.
  EXPECT_EQ(t.insert(0x300, 9), -1);
  EXPECT_EQ(t.get_or_add(0x400), nullptr);
  EXPECT_EQ(t.insert(0x2003, 33), 3); // present keys can still be replaced
  EXPECT_EQ(t.find(0x305)->value, 4u);
  EXPECT_EQ(t.find(0x300), nullptr);
}

TEST(HashTabs, KeyZeroIsMisuseAndRefused)
{
  support::AssertProbe probe;
  HashTab<uint32_t> grows;
  EXPECT_EQ(grows.insert(0, 1), HashTab<uint32_t>::NoEntry);
  EXPECT_EQ(grows.get_or_add(0), nullptr);
  FixedHashTab<uint32_t, 16> fixed;
  EXPECT_EQ(fixed.insert(0, 1), -1);
  EXPECT_EQ(fixed.get_or_add(0), nullptr);
  EXPECT_EQ(probe.count(), 4u);
  EXPECT_TRUE(probe.reported("key != 0"));
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(fixed.slots()[i].key, 0u);
}

TEST(FixedHashTab, FindSeesKeysBehindEmptiedSlots)
{
  FixedHashTab<uint32_t, 16> t;
  t.insert(0x13, 1);
  t.insert(0x23, 2); // slot 4
  t.slots()[3].key = 0; // an owner empties a slot
  ASSERT_NE(t.find(0x23), nullptr);
  EXPECT_EQ(t.find(0x23)->value, 2u);
}


TEST(HashTab, KeysBehindARemovedEntryAreStillFound)
{
  HashTab<uint32_t> t;
  // Three keys share home 5: they sit in 5, 6, 7.
  t.insert(0x105, 1);
  t.insert(0x205, 2);
  t.insert(0x305, 3);
  ASSERT_TRUE(t.remove(0x205));
  EXPECT_FALSE(t.remove(0x205));
  EXPECT_EQ(t.find(0x205), nullptr);
  ASSERT_NE(t.find(0x305), nullptr);
  EXPECT_EQ(t.find(0x305)->value, 3u);
  // Re-inserting a key that lies behind the mark replaces it where it is, not in the mark.
  EXPECT_EQ(t.insert(0x305, 33), 7u);
  EXPECT_EQ(t.removed_count(), 1u);
  // A new key takes the marked entry and clears the mark.
  EXPECT_EQ(t.insert(0x405, 4), 6u);
  EXPECT_EQ(t.removed_count(), 0u);
  // The last of a run needs no mark: nothing can lie behind it.
  ASSERT_TRUE(t.remove(0x305));
  EXPECT_EQ(t.removed_count(), 0u);
  EXPECT_EQ(t.find(0x405)->value, 4u);
  // Entries come back zeroed.
  EXPECT_EQ(*t.get_or_add(0x505), 0u);
}

TEST(HashTab, RemovalAcrossTheWrapKeepsLaterKeys)
{
  HashTab<uint32_t> t;
  for (uint32_t k = 0; k < 4; ++k) t.insert(last_home(k), k); // entries 63, 0, 1, 2
  ASSERT_TRUE(t.remove(last_home(0)));
  ASSERT_TRUE(t.remove(last_home(1)));
  for (uint32_t k = 2; k < 4; ++k) {
    ASSERT_NE(t.find(last_home(k)), nullptr) << k;
    EXPECT_EQ(t.find(last_home(k))->value, k);
  }
  EXPECT_EQ(t.insert(last_home(9), 9), 63u);
}

TEST(HashTab, PairKeysShareTheBucketOfTheirFirstWord)
{
  support::AssertProbe probe;
  HashTab<float, HashKeyPair> t;
  EXPECT_EQ(t.insert({0x40, 1}, 1.0f), 0u);
  EXPECT_EQ(t.insert({0x40, 2}, 2.0f), 1u);
  EXPECT_EQ(t.insert({0, 7}, 7.0f), 2u); // a zero first word is a key when the second is not
  EXPECT_EQ(t.insert({0x40, 1}, 5.0f), 0u);
  EXPECT_EQ(t.find({0x40, 1})->value, 5.0f);
  EXPECT_EQ(t.find({0x40, 3}), nullptr);
  EXPECT_TRUE(t.remove({0x40, 1}));
  EXPECT_EQ(t.find({0x40, 2})->value, 2.0f);
  EXPECT_EQ(t.find({0, 7})->value, 7.0f);
  EXPECT_EQ(probe.count(), 0u);
  EXPECT_EQ(t.insert({0, 0}, 1.0f), (HashTab<float, HashKeyPair>::NoEntry));
  EXPECT_EQ(t.get_or_add({0, 0}), nullptr);
  EXPECT_EQ(probe.count(), 2u);
  EXPECT_TRUE(probe.reported("key != 0"));
}

TEST(HashTab, AgreesWithAMapUnderInsertsAndRemovals)
{
  support::SlackAlloc alloc(16);
  {
    HashTab<uint32_t, HashKeyPair> t(&alloc);
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> ref;
    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
      HashKeyPair key{uint32_t(rng() % 97 + 1), uint32_t(rng() % 40)};
      if (rng() % 3 == 0) {
        EXPECT_EQ(t.remove(key), ref.erase({key.first, key.second}) == 1);
      } else {
        uint32_t v = rng();
        ASSERT_NE(t.insert(key, v), (HashTab<uint32_t, HashKeyPair>::NoEntry));
        ref[{key.first, key.second}] = v;
      }
    }
    for (uint32_t a = 1; a <= 98; ++a)
      for (uint32_t b = 0; b < 41; ++b) {
        auto it = ref.find({a, b});
        auto* e = t.find({a, b});
        if (it == ref.end()) {
          EXPECT_EQ(e, nullptr) << a << "," << b;
        } else {
          ASSERT_NE(e, nullptr) << a << "," << b;
          EXPECT_EQ(e->value, it->second);
        }
      }
    uint32_t used = 0;
    for (uint32_t i = 0; i < t.slot_count(); ++i) used += t.slots()[i].key.first || t.slots()[i].key.second;
    EXPECT_EQ(used, ref.size());
    EXPECT_EQ(t.used_count(), ref.size());
  }
  EXPECT_EQ(alloc.live_blocks, 0);
}

// Handles of several pools share their low bits; the mixed home keeps them from one long run, and the
// running count stays true through growth, replacement and removal.
TEST(HashTab, MixedHomeSpreadsKeysWithSharedLowBits)
{
  HashTab<uint32_t, uint32_t, hashtab_key::MixedHome> t;
  std::map<uint32_t, uint32_t> ref;
  std::mt19937 rng(7);
  for (int i = 0; i < 30000; ++i) {
    uint32_t key = (uint32_t(0xC0 + rng() % 3) << 24) | (rng() % 4000);
    if (rng() % 4 == 0) {
      EXPECT_EQ(t.remove(key), ref.erase(key) == 1);
    } else {
      ASSERT_NE(t.insert(key, uint32_t(i)), (HashTab<uint32_t, uint32_t, hashtab_key::MixedHome>::NoEntry));
      ref[key] = uint32_t(i);
    }
  }
  EXPECT_EQ(t.used_count(), ref.size());
  uint32_t longest = 0, run = 0;
  for (uint32_t i = 0; i < t.slot_count(); ++i) {
    run = t.slots()[i].key ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  EXPECT_LT(longest, 200u);
  for (const auto& [k, v] : ref) {
    const auto* e = t.find(k);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, v);
  }
}

} // namespace
