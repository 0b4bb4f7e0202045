#pragma once
// 32-bit handles for object pointers that can be kept anywhere and checked later: a handle names an entry
// and carries that entry's use counter, so a handle kept after its object went away resolves to null.
//
// Handle bits: 0-15 entry index, 16-29 use counter (1..16383, never 0), 30-31 zero. The value 0 is no
// handle.
#include <cstdint>

#include "Core/mt_CriticalSection.h"

class HandleTable {
public:
  static constexpr uint32_t EntryCount = 65536;
  static constexpr uint32_t CounterMask = 0x3FFF;

  struct Entry {
    static constexpr uint32_t Active = 0x80000000u;
    static constexpr uint32_t End = 0x40000000u;

    uint32_t state = 0;  // active, end marker, counter << 16, next free index while free
    void* object = nullptr;

    bool is_active() const { return (state & Active) != 0; }
    bool is_end() const { return (state & End) != 0; }
    uint32_t counter() const { return (state >> 16) & CounterMask; }
    uint32_t next_free() const { return state & 0xFFFF; }
  };

  // Every entry free with counter 1; the last entry ends the free list and is never handed out.
  HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // The process-wide table: set up on first use, never torn down, so objects that remove their handles
  // during exit still find it.
  static HandleTable& global();

  static uint32_t index_of(uint32_t handle) { return handle & 0xFFFF; }
  static uint32_t counter_of(uint32_t handle) { return (handle >> 16) & CounterMask; }

  // A handle for the object; type must be below 31 and is not kept. 0 when refused (full table or bad
  // type), after the assertion.
  uint32_t add(void* object, uint32_t type);
  // Frees the handle's entry; a stale or already-removed handle is refused and changes nothing.
  void remove(uint32_t handle);
  // The object, or null for a free entry, a stale counter or 0.
  void* get(uint32_t handle);

  uint32_t active_count();

private:
  Entry _entry[EntryCount];
  uint32_t _active_entry_count = 0;
  uint32_t _first_free = 0;
  CriticalSection _lock;
};
