#pragma once
// One entry of a node's render list: a render pass and the run of the node's packets drawn in it,
// opaque ones first.
#include <cstdint>
#include <cstring>

#include "Core/core_Hash.h"

namespace viz3 {

struct PassRange {
  static constexpr uint32_t MaxNameLength = 27;

  uint32_t name_hash = 0;
  char name[MaxNameLength + 1] = {};
  uint32_t first = 0;        // index of the range's first packet in the node's packet list
  uint32_t count = 0;
  uint32_t opaque_count = 0; // [first, first + opaque_count) opaque, the rest transparent

  // Longer names are cut; the hash is of the stored text, so lookups by the cut name agree.
  void set_name(const char* text)
  {
    size_t n = text ? std::strlen(text) : 0;
    if (n > MaxNameLength) n = MaxNameLength;
    if (n) std::memcpy(name, text, n);
    name[n] = '\0';
    name_hash = calc_hash(name);
  }
  uint32_t transparent_first() const { return first + opaque_count; }
  uint32_t transparent_count() const { return count - opaque_count; }
};

} // namespace viz3
