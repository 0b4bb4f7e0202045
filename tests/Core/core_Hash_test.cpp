/*
 * Compares calc_hash with a local lookup2 that reads bytes as unsigned. Both must agree on ASCII
 * text of every tail length, and must differ where a byte of 0x80 or above sits below the top of
 * its word, because calc_hash takes bytes as signed. Fixed values pin the results themselves, so
 * that hashes do not drift.
 */
#include "Core/core_Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The published lookup2 over unsigned bytes, initval 0: the reference for ASCII text.
uint32_t lookup2_unsigned(const unsigned char* k, uint32_t length)
{
  uint32_t a = 0x9e3779b9u, b = a, c = 0, len = length;
  // Captures by reference, so each call stirs a, b and c in place.
  auto mix = [&] {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
  };
  while (len >= 12) {
    a += k[0] + (uint32_t(k[1]) << 8) + (uint32_t(k[2]) << 16) + (uint32_t(k[3]) << 24);
    b += k[4] + (uint32_t(k[5]) << 8) + (uint32_t(k[6]) << 16) + (uint32_t(k[7]) << 24);
    c += k[8] + (uint32_t(k[9]) << 8) + (uint32_t(k[10]) << 16) + (uint32_t(k[11]) << 24);
    mix();
    k += 12;
    len -= 12;
  }
  // The full length, not the tail length, goes into the low byte of c. That is why tail byte 8
  // starts at shift 8 and a tail has at most 11 bytes.
  c += length;
  // Each case falls into the next: a tail of 5 adds k[4] to b, then k[3] down to k[0] to a.
  switch (len) {
  case 11: c += uint32_t(k[10]) << 24; [[fallthrough]];
  case 10: c += uint32_t(k[9]) << 16; [[fallthrough]];
  case 9: c += uint32_t(k[8]) << 8; [[fallthrough]];
  case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
  case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
  case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
  case 5: b += k[4]; [[fallthrough]];
  case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
  case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
  case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
  case 1: a += k[0]; break;
  default: break;
  }
  // Runs for an empty tail too, so the length is mixed in even when the text is a multiple of 12
  // bytes.
  mix();
  return c;
}

uint32_t published(const std::string& s)
{
  return lookup2_unsigned(reinterpret_cast<const unsigned char*>(s.data()), uint32_t(s.size()));
}

TEST(CalcHash, KnownValues)
{
  EXPECT_EQ(calc_hash(""), 0xbd49d10du);
  EXPECT_EQ(calc_hash("abc"), 0x251e4793u);
  // A null pointer hashes like empty text, whose hash differs from InvalidHash.
  EXPECT_EQ(calc_hash(nullptr), calc_hash(""));
  EXPECT_EQ(InvalidHash, 0u);
}

TEST(CalcHash, AsciiEqualsPublishedLookup2AtEveryTailLength)
{
  const std::string base = "config/param.tc/qw_Param.speed_class";
  // The text has 36 characters, so lengths 0 to 36 meet every tail from 0 to 11 after zero, one
  // and two full blocks.
  for (size_t n = 0; n <= base.size(); ++n) {
    std::string s = base.substr(0, n);
    EXPECT_EQ(calc_hash(s.c_str()), published(s)) << n;
    EXPECT_EQ(calc_hash(s.data(), s.size()), calc_hash(s.c_str())) << n;
  }
}

TEST(CalcHash, HighBytesAreSignedExceptTheTopByteOfAWord)
{
  // The top byte of a word (shifted by 24) hashes as the published form, every other byte differs. In
  // full 12-byte blocks those are positions 3, 7 and 11; in the tail the third word lacks its low byte
  // (that holds the length), so its top byte is tail position 10.
  for (size_t len : {size_t(12), size_t(23), size_t(11), size_t(5)}) {
    for (size_t pos = 0; pos < len; ++pos) {
      std::string s(len, 'x');
      // As a signed byte 0xE9 is -23 and widens to 0xFFFFFFE9. The extra one bits change the sum
      // at shifts 0, 8 and 16, but shift 24 pushes them out.
      s[pos] = char(0xE9);
      size_t full = len / 12 * 12;
      size_t t = pos - (pos < full ? 0 : full);
      // The || binds tighter than the ?:. With length 23 the tail starts at 12: position 22 gives
      // t = 10, a top byte, while position 20 gives t = 8, which is not.
      bool top = pos < full || t < 8 ? t % 4 == 3 : t == 10;
      if (top)
        EXPECT_EQ(calc_hash(s.c_str()), published(s)) << "len " << len << " pos " << pos;
      else
        EXPECT_NE(calc_hash(s.c_str()), published(s)) << "len " << len << " pos " << pos;
    }
  }
}

TEST(CalcHash, SpreadsNearbyNames)
{
  EXPECT_NE(calc_hash("a"), calc_hash("b"));
  EXPECT_NE(calc_hash("ab"), calc_hash("ba"));
  EXPECT_NE(calc_hash("name_000000001"), calc_hash("name_000000002"));
}

} // namespace
