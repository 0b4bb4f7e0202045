/*
 * Packs byte buffers with io::compress and unpacks them with io::decompress, checking both the
 * data and the success flag for the stored, LZF and LZ4 kinds. Inputs come from seeded generators,
 * so a failing case repeats exactly. Compression draws its block from a ScriptedAlloc, which can
 * be told to refuse and reports requests and live blocks, so leaks show up as a count. The rule
 * tested throughout is that decompress succeeds only when the output fills the given capacity
 * exactly.
 */
#include "Core/io_Compress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/Core/test_ScriptedAlloc.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes the low byte of each generator draw. The same seed gives the same bytes on every run, and
// data like this has no repeats worth coding, so LZF and LZ4 cannot shrink it.
Bytes random_bytes(size_t n, uint32_t seed)
{
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& c : b) c = uint8_t(rng());
  return b;
}

// The seed is fixed, so a shorter result is a prefix of a longer one. Seven repeating words give
// the codecs plenty of matches.
Bytes text_bytes(size_t n)
{
  static const char* words[] = {"course ", "section ", "fuel ", "turret ", "golem ", "shard ", "score\n"};
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < n) s += words[rng() % 7];
  // The last word may run past n, so the surplus is cut off.
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

struct Packed {
  bool ok = false;
  Bytes data;
};

// Copies the result into a vector and returns the block to the allocator it came from, so callers
// can expect no live blocks afterwards. On failure nothing is freed here, because a failed
// compress must not hand out a block.
Packed pack(uint32_t kind, const Bytes& in, test::ScriptedAlloc& alloc)
{
  void* block = nullptr;
  uint32_t size = 0;
  Packed p;
  p.ok = io::compress(kind, in.data(), uint32_t(in.size()), &alloc, &block, &size);
  if (p.ok) {
    p.data.assign(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + size);
    alloc.free(block);
  }
  return p;
}

TEST(Compress, EveryKindRoundTripsZerosTextAndMixedData)
{
  Bytes mixed = text_bytes(30000);
  Bytes noise = random_bytes(2000, 3);
  // Overwrites bytes 10000 to 11999 and keeps the length at 30000, so one block holds both
  // compressible and incompressible stretches.
  std::copy(noise.begin(), noise.end(), mixed.begin() + 10000);
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
    {"zeros 4096", Bytes(4096, 0)},
    {"zeros 1", Bytes(1, 0)},
    {"text 100", text_bytes(100)},
    {"text 65536", text_bytes(65536)},
    {"mixed", mixed},
  };
  for (uint32_t kind : {io::CompressStored, io::CompressLzf, io::CompressLz4}) {
    for (const auto& in : inputs) {
      test::ScriptedAlloc alloc;
      Packed p = pack(kind, in.data, alloc);
      if (kind != io::CompressStored && in.data.size() == 1) {
        EXPECT_FALSE(p.ok) << kind << " " << in.name;  // one byte cannot get smaller
        continue;
      }
      ASSERT_TRUE(p.ok) << kind << " " << in.name;
      if (kind != io::CompressStored) {
        EXPECT_LT(p.data.size(), in.data.size()) << kind << " " << in.name;
      }
      // The filler matches neither the zeros nor the text, so output bytes the decoder never wrote
      // would fail the comparison.
      Bytes out(in.data.size(), 0xCC);
      uint32_t produced = 0;
      EXPECT_TRUE(io::decompress(kind, p.data.data(), uint32_t(p.data.size()), out.data(), uint32_t(out.size()),
                                 &produced))
          << kind << " " << in.name;
      EXPECT_EQ(produced, in.data.size());
      EXPECT_EQ(out, in.data) << kind << " " << in.name;
      EXPECT_EQ(alloc.live_blocks(), 0u);
    }
  }
}

TEST(Compress, ZerosShrinkFarUnderLz4)
{
  test::ScriptedAlloc alloc;
  Packed p = pack(io::CompressLz4, Bytes(4096, 0), alloc);
  ASSERT_TRUE(p.ok);
  EXPECT_LT(p.data.size(), 64u);
}

TEST(Compress, IncompressibleInputFailsAndLeavesNothingAllocated)
{
  for (uint32_t kind : {io::CompressLzf, io::CompressLz4}) {
    for (size_t n : {size_t(1000), size_t(100000)}) {
      test::ScriptedAlloc alloc;
      void* block = reinterpret_cast<void*>(1);
      uint32_t size = 77;
      Bytes in = random_bytes(n, uint32_t(n));
      EXPECT_FALSE(io::compress(kind, in.data(), uint32_t(n), &alloc, &block, &size)) << kind << " " << n;
      EXPECT_EQ(alloc.live_blocks(), 0u) << kind;
      // At least one request was made, so the zero live blocks above mean memory was given back,
      // not that none was ever taken.
      EXPECT_FALSE(alloc.requests.empty());
    }
  }
}

TEST(Compress, ExhaustedAllocatorAndUnknownKindsFail)
{
  Bytes in(4096, 0);
  for (uint32_t kind : {io::CompressStored, io::CompressLzf, io::CompressLz4}) {
    test::ScriptedAlloc alloc;
    // 4096 zeros can be packed by each of these kinds, which leaves the refused allocation as the
    // reason for the failure.
    alloc.refuse_all = true;
    void* block = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(io::compress(kind, in.data(), 4096, &alloc, &block, &size)) << kind;
    EXPECT_EQ(alloc.live_blocks(), 0u);
  }
  test::ScriptedAlloc alloc;
  uint8_t out[16];
  for (uint32_t kind : {2u, 3u, 5u, 0xFFFFFFFFu}) {
    void* block = nullptr;
    uint32_t size = 0;
    EXPECT_FALSE(io::compress(kind, in.data(), 4096, &alloc, &block, &size)) << kind;
    EXPECT_FALSE(io::decompress(kind, in.data(), 16, out, 16)) << kind;
  }
  // Unknown kinds have to be turned down before the allocator is asked for anything.
  EXPECT_TRUE(alloc.requests.empty());
}

// Every way a stored block can go wrong is refused: it never passes as data of the recorded size.
TEST(Decompress, DamagedBlocksAndWrongSizesAreRefused)
{
  Bytes original = text_bytes(20000);
  for (uint32_t kind : {io::CompressLzf, io::CompressLz4}) {
    test::ScriptedAlloc alloc;
    Packed p = pack(kind, original, alloc);
    ASSERT_TRUE(p.ok);
    const uint32_t n = uint32_t(p.data.size());

    // Exact-size heap buffers, so the sanitizer sees any read or write outside them.
    auto attempt = [&](const Bytes& block, uint32_t capacity, uint32_t* produced = nullptr) {
      // An empty block still gets one byte of storage, and memcpy is skipped for it because an
      // empty vector's data() may be null.
      std::unique_ptr<uint8_t[]> in(new uint8_t[block.size() ? block.size() : 1]);
      if (!block.empty()) std::memcpy(in.get(), block.data(), block.size());
      std::unique_ptr<uint8_t[]> out(new uint8_t[capacity ? capacity : 1]);
      return io::decompress(kind, in.get(), uint32_t(block.size()), out.get(), capacity, produced);
    };

    // Truncated anywhere.
    for (uint32_t cut : {1u, 2u, n / 3, n / 2, n - 1}) {
      // The cuts range from a single byte to everything but the last one, so a loss at the very
      // end must be noticed too.
      Bytes t(p.data.begin(), p.data.begin() + cut);
      EXPECT_FALSE(attempt(t, uint32_t(original.size()))) << kind << " cut " << cut;
    }
    // A capacity above the recorded size: the block decodes, but short of what the format promised.
    uint32_t produced = 0;
    // With a capacity of 20100 the block still yields 20000 bytes. The call returns false, yet
    // produced reports the real count.
    EXPECT_FALSE(attempt(p.data, uint32_t(original.size()) + 100, &produced)) << kind;
    EXPECT_EQ(produced, original.size());
    // Below it: the codec must stop at the capacity.
    EXPECT_FALSE(attempt(p.data, uint32_t(original.size()) - 1)) << kind;
    EXPECT_FALSE(attempt(p.data, 0)) << kind;
    EXPECT_FALSE(attempt(Bytes(), uint32_t(original.size()))) << kind;

    // Bytes flipped all over the block: either refused or exactly the right size, never anything else.
    std::mt19937 rng(kind);
    for (int i = 0; i < 300; ++i) {
      Bytes bad = p.data;
      // The mask lies between 1 and 255 and so is never zero: each step changes the byte it hits.
      // Positions may repeat within one round.
      for (int k = 0; k < 3; ++k) bad[rng() % n] ^= uint8_t(1 + rng() % 255);
      uint32_t got = 0;
      bool ok = attempt(bad, uint32_t(original.size()), &got);
      // Content is not compared, because a flipped literal byte can alter the output without
      // altering its length.
      if (ok) {
        EXPECT_EQ(got, original.size());
      }
    }
  }
}

TEST(Decompress, StoredKindCopiesOnlyTheExactSize)
{
  Bytes in = text_bytes(64);
  Bytes out(64);
  EXPECT_TRUE(io::decompress(io::CompressStored, in.data(), 64, out.data(), 64));
  EXPECT_EQ(out, in);
  // Stored data has no inner length to check, so the two sizes must be equal: 64 into 63 and 63
  // into 64 both fail.
  EXPECT_FALSE(io::decompress(io::CompressStored, in.data(), 64, out.data(), 63));
  EXPECT_FALSE(io::decompress(io::CompressStored, in.data(), 63, out.data(), 64));
}

} // namespace
