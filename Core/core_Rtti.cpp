/*
 * Records each class's type data and folds it into a table of statistics per family. The
 * constructor does both, so the figures cover just the records built so far and are complete only
 * after static initialization.
 */
#include "Core/core_Rtti.h"

#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"

namespace {
struct StatsTable {
  Rtti::FamilyStats entries[Rtti::StatsCount];
  uint32_t count = 0;
};

// Records are static objects of other files: the table must exist before the first of them is built.
StatsTable& table()
{
  static StatsTable t;
  return t;
}
} // namespace

Rtti::Rtti(const char* name, uint32_t id, const Rtti* parent, uint32_t size, uint32_t family)
    : _name(name), _parent(parent), _id(id), _size(size), _family(family)
{
  TASSERT(name != 0);
  TASSERT(id != InvalidHash);
  TASSERT(parent != this);
  if (_parent == this) _parent = nullptr;  // a self-parent would make every chain walk endless
  update_stats();
}

void Rtti::update_stats() const
{
  StatsTable& t = table();
  uint32_t idx = 0;
  while (idx < t.count && t.entries[idx].family != _family) ++idx;
  if (idx < t.count) {
    FamilyStats& e = t.entries[idx];
    if (_size > e.largest_size) e.largest_size = _size;
    uint32_t level = 1;
    // Ancestors of another family are walked past but not counted; a class with two ancestors of
    // its own family is at level 3.
    for (const Rtti* r = _parent; r; r = r->_parent)
      if (r->_family == _family) ++level;
    if (level > e.deepest_level) e.deepest_level = level;
    return;
  }
  TASSERT(idx < Rtti::StatsCount);
  // Once all 16 entries are taken, a further family is not recorded and stats_of returns null for
  // it.
  if (idx >= StatsCount) return;
  t.entries[idx] = FamilyStats{_family, _size, 1};
  ++t.count;
}

const Rtti::FamilyStats* Rtti::stats_of(uint32_t family)
{
  StatsTable& t = table();
  for (uint32_t i = 0; i < t.count; ++i)
    if (t.entries[i].family == family) return &t.entries[i];
  return nullptr;
}

uint32_t Rtti::stats_count() { return table().count; }
