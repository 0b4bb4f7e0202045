/*
 * Keeps one process-wide registry of tag sets, found by name hash, and turns tag lists into bit
 * masks and back. Registration goes through the static TagSet functions into TagSetRegistry, which
 * gives a new tag the next free bit of its set. A TagSetValue pairs a mask with a pointer to its
 * set; when the hash is unknown it falls back to "Default", so its set pointer can be used without
 * a check. A set has to be registered before its tags, and before values that name it, or the tags
 * are refused and the values end up on "Default".
 */
#include "Core/da_TagSet.h"

#include <cstring>

#include "Core/core_Hash.h"
#include "Core/core_StringUtil.h"
#include "Core/dbg_Log.h"

namespace da {

namespace {
constexpr const char* TagSetChannel = "TagSet";
constexpr const char* DefaultTagSetName = "Default";
constexpr uint32_t MaxListTags = 32;
constexpr size_t MaxListLength = 380;
} // namespace

struct TagSetRegistry {
  FixedHashTab<TagSet, TagSet::MaxSets> sets;
  TagSet* default_set = nullptr;
  // Unknown sets already reported: a loader asks once per value, which would repeat the line a
  // thousand times for one missing registration.
  uint32_t reported[32] = {};
  uint32_t reported_count = 0;

  bool first_report(uint32_t hash)
  {
    // Once the 32 slots are full, a new hash is no longer remembered, so it counts as a first
    // report on each call.
    for (uint32_t i = 0; i < reported_count; ++i)
      if (reported[i] == hash) return false;
    if (reported_count < sizeof reported / sizeof reported[0]) reported[reported_count++] = hash;
    return true;
  }

  TagSet* find(uint32_t hash)
  {
    auto* e = sets.find(hash);
    return e ? &e->value : nullptr;
  }

  void add_set(const char* set_name)
  {
    // The hash covers the whole name although the stored copy is cut at 123 characters, so a
    // longer name is still found by its full text.
    uint32_t hash = calc_hash(set_name);
    if (find(hash)) {
      Log::warning(TagSetChannel, "\"%s\" already registered, ignoring registration\n", set_name);
      return;
    }
    TagSet* s = sets.get_or_add(hash);
    if (!s) return;
    s->_hash = hash;
    size_t n = std::strlen(set_name);
    if (n > TagSet::MaxNameLength) n = TagSet::MaxNameLength;
    std::memcpy(s->_name, set_name, n);
    s->_name[n] = 0;
    Log::trace(TagSetChannel, "\"%s\" registered (%08X)\n", s->_name, hash);
  }

  void add_tag(const char* set_name, const char* tag_name)
  {
    TagSet* s = find(calc_hash(set_name));
    if (!s) {
      Log::error(TagSetChannel, "unknown tag-set \"%s\", ignoring tag \"%s\" registration\n", set_name, tag_name);
      return;
    }
    uint32_t key = calc_hash(tag_name);
    uint32_t bit = 0;
    if (auto* old = s->_tags.find(key)) {
      Log::warning(TagSetChannel, "re-definition of \"%s\" in \"%s\"\n", tag_name, set_name);
      // A repeated name keeps its first bit, so masks parsed earlier keep their meaning.
      bit = old->value.bit;
    } else {
      // A 33rd tag would have to share a bit with an earlier one, and the two would then match each
      // other in every mask: refuse it.
      uint32_t used = s->tag_count();
      if (used >= TagSet::MaxTags) {
        Log::error(TagSetChannel, "tag-set \"%s\" already holds %u tags, ignoring tag \"%s\" registration\n", set_name,
                   TagSet::MaxTags, tag_name);
        return;
      }
      // The number of tags so far picks the bit: with three tags present the fourth gets 1 << 3 =
      // 8. This holds because tags leave a set only all together; removing a single one would make
      // the count hand out a bit still in use.
      bit = 1u << used;
      s->_tags.insert(key, TagSet::Tag{bit, tag_name});
    }
    Log::trace(TagSetChannel, "registered tag \"%s\" (%08X) in \"%s\"\n", tag_name, bit, set_name);
  }
};

namespace {

TagSetRegistry& tag_set_registry()
{
  // Filled before anyone sees it, so "Default" exists whatever is asked first.
  static TagSetRegistry* reg = nullptr;
  if (!reg) {
    static TagSetRegistry storage;
    reg = &storage;
    reg->add_set(DefaultTagSetName);
    // Looked up after add_set so that default_set() can hand out the pointer without another
    // search.
    reg->default_set = reg->find(calc_hash(DefaultTagSetName));
  }
  return *reg;
}

// Resolves a hash for TagSetValue and logs an unknown one through first_report.
const TagSet* tag_set_or_default(uint32_t set_hash)
{
  if (const TagSet* s = TagSet::find(set_hash)) return s;
  if (tag_set_registry().first_report(set_hash))
    Log::error(TagSetChannel, "unknown type [%08X], using Default\n", set_hash);
  return TagSet::default_set();
}

} // namespace

void TagSet::register_set(const char* set_name)
{
  TASSERT_MSG(set_name, "type_name");
  if (!set_name) return;
  tag_set_registry().add_set(set_name);
}

void TagSet::register_tag(const char* set_name, const char* tag_name)
{
  TASSERT_MSG(set_name, "type_name");
  TASSERT_MSG(tag_name, "tag_name");
  if (!set_name || !tag_name) return;
  tag_set_registry().add_tag(set_name, tag_name);
}

void TagSet::unregister_tags(const char* set_name)
{
  TASSERT_MSG(set_name, "type_name");
  if (!set_name) return;
  TagSet* s = tag_set_registry().find(calc_hash(set_name));
  if (!s) {
    Log::error(TagSetChannel, "unknown tag-set \"%s\", ignoring tags un-registration\n", set_name);
    return;
  }
  // The set itself stays registered, so pointers held by values remain usable, but bits are handed
  // out from 1 again. A mask made before this call may then name other tags.
  s->_tags = TagTable();
  Log::trace(TagSetChannel, "un-registered tags in \"%s\"\n", set_name);
}

bool TagSet::is_registered(const char* set_name)
{
  TASSERT_MSG(set_name, "type_name");
  if (!set_name) return false;
  return tag_set_registry().find(calc_hash(set_name)) != nullptr;
}

bool TagSet::has_tag(const char* set_name, const char* tag_name)
{
  const TagSet* s = find(set_name);
  if (!s || !tag_name) return false;
  // The wildcard counts as present in a known set, even in one without tags.
  if (std::strcmp(tag_name, "*") == 0) return true;
  return s->find_tag(tag_name) != nullptr;
}

uint32_t TagSet::parse(const char* set_name, const char* tag_name_list)
{
  TASSERT_MSG(set_name, "type_name");
  TASSERT_MSG(tag_name_list, "tag_name_list");
  if (!set_name || !tag_name_list) return 0;
  // Looks in the registry directly, with no fallback to "Default" and no log line for an unknown
  // set.
  const TagSet* s = tag_set_registry().find(calc_hash(set_name));
  return s ? s->parse(tag_name_list) : 0;
}

TagSet* TagSet::find(uint32_t set_hash) { return tag_set_registry().find(set_hash); }

TagSet* TagSet::find(const char* set_name) { return set_name ? find(calc_hash(set_name)) : nullptr; }

TagSet* TagSet::default_set() { return tag_set_registry().default_set; }

uint32_t TagSet::tag_count() const
{
  uint32_t n = 0;
  // A key of 0 marks an empty slot.
  for (uint32_t i = 0; i < TableSize; ++i) n += _tags.slots()[i].key != 0;
  return n;
}

const TagSet::Tag* TagSet::find_tag(const char* tag_name) const
{
  if (!tag_name) return nullptr;
  auto* e = _tags.find(calc_hash(tag_name));
  return e ? &e->value : nullptr;
}

uint32_t TagSet::parse(const char* tag_name_list) const
{
  if (!tag_name_list) return 0;
  // The wildcard works only as the whole list; in "a,*" the star is looked up like an ordinary tag
  // name.
  if (std::strcmp(tag_name_list, "*") == 0) return AllTags;
  char buf[MaxListLength + 1];
  char* tokens[MaxListTags];
  uint32_t count = 0;
  StringUtil::tokenize(tag_name_list, ",;| \t\r\n", buf, sizeof(buf), MaxListTags, tokens, &count);
  uint32_t mask = 0;
  // With a = 1 and c = 4, "a,c" gives 5; a repeated tag changes nothing because the bits are ORed.
  for (uint32_t i = 0; i < count; ++i)
    if (const Tag* t = find_tag(tokens[i])) mask |= t->bit;
  return mask;
}

TagSetValue::TagSetValue(uint32_t set_hash) : _set(tag_set_or_default(set_hash)) {}

TagSetValue::TagSetValue(uint32_t set_hash, uint32_t mask) : _mask(mask), _set(tag_set_or_default(set_hash)) {}

void TagSetValue::init()
{
  _mask = 0;
  _set = TagSet::default_set();
}

// The kept bits are read against the new set from here on, so the same mask can stand for other
// tags.
void TagSetValue::set_type(uint32_t set_hash) { _set = tag_set_or_default(set_hash); }

void TagSetValue::copy(const TagSetValue& other)
{
  _mask = other._mask;
  _set = other._set;
}

void TagSetValue::set(const char* tag_name_list) { _mask = _set->parse(tag_name_list); }

void TagSetValue::add_list(const char* tag_name_list) { _mask |= _set->parse(tag_name_list); }

const char* TagSetValue::to_string() const
{
  static char text[256];
  size_t n = 0;
  text[0] = 0;
  for (uint32_t i = 0; i < TagSet::TableSize; ++i) {
    const auto& slot = _set->tags().slots()[i];
    // Bits with no registered tag leave no trace in the text, so a full mask prints just the names
    // the set holds.
    if (!slot.key || !(slot.value.bit & _mask)) continue;
    const char* name = slot.value.name;
    size_t len = std::strlen(name);
    // A name that would not fit whole is left out rather than written half.
    if (n + (n ? 1 : 0) + len + 1 > sizeof(text)) break;
    if (n) text[n++] = ',';
    std::memcpy(text + n, name, len);
    n += len;
    text[n] = 0;
  }
  return text;
}

} // namespace da
