/*
 * Keeps one process-wide table of enumerations and translates between item names and numbers. The
 * static functions of Enum pass registrations to a registry built on first use, which files types
 * under the hash of their name and items under the hash of their lower-cased name. A type has to
 * be registered before its items. EnumValue pairs a number with a pointer to a type in that
 * registry, falling back to "Default" when the requested type is unknown.
 */
#include "Core/da_Enum.h"

#include <cstring>

#include "Core/core_Hash.h"
#include "Core/core_StringUtil.h"
#include "Core/dbg_Log.h"

namespace da {

namespace {
constexpr const char* EnumChannel = "Enum";
constexpr const char* DefaultEnumName = "Default";
} // namespace

struct EnumRegistry {
  FixedHashTab<Enum, Enum::MaxTypes> types;
  Enum* default_type = nullptr;

  // The result points into the table, and EnumValue keeps such pointers, so entries must neither
  // move nor be removed once registered.
  Enum* find(uint32_t hash)
  {
    auto* e = types.find(hash);
    return e ? &e->value : nullptr;
  }

  void add_type(const char* type_name)
  {
    uint32_t hash = calc_hash(type_name);
    if (find(hash)) {
      Log::warning(EnumChannel, "\"%s\" already registered, ignoring registration\n", type_name);
      return;
    }
    // A full table is not expected in this engine; the type is simply not recorded.
    Enum* e = types.get_or_add(hash);
    if (!e) return;
    e->_hash = hash;
    size_t n = std::strlen(type_name);
    // A longer name is cut to 123 characters for display, but the hash above covers all of it, so
    // lookups by the full name still succeed.
    if (n > Enum::MaxNameLength) n = Enum::MaxNameLength;
    std::memcpy(e->_name, type_name, n);
    e->_name[n] = 0;
    Log::trace(EnumChannel, "\"%s\" registered (%08X)\n", e->_name, hash);
  }

  void add_item(const char* type_name, int32_t value, const char* item_name)
  {
    Enum* e = find(calc_hash(type_name));
    if (!e) {
      Log::error(EnumChannel, "unknown enum \"%s\", ignoring item \"%s\" registration\n", type_name, item_name);
      return;
    }
    uint32_t key = Enum::item_key(item_name);
    // The first registration wins: after "On" as 1, registering "ON" as 2 meets the same key and
    // the item keeps 1.
    if (auto* old = e->_items.find(key)) {
      Log::warning(EnumChannel, "ignoring re-definition of \"%s\" in \"%s\" (from %u to %u)\n", item_name, type_name,
                   uint32_t(old->value.value), uint32_t(value));
    } else if (e->_items.insert(key, Enum::Item{value, item_name}) < 0) {
      Log::error(EnumChannel, "failed to register %u as \"%s\" in \"%s\"\n", uint32_t(value), item_name, type_name);
      return;
    }
    // Numbers are logged as unsigned, so an item of value -1 appears as 4294967295.
    Log::trace(EnumChannel, "registered %u as \"%s\" in \"%s\"\n", uint32_t(value), item_name, type_name);
  }
};

namespace {

EnumRegistry& enum_registry()
{
  // Filled before anyone sees it, so "Default" exists whatever is asked first.
  static EnumRegistry* reg = nullptr;
  // Being built inside the function, the registry is ready even for calls made from static
  // initialisers of other files, in whatever order those run.
  if (!reg) {
    static EnumRegistry storage;
    reg = &storage;
    reg->add_type(DefaultEnumName);
    reg->add_item(DefaultEnumName, 0, "defaultDefault");
    reg->default_type = reg->find(calc_hash(DefaultEnumName));
  }
  return *reg;
}

} // namespace

uint32_t Enum::item_key(const char* item_name)
{
  // Room for 31 characters and the terminator. Names that differ only in case or after the 31st
  // character get the same key and count as one item. A null name is treated as an empty one.
  char lower[MaxItemNameLength + 1];
  StringUtil::to_lower(lower, item_name ? item_name : "", sizeof(lower));
  return calc_hash(lower);
}

void Enum::register_enum(const char* type_name)
{
  TASSERT_MSG(type_name, "type_name");
  if (!type_name) return;
  enum_registry().add_type(type_name);
}

void Enum::register_item(const char* type_name, int32_t value, const char* item_name)
{
  TASSERT_MSG(type_name, "type_name");
  TASSERT_MSG(item_name, "item_name");
  if (!type_name || !item_name) return;
  // The item keeps the pointer to item_name, so that text must live as long as the registry; a
  // string literal does.
  enum_registry().add_item(type_name, value, item_name);
}

bool Enum::is_registered(const char* type_name)
{
  TASSERT_MSG(type_name, "type_name");
  if (!type_name) return false;
  return enum_registry().find(calc_hash(type_name)) != nullptr;
}

Enum* Enum::find(uint32_t type_hash) { return enum_registry().find(type_hash); }

Enum* Enum::find(const char* type_name) { return type_name ? find(calc_hash(type_name)) : nullptr; }

Enum* Enum::default_type() { return enum_registry().default_type; }

const Enum::Item* Enum::find_item(const char* item_name) const
{
  if (!item_name) return nullptr;
  auto* e = _items.find(item_key(item_name));
  return e ? &e->value : nullptr;
}

const Enum::Item* Enum::find_value(int32_t value) const
{
  // Items are filed by name, so finding a number means scanning all 64 slots; key 0 marks a free
  // one. Slot order need not be registration order, which matters when two items share a number.
  for (uint32_t i = 0; i < MaxItems; ++i) {
    const auto& s = _items.slots()[i];
    if (s.key && s.value.value == value) return &s.value;
  }
  return nullptr;
}

namespace {

const Enum* enum_or_default(uint32_t type_hash)
{
  if (const Enum* e = Enum::find(type_hash)) return e;
  Log::error(EnumChannel, "unknown type [%08X], using Default\n", type_hash);
  return Enum::default_type();
}

} // namespace

EnumValue::EnumValue(uint32_t type_hash) : _type(enum_or_default(type_hash)) {}

void EnumValue::init() { _type = Enum::default_type(); }

// As the number is kept, name() may afterwards give a different item's name, or "<unknown>" if the
// new type has no such number.
void EnumValue::set_type(uint32_t type_hash) { _type = enum_or_default(type_hash); }

void EnumValue::set(const char* item_name)
{
  // A null name finds nothing here and is reported like an unknown item.
  const Enum::Item* item = _type->find_item(item_name);
  if (!item) {
    Log::error(EnumChannel, "unknown item \"%s\" of \"%s\", ignoring assignment\n", item_name ? item_name : "",
               _type->name());
    return;
  }
  _value = item->value;
}

const char* EnumValue::name() const
{
  const Enum::Item* item = _type->find_value(_value);
  return item ? item->name : "<unknown>";
}

} // namespace da
