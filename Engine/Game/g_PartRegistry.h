#pragma once
// The registry of part classes (128 slots keyed by the hash of the class's type name) with each
// class's update priority and profiler counter, and the pool sizes read from `part_pool_size`.
#include <cstdint>

#include "Core/core_FixedHashTab.h"

namespace game {

class PartClass;

struct PartClassEntry {
  PartClass* part_class;
  int32_t priority; // higher updates earlier
  uint32_t counter; // profiler counter
};

using PartClassRegistry = FixedHashTab<PartClassEntry, 128>;

constexpr uint32_t DefaultPartPoolSize = 1024;
// Profiler counters of the entity system; part classes count on from FirstPartClassCounter.
constexpr uint32_t EntityCounter = 20;
constexpr uint32_t EntityLifeTimeCounter = 21;
constexpr uint32_t FirstPartClassCounter = 23;

PartClassRegistry& part_class_registry();

// The slots last found, by a few bits of the hash. A spawn and a destroy look up the same few classes
// over and over, and checking a hint costs less than scanning slots. A hint whose key still matches is
// right: an entry stays in its slot while its key does (the registry only adds, a reset empties it).
inline PartClassRegistry::Entry* part_class_hints[16] = {};
inline PartClassRegistry::Entry*& part_class_hint(uint32_t type_hash)
{
  return part_class_hints[(type_hash ^ (type_hash >> 13)) & 15];
}
PartClassEntry* find_part_class_slow(uint32_t type_hash);

// The registry entry of a type-name hash, or null.
inline PartClassEntry* find_part_class(uint32_t type_hash)
{
  PartClassRegistry::Entry* hint = part_class_hint(type_hash);
  if (hint && hint->key == type_hash && type_hash != 0) return &hint->value;
  return find_part_class_slow(type_hash);
}

// The pool size a class of that type-name hash is given at registration.
uint32_t part_pool_size(uint32_t type_hash);

void SetPartClassUpdatePriority(PartClass* part_class, int32_t priority);

// Set by every registration and priority change; the entity update re-sorts its classes and clears it.
bool part_classes_need_sort();
void clear_part_classes_need_sort();

// The last profiler counter given to a class.
uint32_t last_part_class_counter();

// Forgets the classes, pool sizes and counters, as before the set-up; for tools and tests.
void reset_part_classes();

} // namespace game
