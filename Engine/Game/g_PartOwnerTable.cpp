/*
 * Holds the slower half of the part-owner table: refusing unusable handles, growing one type's
 * array on demand and freeing the arrays at the end.
 */
#include "Engine/Game/g_PartOwnerTable.h"

#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

namespace game {

// The allocator is made first, so it outlives the table at exit.
PartOwnerTable::PartOwnerTable() : _alloc(&mem::tmp_mem()) {}

PartOwnerTable::~PartOwnerTable()
{
  for (Slots& s : _types)
    if (s.entries) _alloc->free(s.entries);
}

bool PartOwnerTable::insert_growing(Handle part, Handle owner)
{
  if (part == 0 || part == InvalidHandle) {
    if (assert_failed("part != 0 && part != InvalidHandle", "", __FILE__, __LINE__, false)) TARNIS_BREAK();
    return false;
  }
  Slots& s = _types[handle_type(part)];
  const uint32_t i = handle_index(part);
  if (i >= s.size) {
    // Doubles from 256 until the index fits: index 700 in an empty array gives 1024 slots.
    uint32_t size = s.size ? s.size : 256;
    while (size <= i) size *= 2;
    void* block = s.entries ? _alloc->realloc(s.entries, size_t(size) * sizeof(Entry))
                              : _alloc->alloc(size_t(size) * sizeof(Entry));
    if (!block) return false;
    s.entries = static_cast<Entry*>(block);
    // A zero key marks an empty slot, so the new tail must be cleared before find reads it.
    std::memset(static_cast<void*>(s.entries + s.size), 0, size_t(size - s.size) * sizeof(Entry));
    s.size = size;
  }
  Entry& e = s.entries[i];
  // Overwriting an occupied slot leaves the count unchanged.
  if (!e.key) ++_count;
  e.key = part;
  e.value = owner;
  return true;
}

} // namespace game
