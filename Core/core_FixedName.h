#pragma once
// A name stored inline with its hash: up to 27 characters, and the hash of the whole text it was
// assigned from (so a cut name still finds what its full text names).
#include <cstdint>

#include "Core/core_Hash.h"

class FixedName {
public:
  static constexpr uint32_t Capacity = 27;

  FixedName() { _text[0] = 0; }
  FixedName(const char* text)
  {
    _text[0] = 0;
    if (text) assign(text);
  }

  // A null text stores the empty text and its hash.
  void assign(const char* text)
  {
    if (!text) text = "";
    uint32_t n = 0;
    while (n < Capacity && text[n]) {
      _text[n] = text[n];
      ++n;
    }
    _text[n] = 0;
    _hash = calc_hash(text);
  }

  uint32_t hash() const { return _hash; }
  const char* c_str() const { return _text; }
  bool empty() const { return _text[0] == 0; }
  bool operator==(const FixedName& o) const { return _hash == o._hash; }

private:
  uint32_t _hash = 0;
  char _text[Capacity + 1];
};

static_assert(sizeof(FixedName) == 32);
