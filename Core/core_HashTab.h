#pragma once
// Open-addressing hash table keyed by non-zero 32-bit keys (usually name hashes); grows by doubling.
// Keys sit next to values in one flat zero-filled block; key 0 marks an empty entry.
#include <cstdint>
#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

template <class V>
class HashTab {
public:
  struct Entry {
    uint32_t key;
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

  // Stores the value under the key (replacing a present one); the entry index, or NoEntry when
  // growing the table failed.
  uint32_t insert(uint32_t key, const V& value)
  {
    TASSERT(key != 0);
    if (key == 0) return NoEntry;
    for (;;) {
      uint32_t i = scan(key, home(key), _slot_count);
      if (i == NoEntry) {
        uint32_t used = 0;
        for (uint32_t j = 0; j < _slot_count; ++j) used += _slots[j].key != 0;
        if (uint64_t(used) * 4 <= uint64_t(_slot_count) * 3) i = scan(key, 0, _slot_count);
      }
      if (i != NoEntry) {
        _slots[i].key = key;
        std::memcpy(static_cast<void*>(&_slots[i].value), static_cast<const void*>(&value), sizeof(V));
        return i;
      }
      if (!grow()) return NoEntry;
    }
  }

  // The value stored under the key, taking an empty entry when absent; null when growing failed.
  V* get_or_add(uint32_t key)
  {
    TASSERT(key != 0);
    if (key == 0) return nullptr;
    for (;;) {
      uint32_t i = scan(key, home(key), _slot_count);
      if (i == NoEntry) i = scan(key, 0, _slot_count);
      if (i != NoEntry) {
        _slots[i].key = key;
        return &_slots[i].value;
      }
      if (!grow()) return nullptr;
    }
  }

  // Entries are never removed, so every key lies before the first empty entry of its probe order:
  // a lookup may stop there instead of visiting the whole table.
  Entry* find(uint32_t key)
  {
    if (key == 0 || !_slots) return nullptr;
    uint32_t h = home(key);
    for (uint32_t i = h; i < _slot_count; ++i) {
      uint32_t k = _slots[i].key;
      if (k == key) return &_slots[i];
      if (k == 0) return nullptr;
    }
    for (uint32_t i = 0; i < h; ++i) {
      uint32_t k = _slots[i].key;
      if (k == key) return &_slots[i];
      if (k == 0) return nullptr;
    }
    return nullptr;
  }
  const Entry* find(uint32_t key) const { return const_cast<HashTab*>(this)->find(key); }

private:
  uint32_t home(uint32_t key) const { return key & (_slot_count - 1); }

  uint32_t scan(uint32_t key, uint32_t from, uint32_t to) const
  {
    for (uint32_t i = from; i < to; ++i)
      if (_slots[i].key == 0 || _slots[i].key == key) return i;
    return NoEntry;
  }

  Entry* make_slots(uint32_t n)
  {
    Entry* e = static_cast<Entry*>(_alloc->alloc(size_t(n) * sizeof(Entry)));
    if (e) std::memset(static_cast<void*>(e), 0, size_t(n) * sizeof(Entry));
    return e;
  }

  bool grow()
  {
    if (!_alloc || _slot_count >= 0x80000000u) return false;
    uint32_t n = _slot_count ? _slot_count * 2 : 64;
    Entry* fresh = make_slots(n);
    if (!fresh) return false;
    Entry* old = _slots;
    uint32_t old_count = _slot_count;
    _slots = fresh;
    _slot_count = n;
    for (uint32_t j = 0; j < old_count; ++j) {
      if (old[j].key == 0) continue;
      uint32_t i = scan(old[j].key, home(old[j].key), n);
      if (i == NoEntry) i = scan(old[j].key, 0, n);
      std::memcpy(static_cast<void*>(&fresh[i]), static_cast<const void*>(&old[j]), sizeof(Entry));
    }
    if (old) _alloc->free(old);
    return true;
  }

  Entry* _slots = nullptr;
  uint32_t _slot_count = 0;
  mem::Allocator* _alloc = nullptr;
};
