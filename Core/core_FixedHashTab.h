#pragma once
// Open-addressing hash table of N inline slots (N a power of two) keyed by non-zero 32-bit keys; never
// allocates. A full table refuses the key and the caller reports it.
#include <cstdint>
#include <cstring>

#include "Core/dbg_Assert.h"

template <class V, uint32_t N>
class FixedHashTab {
  static_assert(N && (N & (N - 1)) == 0, "slot count must be a power of two");

public:
  struct Entry {
    uint32_t key;
    V value;
  };

  FixedHashTab() { clear(); }
  void clear() { std::memset(static_cast<void*>(_slots), 0, sizeof(_slots)); }

  static constexpr uint32_t slot_count() { return N; }
  Entry* slots() { return _slots; }
  const Entry* slots() const { return _slots; }

  // Slot index, or -1 when no slot is free.
  int insert(uint32_t key, const V& value)
  {
    TASSERT(key != 0);
    if (key == 0) return -1;
    int i = scan(key, true);
    if (i < 0) return -1;
    _slots[i].key = key;
    std::memcpy(static_cast<void*>(&_slots[i].value), static_cast<const void*>(&value), sizeof(V));
    return i;
  }

  V* get_or_add(uint32_t key)
  {
    TASSERT(key != 0);
    if (key == 0) return nullptr;
    int i = scan(key, true);
    if (i < 0) return nullptr;
    _slots[i].key = key;
    return &_slots[i].value;
  }

  // Owners may empty a slot (key 0), so a lookup walks the whole probe order.
  Entry* find(uint32_t key)
  {
    if (key == 0) return nullptr;
    int i = scan(key, false);
    return i < 0 ? nullptr : &_slots[i];
  }
  const Entry* find(uint32_t key) const { return const_cast<FixedHashTab*>(this)->find(key); }

private:
  // Home slot to the end, then 0 up to the home slot.
  int scan(uint32_t key, bool take_empty) const
  {
    uint32_t h = key & (N - 1);
    for (uint32_t i = h; i < N; ++i)
      if (_slots[i].key == key || (take_empty && _slots[i].key == 0)) return int(i);
    for (uint32_t i = 0; i < h; ++i)
      if (_slots[i].key == key || (take_empty && _slots[i].key == 0)) return int(i);
    return -1;
  }

  Entry _slots[N];
};
