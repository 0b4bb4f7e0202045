/*
 * Hands out handles for object pointers from a fixed array whose free entries form a list linked
 * by index. add takes the head of the list and raises the entry's counter, remove puts the entry
 * back at the head, and get compares counters to turn down old handles. A single lock guards the
 * list, the count and the entries.
 */
#include "Core/core_HandleTable.h"

#include <new>

#include "Core/dbg_Assert.h"
#include "Core/mt_ScopedLock.h"

// Reports with the table's own wording of each check.
#define HANDLE_CHECK(cond, text)                                                                            \
  do {                                                                                                      \
    if (!(cond) && assert_failed(text, "", __FILE__, __LINE__, false)) TARNIS_BREAK();                      \
  } while (0)

HandleTable::HandleTable()
{
  // Each entry links to the next one and starts with counter 1, so the first add returns index 0
  // with counter 2, 0x00020000.
  for (uint32_t i = 0; i + 1 < EntryCount; ++i) _entry[i].state = (1u << 16) | (i + 1);
  _entry[EntryCount - 1].state = Entry::End | (1u << 16);
}

HandleTable& HandleTable::global()
{
  // Placement into static storage means no destructor is registered for exit.
  alignas(HandleTable) static unsigned char storage[sizeof(HandleTable)];
  static HandleTable* table = new (storage) HandleTable;
  return *table;
}

uint32_t HandleTable::add(void* object, uint32_t type)
{
  ScopedLock<CriticalSection> l(_lock);
  HANDLE_CHECK(_active_entry_count < EntryCount - 1,
               "unsigned(_active_entry_count) < (sizeof(_entry)/sizeof(_entry[0]))-1");
  HANDLE_CHECK(type < 31, "type < 31");
  // The checks above only report and execution goes on, so the refusal is repeated here.
  if (_active_entry_count >= EntryCount - 1 || type >= 31) return 0;

  uint32_t new_index = _first_free;
  Entry* new_entry = &_entry[new_index & 0xFFFF];
  HANDLE_CHECK(new_index < EntryCount, "unsigned(new_index) < (sizeof(_entry)/sizeof(_entry[0]))");
  HANDLE_CHECK(!new_entry->is_active(), "!new_entry->is_active()");
  HANDLE_CHECK(!new_entry->is_end(), "!new_entry->is_end()");
  if (new_index >= EntryCount || new_entry->is_active() || new_entry->is_end()) return 0;

  _first_free = new_entry->next_free();
  uint32_t counter = (new_entry->counter() + 1) & CounterMask;
  // The counter skips 0 on wrapping, otherwise entry 0 could yield the handle value 0.
  if (counter == 0) counter = 1;
  new_entry->state = Entry::Active | (counter << 16) | (new_entry->state & 0xFFFF);
  new_entry->object = object;
  ++_active_entry_count;
  return new_index | counter << 16;
}

void HandleTable::remove(uint32_t handle)
{
  ScopedLock<CriticalSection> l(_lock);
  Entry* entry = &_entry[index_of(handle)];
  HANDLE_CHECK(entry->counter() == counter_of(handle), "entry->counter() == handle.counter()");
  HANDLE_CHECK(entry->is_active(), "entry->is_active() == true");
  // Both tests matter: a removed entry keeps its counter until it is reused, so only the active
  // bit catches a second removal.
  if (entry->counter() != counter_of(handle) || !entry->is_active()) return;

  // Keeps the counter and links to the old head. Removing 0x00020000 makes the next add return
  // 0x00030000.
  entry->state = (entry->state & ~(Entry::Active | 0xFFFFu)) | (_first_free & 0xFFFF);
  entry->object = nullptr;
  _first_free = index_of(handle);
  --_active_entry_count;
}

void* HandleTable::get(uint32_t handle)
{
  ScopedLock<CriticalSection> l(_lock);
  const Entry& entry = _entry[index_of(handle)];
  // counter_of masks off the top two bits, so they are checked separately. The lock covers the
  // lookup only, not the object's lifetime after the return.
  if (entry.is_active() && entry.counter() == counter_of(handle) && (handle >> 30) == 0) return entry.object;
  return nullptr;
}

uint32_t HandleTable::active_count()
{
  ScopedLock<CriticalSection> l(_lock);
  return _active_entry_count;
}
