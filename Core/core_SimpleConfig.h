#pragma once
// Name and value texts read from a small free-form text: "name = value" entries separated by line
// breaks, ',' or ';', quoted values, "name { ... }" sections whose entries are keyed "name.entry", and
// "//" comments. Keys compare without case.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"

class SimpleConfig {
public:
  using Key = FixedString<59>;
  using Value = FixedString<251>;
  struct Entry {
    Key key;
    Value value;
  };

  SimpleConfig();
  ~SimpleConfig();

  // Replaces the contents with the entries of the text; false only for a null text.
  bool parse(const char* text);

  bool has(const char* name) const;
  // The empty text when absent.
  const char* get_string(const char* name) const;
  // 0 when absent.
  float get_float(const char* name) const;
  // True for "true" or "yes" in any case.
  bool get_bool(const char* name) const;

  uint32_t count() const { return _entries.count(); }
  const Entry& entry(uint32_t i) const { return _entries[i]; }
  uint32_t section_count() const { return _sections.count(); }
  const char* section(uint32_t i) const { return _sections[i].c_str(); }

private:
  const Entry* find(const char* name) const;
  void store(const char* prefix, const char* name, const char* value);

  Array<Entry> _entries{&mem::tmp_mem()};
  Array<Key> _sections{&mem::tmp_mem()};
};
