#pragma once
// Open-addressing hash table keyed by non-zero 32-bit keys (usually name hashes) or by non-zero pairs of
// them; grows by doubling. Keys sit next to values in one flat zero-filled block; a zero key marks an
// empty entry. The bucket of a pair comes from its first word.
//
// Removal clears the entry and, unless the entry after it was never used, leaves a removed mark (one
// byte per entry after the entries): a lookup goes on past marks and stops at the first entry that has
// never held a key since the table last grew, so misses stay short; inserts reuse marked entries.
#include <cstdint>
#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

// A two-word key; (0, 0) is no key.
struct HashKeyPair {
  uint32_t first = 0;
  uint32_t second = 0;
  bool operator==(const HashKeyPair& o) const { return first == o.first && second == o.second; }
};

namespace hashtab_key {
inline uint32_t word(uint32_t k) { return k; }
inline uint32_t word(const HashKeyPair& k) { return k.first; }
inline bool is_zero(uint32_t k) { return k == 0; }
inline bool is_zero(const HashKeyPair& k) { return k.first == 0 && k.second == 0; }

// The home entry of a key word: its low bits, as the tables keyed by name hashes expect.
struct LowBitsHome {
  static uint32_t bits(uint32_t w) { return w; }
};
// The low bits after mixing all of the word in: for keys whose low bits repeat across a set of keys
// (handles of several pools share their indices), which would otherwise pile up in one long run.
struct MixedHome {
  static uint32_t bits(uint32_t w)
  {
    w ^= w >> 16;
    w *= 0x7FEB352Du;
    w ^= w >> 15;
    w *= 0x846CA68Bu;
    w ^= w >> 16;
    return w;
  }
};
} // namespace hashtab_key

template <class V, class K = uint32_t, class Home = hashtab_key::LowBitsHome>
class HashTab {
public:
  struct Entry {
    K key;
    V value;
  };

  static constexpr uint32_t NoEntry = 0xFFFFFFFFu;

  explicit HashTab(mem::Allocator* alloc = &mem::tmp_mem()) : _alloc(alloc)
  {
    TASSERT(_alloc);
    if (_alloc) _slots = make_slots(64);
    _slot_count = _slots ? 64 : 0;
  }
  HashTab(const HashTab&) = delete;
  HashTab& operator=(const HashTab&) = delete;
  ~HashTab()
  {
    if (_slots) _alloc->free(_slots);
  }

  uint32_t slot_count() const { return _slot_count; }
  Entry* slots() { return _slots; }
  const Entry* slots() const { return _slots; }
  // Entries cleared by removal that still carry their mark (they count as used for growing).
  uint32_t removed_count() const { return _removed_count; }
  // Entries that hold a key.
  uint32_t used_count() const { return _used_count; }

  // Stores the value under the key (replacing a present one); the entry index, or NoEntry when
  // growing the table failed.
  uint32_t insert(const K& key, const V& value)
  {
    if (!key_ok(key)) return NoEntry;
    for (;;) {
      Probe p = probe(key);
      uint32_t i = p.found;
      if (i == NoEntry && crowded_by_marks()) {
        if (!purge_marks()) return NoEntry;
        continue;
      }
      if (i == NoEntry && p.free != NoEntry) {
        // A free entry past the end of the table is taken only while the table is not too full.
        if (p.free >= home(key) || uint64_t(used_or_marked()) * 4 <= uint64_t(_slot_count) * 3) i = p.free;
      }
      if (i != NoEntry) {
        take(i, key);
        std::memcpy(static_cast<void*>(&_slots[i].value), static_cast<const void*>(&value), sizeof(V));
        return i;
      }
      if (!grow()) return NoEntry;
    }
  }

  // The value stored under the key, taking an empty (zeroed) entry when absent; null when growing failed.
  V* get_or_add(const K& key)
  {
    if (!key_ok(key)) return nullptr;
    for (;;) {
      Probe p = probe(key);
      if (p.found == NoEntry && crowded_by_marks()) {
        if (!purge_marks()) return nullptr;
        continue;
      }
      uint32_t i = p.found != NoEntry ? p.found : p.free;
      if (i != NoEntry) {
        take(i, key);
        return &_slots[i].value;
      }
      if (!grow()) return nullptr;
    }
  }

  Entry* find(const K& key)
  {
    if (hashtab_key::is_zero(key) || !_slots) return nullptr;
    uint32_t i = probe(key).found;
    return i == NoEntry ? nullptr : &_slots[i];
  }
  const Entry* find(const K& key) const { return const_cast<HashTab*>(this)->find(key); }

  // False when the key is not there.
  bool remove(const K& key)
  {
    Entry* e = find(key);
    if (!e) return false;
    remove_entry(uint32_t(e - _slots));
    return true;
  }

  // Clears the entry at an index (a walk over slots() may remove what it visits).
  void remove_entry(uint32_t i)
  {
    if (i >= _slot_count || hashtab_key::is_zero(_slots[i].key)) return;
    std::memset(static_cast<void*>(&_slots[i]), 0, sizeof(Entry));
    --_used_count;
    // Nothing can lie behind an entry whose successor has never been used, so no mark is needed.
    uint32_t next = (i + 1) & (_slot_count - 1);
    if (hashtab_key::is_zero(_slots[next].key) && !marks()[next]) return;
    marks()[i] = 1;
    ++_removed_count;
  }

private:
  struct Probe {
    uint32_t found = NoEntry; // the key's entry
    uint32_t free = NoEntry;  // the first empty or marked entry of the probe order
  };

  static bool key_ok(const K& key)
  {
    if (!hashtab_key::is_zero(key)) return true;
    if (assert_failed("key != 0", "", __FILE__, __LINE__, false)) TARNIS_BREAK();
    return false;
  }

  uint32_t home(const K& key) const { return Home::bits(hashtab_key::word(key)) & (_slot_count - 1); }
  uint8_t* marks() const { return reinterpret_cast<uint8_t*>(_slots + _slot_count); }

  uint32_t used_or_marked() const { return _used_count + _removed_count; }
  // Marks left by removals make every miss walk on to an entry never used; once they and the keys fill
  // three quarters of the table, it is rebuilt without them (doubled when the keys alone fill half).
  bool crowded_by_marks() const
  {
    return _removed_count && uint64_t(used_or_marked()) * 4 > uint64_t(_slot_count) * 3;
  }

  // From the home entry to the end, then from the first entry up to the home entry; stops at the key or
  // at an entry that was never used.
  Probe probe(const K& key) const
  {
    Probe p;
    uint32_t h = home(key);
    const uint8_t* m = marks();
    for (uint32_t n = 0; n < _slot_count; ++n) {
      uint32_t i = (h + n) & (_slot_count - 1);
      const K& k = _slots[i].key;
      if (k == key) {
        p.found = i;
        return p;
      }
      if (hashtab_key::is_zero(k)) {
        if (p.free == NoEntry) p.free = i;
        if (!m[i]) return p;
      }
    }
    return p;
  }

  void take(uint32_t i, const K& key)
  {
    if (marks()[i]) {
      marks()[i] = 0;
      --_removed_count;
    }
    if (hashtab_key::is_zero(_slots[i].key)) ++_used_count;
    _slots[i].key = key;
  }

  Entry* make_slots(uint32_t n)
  {
    size_t bytes = size_t(n) * sizeof(Entry) + n;
    Entry* e = static_cast<Entry*>(_alloc->alloc(bytes));
    if (e) std::memset(static_cast<void*>(e), 0, bytes);
    return e;
  }

  bool grow()
  {
    if (!_alloc || _slot_count >= 0x80000000u) return false;
    return rebuild(_slot_count ? _slot_count * 2 : 64);
  }

  bool purge_marks() { return uint64_t(_used_count) * 2 > _slot_count ? grow() : rebuild(_slot_count); }

  // Re-enters every key in index order into n fresh entries.
  bool rebuild(uint32_t n)
  {
    if (!_alloc || n == 0) return false;
    Entry* fresh = make_slots(n);
    if (!fresh) return false;
    Entry* old = _slots;
    uint32_t old_count = _slot_count;
    _slots = fresh;
    _slot_count = n;
    _removed_count = 0;
    _used_count = 0;
    for (uint32_t j = 0; j < old_count; ++j) {
      if (hashtab_key::is_zero(old[j].key)) continue;
      uint32_t i = probe(old[j].key).free;
      std::memcpy(static_cast<void*>(&fresh[i]), static_cast<const void*>(&old[j]), sizeof(Entry));
      ++_used_count;
    }
    if (old) _alloc->free(old);
    return true;
  }

  Entry* _slots = nullptr;
  uint32_t _slot_count = 0;
  uint32_t _removed_count = 0;
  uint32_t _used_count = 0;
  mem::Allocator* _alloc = nullptr;
};
