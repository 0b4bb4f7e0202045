#pragma once
// One entry of a node's render list: a render pass and the run of the node's packets drawn in it,
// opaque ones first.
#include <cstdint>

#include "Core/core_FixedName.h"

namespace viz3 {

struct PassRange {
  FixedName name;            // the pass, hash and text, compared by hash
  uint32_t first = 0;        // index of the range's first packet in the node's packet list
  uint32_t count = 0;
  uint32_t opaque_count = 0; // [first, first + opaque_count) opaque, the rest transparent

  uint32_t transparent_first() const { return first + opaque_count; }
  uint32_t transparent_count() const { return count - opaque_count; }
};

} // namespace viz3
