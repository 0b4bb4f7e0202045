#pragma once
// Part handle -> handle of the entity that owns the part. A pool numbers its entries from 0, so the pairs
// of one object type lie in one array indexed by the handle's index, each slot keeping the whole handle
// it was entered under: an insert, a look-up and a removal are one access to that array.
#include <cstdint>

#include "Engine/Game/g_Handle.h"

namespace mem {
class Allocator;
}

namespace game {

class PartOwnerTable {
public:
  struct Entry {
    Handle key = 0; // 0: no pair
    Handle value = 0;
  };

  PartOwnerTable();
  ~PartOwnerTable();
  PartOwnerTable(const PartOwnerTable&) = delete;
  PartOwnerTable& operator=(const PartOwnerTable&) = delete;

  // Stores the owner under the part (in place of an earlier generation of the same entry, which is
  // gone by then); false for 0 and InvalidHandle (reported) and when memory ran out.
  bool insert(Handle part, Handle owner)
  {
    Slots& s = _types[handle_type(part)];
    const uint32_t i = handle_index(part);
    if (part == 0 || part == InvalidHandle || i >= s.size) return insert_growing(part, owner);
    Entry& e = s.entries[i];
    _count += e.key == 0;
    e.key = part;
    e.value = owner;
    return true;
  }
  // The pair of exactly this handle, or null. A later insert may move the pairs.
  Entry* find(Handle part)
  {
    const Slots& s = _types[handle_type(part)];
    const uint32_t i = handle_index(part);
    return part && i < s.size && s.entries[i].key == part ? &s.entries[i] : nullptr;
  }
  const Entry* find(Handle part) const { return const_cast<PartOwnerTable*>(this)->find(part); }
  // False when the pair is not there.
  bool remove(Handle part)
  {
    Entry* e = find(part);
    if (!e) return false;
    *e = Entry();
    --_count;
    return true;
  }
  uint32_t count() const { return _count; }
  // Asks for the line of the part's pair ahead of a removal.
  void prefetch(Handle part) const
  {
    const Slots& s = _types[handle_type(part)];
    const uint32_t i = handle_index(part);
    if (i < s.size) __builtin_prefetch(&s.entries[i]);
  }

private:
  // The checks and the growth of a type's array behind insert.
  bool insert_growing(Handle part, Handle owner);

  struct Slots {
    Entry* entries = nullptr;
    uint32_t size = 0;
  };
  Slots _types[256];
  uint32_t _count = 0;
  mem::Allocator* _alloc = nullptr;
};

} // namespace game
