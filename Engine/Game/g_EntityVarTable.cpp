/*
 * Holds number and string variables of entities in two hash tables keyed by name hash and entity,
 * plus a table of names that turns hashes back into text. Both setters mark the entity in
 * _may_have_values, and remove_all reads that mark to avoid scanning the tables for an entity
 * without values. A key with both halves zero is a free slot, which the scans for one entity rule
 * out before comparing.
 */
#include "Engine/Game/g_EntityVarTable.h"

#include <cstring>

#include "Core/core_Hash.h"
#include "Core/dbg_Log.h"

namespace game {

EntityVarTable::EntityVarTable(const char* name) : _name(name) {}

EntityVarTable::~EntityVarTable() { _names_pool.release(); }

EntityVarTable& EntityVarTable::instance()
{
  static EntityVarTable table("EntityVar");
  return table;
}

// Files a name, not a value, and returns its hash whether or not the name was stored. A known hash
// returns early, so the first name stays. The table points at the pool's copy, so the caller's
// text need not outlive the call.
uint32_t EntityVarTable::register_number_var(const char* name)
{
  if (!name) name = "";
  uint32_t hash = calc_hash(name);
  if (hash == 0 || _names.find(hash)) return hash;
  const char* copy = _names_pool.add(name);
  if (!copy) return hash;
  _names.insert(hash, copy);
  Log::trace(_name, "\"%s\" number-var registered\n", copy);
  return hash;
}

const char* EntityVarTable::var_name(uint32_t hash) const
{
  auto* e = _names.find(hash);
  return e ? e->value : nullptr;
}

bool EntityVarTable::get_number(uint32_t entity, uint32_t hash, float* out) const
{
  auto* e = _numbers.find({hash, entity});
  if (!e) return false;
  if (out) *out = e->value;
  return true;
}

// Grows the marks to reach the entity and zeroes just the new ones: with 3 marks, entity 5 resizes
// to 6 and clears 3 to 5.
void EntityVarTable::note_values(uint32_t entity)
{
  if (entity >= _may_have_values.count()) {
    const uint32_t from = _may_have_values.count();
    _may_have_values.resize(entity + 1);
    for (uint32_t i = from; i < _may_have_values.count(); ++i) _may_have_values[i] = 0;
  }
  _may_have_values[entity] = 1;
}

void EntityVarTable::set_number(uint32_t entity, uint32_t hash, float value)
{
  note_values(entity);
  _numbers.insert({hash, entity}, value);
}

bool EntityVarTable::get_string(uint32_t entity, uint32_t hash, const char** out) const
{
  auto* e = _strings.find({hash, entity});
  if (!e) return false;
  // Points into the table's own entry, so the text must not be used after the variable is set
  // again or removed.
  if (out) *out = e->value.c_str();
  return true;
}

// Null text stores a default Text; it does not remove the variable.
void EntityVarTable::set_string(uint32_t entity, uint32_t hash, const char* text)
{
  Text value;
  if (text) value.assign(text);
  note_values(entity);
  _strings.insert({hash, entity}, value);
}

void EntityVarTable::remove_all(uint32_t entity)
{
  // Returning early is sound because both setters mark the entity before they insert.
  if (entity >= _may_have_values.count() || !_may_have_values[entity]) return;
  _may_have_values[entity] = 0;
  for (uint32_t i = 0; i < _numbers.slot_count(); ++i) {
    const HashKeyPair& k = _numbers.slots()[i].key;
    // For entity 0 the second half alone would also match free slots, hence the test of both
    // halves.
    if ((k.first || k.second) && k.second == entity) _numbers.remove_entry(i);
  }
  for (uint32_t i = 0; i < _strings.slot_count(); ++i) {
    const HashKeyPair& k = _strings.slots()[i].key;
    if ((k.first || k.second) && k.second == entity) _strings.remove_entry(i);
  }
}

uint32_t EntityVarTable::count(uint32_t entity) const
{
  uint32_t n = 0;
  for (uint32_t i = 0; i < _numbers.slot_count(); ++i) {
    const HashKeyPair& k = _numbers.slots()[i].key;
    n += (k.first || k.second) && k.second == entity;
  }
  for (uint32_t i = 0; i < _strings.slot_count(); ++i) {
    const HashKeyPair& k = _strings.slots()[i].key;
    n += (k.first || k.second) && k.second == entity;
  }
  return n;
}

void EntityVarTable::dump(uint32_t entity, uint32_t indent) const
{
  char pad[64];
  // At most 63 spaces, which leaves the last of the 64 bytes for the terminator.
  if (indent > sizeof pad - 1) indent = sizeof pad - 1;
  std::memset(pad, ' ', indent);
  pad[indent] = 0;
  for (uint32_t i = 0; i < _numbers.slot_count(); ++i) {
    const auto& e = _numbers.slots()[i];
    if (!(e.key.first || e.key.second) || e.key.second != entity) continue;
    if (const char* n = var_name(e.key.first))
      Log::printf("%s  %-12s = %3.2f\n", pad, n, double(e.value));
    else
      Log::printf("%s  [%08X] = %3.2f\n", pad, e.key.first, double(e.value));
  }
  for (uint32_t i = 0; i < _strings.slot_count(); ++i) {
    const auto& e = _strings.slots()[i];
    if (!(e.key.first || e.key.second) || e.key.second != entity) continue;
    if (const char* n = var_name(e.key.first))
      Log::printf("%s  %-12s = \"%s\"\n", pad, n, e.value.c_str());
    else
      Log::printf("%s  [%08X] = \"%s\"\n", pad, e.key.first, e.value.c_str());
  }
}

// Drops the values and marks of all entities together; registered names stay, so their hashes can
// still be shown as text.
void EntityVarTable::clear_values()
{
  for (uint32_t i = 0; i < _numbers.slot_count(); ++i) _numbers.remove_entry(i);
  for (uint32_t i = 0; i < _strings.slot_count(); ++i) _strings.remove_entry(i);
  _may_have_values.clear();
}

} // namespace game
