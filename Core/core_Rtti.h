#pragma once
// Static run-time type records: one per class, made at static initialization, linked to their parents.
// A small table keeps, per family, the largest object size and the deepest derivation seen.
#include <cstdint>

class Rtti {
public:
  static constexpr uint32_t StatsCount = 16;

  struct FamilyStats {
    uint32_t family = 0;
    uint32_t largest_size = 0;
    uint32_t deepest_level = 1;
  };

  // id is calc_hash(name), family the hash of the family's name.
  Rtti(const char* name, uint32_t id, const Rtti* parent, uint32_t size, uint32_t family);
  Rtti(const Rtti&) = delete;
  Rtti& operator=(const Rtti&) = delete;

  const char* name() const { return _name; }
  const Rtti* parent() const { return _parent; }
  uint32_t id() const { return _id; }
  uint32_t size() const { return _size; }
  uint32_t family() const { return _family; }

  // The statistics of a family, or null when no record of it was made.
  static const FamilyStats* stats_of(uint32_t family);
  static uint32_t stats_count();

private:
  void update_stats() const;

  const char* _name;
  const Rtti* _parent;
  uint32_t _id;
  uint32_t _size;
  uint32_t _family;
};
