#pragma once
// Named enumerations registered at run time by the modules that own them, and the small values that
// refer to them. The registry always holds the type "Default", so a value of an unknown type still has
// one. Item names are matched without case; type names through their hashes, with case.
#include <cstdint>

#include "Core/core_FixedHashTab.h"

namespace da {

class Enum {
public:
  static constexpr uint32_t MaxTypes = 256;
  static constexpr uint32_t MaxItems = 64;
  static constexpr uint32_t MaxNameLength = 123;
  static constexpr uint32_t MaxItemNameLength = 31;

  struct Item {
    int32_t value;
    const char* name; // the registering caller's text, kept as is
  };
  using ItemTable = FixedHashTab<Item, MaxItems>;

  static void register_enum(const char* type_name);
  static void register_item(const char* type_name, int32_t value, const char* item_name);
  static bool is_registered(const char* type_name);

  // The type with that name hash, or null.
  static Enum* find(uint32_t type_hash);
  static Enum* find(const char* type_name);
  static Enum* default_type();

  // Key of an item name: the hash of its lower-cased first 31 characters.
  static uint32_t item_key(const char* item_name);

  uint32_t hash() const { return _hash; }
  const char* name() const { return _name; }
  const Item* find_item(const char* item_name) const;
  // The first item in table order with that number, or null.
  const Item* find_value(int32_t value) const;
  const ItemTable& items() const { return _items; }

private:
  friend struct EnumRegistry;

  uint32_t _hash = 0;
  char _name[MaxNameLength + 1] = {};
  ItemTable _items;
};

class EnumValue {
public:
  // A value of the "Default" type, number 0.
  EnumValue() { init(); }
  // A value of the type with that hash ("Default" after an error when there is none), number 0.
  explicit EnumValue(uint32_t type_hash);

  // The type becomes "Default"; the number stays.
  void init();
  // Looks the type up as the constructor does; the number stays.
  void set_type(uint32_t type_hash);
  void set_value(int32_t value) { _value = value; }
  // The number of the item of that name in the value's type; an unknown item is reported and changes
  // nothing.
  void set(const char* item_name);
  // The first item (in table order) with the value's number, or "<unknown>".
  const char* name() const;

  int32_t value() const { return _value; }
  const Enum* type() const { return _type; }

private:
  int32_t _value = 0;
  const Enum* _type = nullptr;
};

} // namespace da
