#include "Core/core_Random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/support_AssertProbe.h"

namespace {

// First outputs of the generator, worked out from the state-initialisation, next-state and tempering
// steps independently of this code (the same working reproduces the published TinyMT32 check values
// 2545341989, 981918433, 3715302833 for the standard parameters and seed 1).
TEST(Random, GoldenSequences)
{
  struct Case {
    uint32_t seed;
    uint32_t first[4];
  } cases[] = {
      {0xBABABABAu, {0x9fd3ffb5u, 0x0355ccb4u, 0x10f17bcfu, 0xc6c2579du}},
      {0xABABABABu, {0xd8587c8au, 0x6c10d59au, 0xf79a3bdau, 0x1c58fb86u}},
      {1u, {0x2a6cc492u, 0x076d129cu, 0x094f906cu, 0xff10a678u}},
      {0u, {0xce676e6cu, 0xbabc5997u, 0x975bc57du, 0x0ec8ae4eu}},
  };
  for (const Case& c : cases) {
    Random r(c.seed);
    for (uint32_t want : c.first) EXPECT_EQ(r.next_u32(), want) << std::hex << c.seed;
  }
  Random lazy;
  EXPECT_EQ(lazy.rand(100), 62);
  EXPECT_EQ(lazy.rand(100), 1);
  EXPECT_EQ(lazy.rand(100), 6);
  EXPECT_EQ(lazy.rand(100), 77);
}

TEST(Random, SeedingRules)
{
  Random a(77), b(77);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(a.rand(1000), b.rand(1000));
    ASSERT_EQ(a.rand_float(3), b.rand_float(3));
    ASSERT_EQ(a.range(-2, 5), b.range(-2, 5));
    ASSERT_EQ(a.chance(0.3f), b.chance(0.3f));
  }
  Random unseeded, seeded(0xBABABABAu);
  EXPECT_EQ(unseeded.rand(1 << 20), seeded.rand(1 << 20));
  EXPECT_TRUE(unseeded.seeded());
  Random unseeded_chance, seeded_chance(0xABABABABu);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(unseeded_chance.chance(0.5f), seeded_chance.chance(0.5f));

  // Reseeding restarts; set_seed restarts without marking the generator seeded.
  a.seed(5);
  uint32_t x = a.next_u32();
  a.seed(5);
  EXPECT_EQ(a.next_u32(), x);
  Random c;
  c.set_seed(5);
  EXPECT_FALSE(c.seeded());
  EXPECT_EQ(c.next_u32(), x);
}

TEST(Random, RangesAndChances)
{
  Random r(123);
  int below_half = 0;
  for (int i = 0; i < 20000; ++i) {
    ASSERT_EQ(r.rand(1), 0);
    int32_t k = r.rand(7);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 7);
    int32_t n = r.rand(-7);
    ASSERT_LE(n, 0);
    ASSERT_GT(n, -7);
    // Bounds beyond 2^24, where the float product could round up to the bound itself.
    for (int32_t big : {(1 << 24) + 3, (1 << 30) + 1, 0x7FFFFFFF}) ASSERT_LT(r.rand(big), big);
    float f = r.range(-3, 2);
    ASSERT_GE(f, -3.0f);
    ASSERT_LT(f, 2.0f);
    float g = r.rand_float(10);
    ASSERT_GE(g, 0.0f);
    ASSERT_LT(g, 10.0f);
    ASSERT_FALSE(r.chance(0));
    ASSERT_FALSE(r.chance(-1));
    ASSERT_TRUE(r.chance(1));
    ASSERT_TRUE(r.chance(2));
    below_half += r.chance(0.25f);
  }
  EXPECT_NEAR(below_half / 20000.0, 0.25, 5 * std::sqrt(0.25 * 0.75 / 20000));
  // A tiny probability is decided on further bits, not rounded to zero.
  int hits = 0;
  for (int i = 0; i < 1000000; ++i) hits += r.chance(1e-5f);
  EXPECT_GT(hits, 0);
  EXPECT_LT(hits, 30);
}

uint32_t hits_of(RandomChoice& c, uint32_t n, std::vector<uint32_t>* counts)
{
  counts->assign(c.count() + 1, 0);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t k = c.next();
    if (k >= c.count()) return k;
    (*counts)[k]++;
  }
  return 0;
}

TEST(RandomChoice, FrequenciesFollowWeights)
{
  RandomChoice c;
  std::vector<uint32_t> counts;
  float w101[] = {1, 0, 1};
  c.set_weights(w101, 3);
  EXPECT_EQ(hits_of(c, 20000, &counts), 0u);
  EXPECT_EQ(counts[1], 0u);
  EXPECT_NEAR(counts[0] / 20000.0, 0.5, 0.02);

  float w13[] = {1, 3};
  c.set_weights(w13, 2);
  const uint32_t n = 40000;
  hits_of(c, n, &counts);
  EXPECT_NEAR(counts[1] / double(n), 0.75, 5 * std::sqrt(0.75 * 0.25 / n));

  // Ten unequal weights, including a last one: chi-square over 9 degrees of freedom.
  float w10[] = {5, 1, 0.5f, 8, 2, 2, 0.1f, 3, 7, 4};
  float sum = 0;
  for (float w : w10) sum += w;
  c.set_weights(w10, 10);
  const uint32_t m = 100000;
  hits_of(c, m, &counts);
  double chi = 0;
  for (int i = 0; i < 10; ++i) {
    double e = m * w10[i] / sum;
    chi += (counts[i] - e) * (counts[i] - e) / e;
  }
  EXPECT_LT(chi, 33.7); // p = 0.0001 for 9 degrees of freedom
}

TEST(RandomChoice, NoRepeatAndSingleWeight)
{
  RandomChoice c;
  float two[] = {1, 5};
  c.set_weights(two, 2);
  c.set_no_repeat();
  uint32_t prev = c.next();
  for (int i = 0; i < 100; ++i) {
    uint32_t k = c.next();
    ASSERT_NE(k, prev);
    prev = k;
  }
  float three[] = {1, 1, 1};
  c.set_weights(three, 3); // forgets the last index but keeps the request
  c.set_no_repeat();
  prev = c.next();
  for (int i = 0; i < 300; ++i) {
    uint32_t k = c.next();
    ASSERT_NE(k, prev);
    prev = k;
  }
  float one[] = {4};
  c.set_weights(one, 1);
  c.set_no_repeat();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(c.next(), 0u);
  c.skip(nullptr);
  Random g(9);
  c.skip(&g);
  EXPECT_EQ(c.next(), 0u);
}

TEST(RandomChoice, SkipIsReproducibleAndMisuseIsReported)
{
  float w[] = {1, 2, 3, 4};
  RandomChoice a, b;
  a.set_weights(w, 4);
  b.set_weights(w, 4);
  Random ga(42), gb(42);
  a.skip(&ga);
  b.skip(&gb);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(a.next(), b.next());

  support::AssertProbe probe;
  RandomChoice fresh;
  EXPECT_EQ(fresh.next(), 0u); // never reads outside its (missing) weights
  EXPECT_TRUE(probe.reported("_inited"));
  fresh.set_weights(w, 0);
  EXPECT_TRUE(probe.reported("weight.count()"));
  EXPECT_EQ(fresh.next(), 0u);
}

TEST(CombinedRandom, SeedsAndGoldenValues)
{
  CombinedRandom a, b;
  a.seed(0);
  b.seed(1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.next(), b.next());
  a.seed(-5);
  b.seed(5);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.next(), b.next());
  // Outputs for seed 12345, from the generator's published recurrence worked separately.
  const int32_t want[] = {58410101, 126600118, 513609066, 52290001};
  a.seed(12345);
  for (int32_t w : want) EXPECT_EQ(a.next(), float(double(w) * 4.656613057391769e-10));
  a.seed(INT32_MIN); // no |INT32_MIN|: must not misbehave
  double mean = 0;
  for (int i = 0; i < 100000; ++i) {
    float v = a.next();
    ASSERT_GT(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    mean += v;
  }
  EXPECT_NEAR(mean / 100000, 0.5, 0.005);
}

} // namespace
