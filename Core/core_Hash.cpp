// lookup2 (Jenkins, 1996) with initval 0, over bytes read as signed chars: every byte except the top byte
// of a word is sign-extended before it is shifted and added. ASCII text hashes as the published lookup2.
#include "Core/core_Hash.h"

#include <cstring>

#include <bit>

namespace {

static_assert(std::endian::native == std::endian::little, "words are read as little-endian loads");

inline uint32_t load32(const char* p)
{
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// A word of four signed bytes: each of the three low bytes with its top bit set adds its value less 256
// at its shift, which is the raw word less that bit moved up by one. The top byte shifts out its sign.
inline uint32_t signed_word(uint32_t raw) { return raw - ((raw & 0x00808080u) << 1); }

#define HASH_MIX(a, b, c)                                                                                    \
  do {                                                                                                       \
    a -= b; a -= c; a ^= (c >> 13);                                                                          \
    b -= c; b -= a; b ^= (a << 8);                                                                           \
    c -= a; c -= b; c ^= (b >> 13);                                                                          \
    a -= b; a -= c; a ^= (c >> 12);                                                                          \
    b -= c; b -= a; b ^= (a << 16);                                                                          \
    c -= a; c -= b; c ^= (b >> 5);                                                                           \
    a -= b; a -= c; a ^= (c >> 3);                                                                           \
    b -= c; b -= a; b ^= (a << 10);                                                                          \
    c -= a; c -= b; c ^= (b >> 15);                                                                          \
  } while (0)

} // namespace

uint32_t calc_hash(const char* k, size_t length)
{
  uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = 0;
  if (!k) length = 0;
  size_t len = length;
  while (len >= 12) {
    a += signed_word(load32(k));
    b += signed_word(load32(k + 4));
    c += signed_word(load32(k + 8));
    HASH_MIX(a, b, c);
    k += 12;
    len -= 12;
  }
  c += uint32_t(length);
  // The tail, zero-padded: bytes 0-7 feed a and b as whole words, bytes 8-10 feed c from shift 8 up
  // (its low byte carries the length), so byte 10 is the one at shift 24 there.
  char tail[12] = {};
  if (len) std::memcpy(tail, k, len);
  a += signed_word(load32(tail));
  b += signed_word(load32(tail + 4));
  uint32_t w2 = load32(tail + 8) & 0x00FFFFFFu;
  c += (w2 << 8) - ((w2 & 0x8080u) << 9);
  HASH_MIX(a, b, c);
  return c;
}

uint32_t calc_hash(const char* text) { return calc_hash(text, text ? std::strlen(text) : 0); }
