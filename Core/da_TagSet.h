#pragma once
// Named sets of up to 32 tags, each tag one bit of a 32-bit mask, and the values that hold such masks.
// Tags are written in text as lists ("a,c", "a;c", "a|c"); "*" stands for every bit. The registry always
// holds the empty set "Default". Set and tag names are matched through their hashes, with case.
#include <cstdint>

#include "Core/core_FixedHashTab.h"

namespace da {

class TagSet {
public:
  static constexpr uint32_t MaxSets = 256;
  static constexpr uint32_t TableSize = 64;
  static constexpr uint32_t MaxTags = 32; // one bit each
  static constexpr uint32_t MaxNameLength = 123;
  static constexpr uint32_t AllTags = 0xFFFFFFFFu;

  struct Tag {
    uint32_t bit;
    const char* name; // the registering caller's text, kept as is
  };
  using TagTable = FixedHashTab<Tag, TableSize>;

  static void register_set(const char* set_name);
  static void register_tag(const char* set_name, const char* tag_name);
  static void unregister_tags(const char* set_name);
  static bool is_registered(const char* set_name);
  static bool has_tag(const char* set_name, const char* tag_name);
  // OR of the bits of the listed tags of the set; unknown tags add nothing, an unknown set gives 0.
  static uint32_t parse(const char* set_name, const char* tag_name_list);

  static TagSet* find(uint32_t set_hash);
  static TagSet* find(const char* set_name);
  static TagSet* default_set();

  uint32_t hash() const { return _hash; }
  const char* name() const { return _name; }
  uint32_t tag_count() const;
  uint32_t parse(const char* tag_name_list) const;
  const Tag* find_tag(const char* tag_name) const;
  const TagTable& tags() const { return _tags; }

private:
  friend struct TagSetRegistry;

  uint32_t _hash = 0;
  char _name[MaxNameLength + 1] = {};
  TagTable _tags;
};

class TagSetValue {
public:
  // Mask 0 of the set "Default".
  TagSetValue() { init(); }
  // Mask 0 (or the given mask) of the set with that hash; "Default" after an error when there is none.
  explicit TagSetValue(uint32_t set_hash);
  TagSetValue(uint32_t set_hash, uint32_t mask);

  void init();
  // Looks the set up as the constructor does; the mask stays.
  void set_type(uint32_t set_hash);
  void copy(const TagSetValue& other);
  // The mask becomes the tags of the list.
  void set(const char* tag_name_list);
  // ORs the tags of the list into the mask.
  void add_list(const char* tag_name_list);
  // ORs the bits into the mask.
  void set_mask(uint32_t mask) { _mask |= mask; }
  bool has(uint32_t mask) const { return (_mask & mask) != 0; }
  // The names of the set's tags in the mask, in table order, joined by ','. The text lives in one shared
  // buffer that the next call overwrites.
  const char* to_string() const;

  uint32_t mask() const { return _mask; }
  const TagSet* type() const { return _set; }

private:
  uint32_t _mask = 0;
  const TagSet* _set = nullptr;
};

} // namespace da
