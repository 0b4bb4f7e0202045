#pragma once
// Named number and string variables of entities, kept for the whole game in one table keyed by the
// pair (variable-name hash, entity pool index), with a registry of the names for dumps.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/core_HashTab.h"
#include "Core/core_StringPool.h"

namespace game {

class EntityVarTable {
public:
  explicit EntityVarTable(const char* name);
  ~EntityVarTable();
  EntityVarTable(const EntityVarTable&) = delete;
  EntityVarTable& operator=(const EntityVarTable&) = delete;

  // The table of the game ("EntityVar").
  static EntityVarTable& instance();

  const char* name() const { return _name; }

  // The name's hash; the name is interned the first time.
  uint32_t register_number_var(const char* name);
  // The registered text of a hash, or null.
  const char* var_name(uint32_t hash) const;

  bool get_number(uint32_t entity, uint32_t hash, float* out) const;
  void set_number(uint32_t entity, uint32_t hash, float value);
  // The pointer stays valid until the entry is overwritten or removed or the table grows.
  bool get_string(uint32_t entity, uint32_t hash, const char** out) const;
  void set_string(uint32_t entity, uint32_t hash, const char* text);

  void remove_all(uint32_t entity);
  uint32_t count(uint32_t entity) const;
  void dump(uint32_t entity, uint32_t indent) const;

  // Forgets every variable (the registered names stay); for tools and tests.
  void clear_values();

private:
  using Text = FixedString<27>;

  const char* _name;
  StringPool _names_pool{1024};
  HashTab<const char*> _names;
  HashTab<float, HashKeyPair> _numbers;
  HashTab<Text, HashKeyPair> _strings;
  // By entity index: 1 when it may have values, so that ending an entity without any (most of them)
  // does not walk both tables.
  Array<uint8_t> _may_have_values{&mem::tmp_mem()};
  void note_values(uint32_t entity);
};

} // namespace game
