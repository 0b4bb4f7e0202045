// lookup2 (Jenkins, 1996) with initval 0, over bytes read as signed chars: every byte except the top byte
// of a word is sign-extended before it is shifted and added. ASCII text hashes as the published lookup2.
#include "Core/core_Hash.h"

#include <cstring>

namespace {

inline uint32_t sb(const char* k, int i, int shift) { return uint32_t(int32_t(int8_t(k[i]))) << shift; }

inline uint32_t word(const char* k) { return sb(k, 0, 0) + sb(k, 1, 8) + sb(k, 2, 16) + sb(k, 3, 24); }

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
  size_t len = length;
  if (!k) len = length = 0;
  while (len >= 12) {
    a += word(k);
    b += word(k + 4);
    c += word(k + 8);
    HASH_MIX(a, b, c);
    k += 12;
    len -= 12;
  }
  c += uint32_t(length);
  switch (len) {
  case 11: c += sb(k, 10, 24); [[fallthrough]];
  case 10: c += sb(k, 9, 16); [[fallthrough]];
  case 9: c += sb(k, 8, 8); [[fallthrough]];
  case 8: b += sb(k, 7, 24); [[fallthrough]];
  case 7: b += sb(k, 6, 16); [[fallthrough]];
  case 6: b += sb(k, 5, 8); [[fallthrough]];
  case 5: b += sb(k, 4, 0); [[fallthrough]];
  case 4: a += sb(k, 3, 24); [[fallthrough]];
  case 3: a += sb(k, 2, 16); [[fallthrough]];
  case 2: a += sb(k, 1, 8); [[fallthrough]];
  case 1: a += sb(k, 0, 0); break;
  default: break;
  }
  HASH_MIX(a, b, c);
  return c;
}

uint32_t calc_hash(const char* text) { return calc_hash(text, text ? std::strlen(text) : 0); }
