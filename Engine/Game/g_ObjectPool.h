#pragma once
// A fixed-size pool of game objects addressed by generation-checked handles. Released objects become
// zombies that keep their entry (and generation) until purge() returns them to the last-in-first-out
// free list, so a handle kept past a destroy within the frame is still detected.
//
// The block of entries is allocated at the first allocation; an entry's object is constructed the first
// time the entry is handed out. Entries never handed out lie untouched, so a large pool costs address
// space rather than memory until it fills. Entries beyond the last one handed out are implicitly linked
// in index order, exactly as a fully built free list would be.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Core/mt_CriticalSection.h"
#include "Engine/Game/g_Handle.h"

namespace game {

namespace pool_detail {
// Header word of an entry.
constexpr uint32_t Allocated = 1u << 0;
constexpr uint32_t Zombie = 1u << 1;
constexpr uint32_t GenerationShift = 2;
constexpr uint32_t GenerationBits = 0xFu << GenerationShift;
constexpr uint32_t NextFreeShift = 6;
constexpr uint32_t NextFreeBits = 0xFFFFFu << NextFreeShift;
constexpr uint32_t SpareBits = 0x3Fu << 26;

// Reports a failed check through the assertion mechanism; the caller then refuses the request.
inline bool check(bool ok, const char* expression, const char* file, int line)
{
  if (!ok && assert_failed(expression, "", file, line, false)) TARNIS_BREAK();
  return ok;
}

void report_full(uint32_t capacity, uint32_t type);
} // namespace pool_detail

#define GAME_POOL_CHECK(cond, text) ::game::pool_detail::check((cond), text, __FILE__, __LINE__)

template <class T, uint32_t OT>
class ObjectPool {
public:
  struct Entry {
    alignas(T) unsigned char object[sizeof(T)];
    uint32_t header;
  };

  explicit ObjectPool(uint32_t capacity = 0) : _ObjectCount(capacity) {}
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;
  ~ObjectPool()
  {
    Entry* entries = _entries.load(std::memory_order_acquire);
    if (!entries) return;
    for (uint32_t i = 0; i < _constructed; ++i) object_at(entries, i)->~T();
    mem::tmp_mem().free(entries);
    mem::tmp_mem().free(_zombies);
  }

  static constexpr uint32_t object_type() { return OT; }
  static constexpr size_t entry_size() { return sizeof(Entry); }
  uint32_t capacity() const { return _ObjectCount; }
  uint32_t used() const { return _used; }
  uint32_t zombie_count() const { return _zombie_count; }
  // True when p points into the pool's storage (into one of its objects or their headers).
  bool holds(const void* p) const
  {
    const Entry* entries = _entries.load(std::memory_order_acquire);
    const char* c = static_cast<const char*>(p);
    const char* base = reinterpret_cast<const char*>(entries);
    return entries && c >= base && c < base + size_t(_ObjectCount) * sizeof(Entry);
  }
  // Entries whose object has been constructed (every index handed out so far lies below).
  uint32_t constructed() const { return _constructed; }

  void set_capacity(uint32_t max_cnt)
  {
    if (!GAME_POOL_CHECK(max_cnt < handleIndexMask, "max_cnt < handleIndexMask")) return;
    _lock.lock();
    if (!_entries.load(std::memory_order_relaxed)) _ObjectCount = max_cnt;
    _lock.unlock();
  }

  Handle alloc() { return alloc(nullptr); }
  // The same, also telling where the object the next allocation hands out lies (null when that entry
  // was never handed out), so a caller can warm its cache ahead of time.
  Handle alloc(const T** next)
  {
    if (next) *next = nullptr;
    _lock.lock();
    Entry* entries = _entries.load(std::memory_order_relaxed);
    if (!entries && !create_storage()) {
      _lock.unlock();
      return InvalidHandle;
    }
    entries = _entries.load(std::memory_order_relaxed);
    if (_used >= _ObjectCount) {
      _lock.unlock();
      pool_detail::report_full(_ObjectCount, OT);
      return InvalidHandle;
    }
    uint32_t index = _free_head;
    if (index == _constructed) construct(entries, index);
    uint32_t h = header(entries, index);
    GAME_POOL_CHECK(!(h & pool_detail::Allocated), "!e->allocated");
    uint32_t gen = (((h & pool_detail::GenerationBits) >> pool_detail::GenerationShift) + 1) & 0xFu;
    _free_head = (h & pool_detail::NextFreeBits) >> pool_detail::NextFreeShift;
    h = (h & ~(pool_detail::Zombie | pool_detail::GenerationBits)) | pool_detail::Allocated |
        (gen << pool_detail::GenerationShift);
    set_header(entries, index, h);
    ++_used;
    if (next && _free_head < _constructed) *next = object_at(entries, _free_head);
    _lock.unlock();
    return make_handle(OT, gen, index);
  }

  // Null for the invalid handle (quietly) and for every handle that fails a check (reported).
  T* get(Handle handle) const
  {
    if (handle == InvalidHandle) return nullptr;
    Entry* entries = live_entry(handle);
    return entries ? object_at(entries, handle_index(handle)) : nullptr;
  }

  bool is_valid(Handle h) const
  {
    if (!GAME_POOL_CHECK(h != InvalidHandle, "h != InvalidHandle")) return false;
    if (!GAME_POOL_CHECK(((h & handleTypeMask) >> handleTypeShift) == OT,
                         "((h & handleTypeMask) >> handleTypeShift) == OT"))
      return false;
    uint32_t index = handle_index(h);
    if (!GAME_POOL_CHECK(index < _ObjectCount, "index < _ObjectCount")) return false;
    Entry* entries = _entries.load(std::memory_order_acquire);
    if (!entries || index >= _constructed_seen()) return false;
    uint32_t w = header(entries, index);
    return (w & (pool_detail::Allocated | pool_detail::Zombie)) == pool_detail::Allocated &&
           ((w & pool_detail::GenerationBits) >> pool_detail::GenerationShift) == handle_generation(h);
  }

  // Deferred: the entry becomes a zombie until the next purge. A handle that is not live does nothing.
  void release(Handle handle)
  {
    if (!check_type_and_index(handle)) return;
    _lock.lock();
    uint32_t index = handle_index(handle);
    if (live_entry_locked(handle)) {
      Entry* entries = _entries.load(std::memory_order_relaxed);
      set_header(entries, index, header(entries, index) | pool_detail::Zombie);
      _zombies[_zombie_count++] = index;
    }
    _lock.unlock();
  }

  // Straight back to the free list (for an object that could not be built after its allocation).
  void release_now(Handle handle)
  {
    if (!check_type_and_index(handle)) return;
    _lock.lock();
    uint32_t index = handle_index(handle);
    if (live_entry_locked(handle)) {
      Entry* entries = _entries.load(std::memory_order_relaxed);
      --_used;
      push_free(entries, index, header(entries, index) & ~pool_detail::Allocated);
    }
    _lock.unlock();
  }

  // Returns every zombie to the free list in release order, so the last released is reused first.
  void purge()
  {
    _lock.lock();
    Entry* entries = _entries.load(std::memory_order_relaxed);
    uint32_t returned = 0;
    for (uint32_t z = 0; z < _zombie_count; ++z) {
      uint32_t index = _zombies[z];
      uint32_t h = header(entries, index);
      if (!GAME_POOL_CHECK(h & pool_detail::Allocated, "e->allocated") ||
          !GAME_POOL_CHECK(h & pool_detail::Zombie, "e->zombie"))
        continue;
      push_free(entries, index, h & ~(pool_detail::Allocated | pool_detail::Zombie));
      ++returned;
    }
    _used -= returned;
    _zombie_count = 0;
    _lock.unlock();
  }

  // Visits every live object from index 0 up with its handle; the visitor may release what it visits.
  template <class F>
  void for_each_live(F&& visit)
  {
    Entry* entries = _entries.load(std::memory_order_acquire);
    if (!entries) return;
    uint32_t n = _constructed_seen();
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t h = header(entries, i);
      if ((h & (pool_detail::Allocated | pool_detail::Zombie)) != pool_detail::Allocated) continue;
      visit(make_handle(OT, (h & pool_detail::GenerationBits) >> pool_detail::GenerationShift, i),
            object_at(entries, i));
    }
  }

  // The handle of an object inside the pool (with its entry's current generation); InvalidHandle for
  // an address outside the block or between entries.
  Handle handle_of(const T* object) const
  {
    Entry* entries = _entries.load(std::memory_order_acquire);
    if (!entries || !object) return InvalidHandle;
    const uintptr_t base = reinterpret_cast<uintptr_t>(entries), at = reinterpret_cast<uintptr_t>(object);
    if (at < base || (at - base) % sizeof(Entry) != 0) return InvalidHandle;
    const uintptr_t index = (at - base) / sizeof(Entry);
    if (index >= _constructed_seen()) return InvalidHandle;
    const uint32_t h = header(entries, uint32_t(index));
    return make_handle(OT, (h & pool_detail::GenerationBits) >> pool_detail::GenerationShift, uint32_t(index));
  }

  // Where the handle's object lies, without the generation checks (null for an entry never handed
  // out): for warming the cache ahead of a resolve, never for use.
  const T* address_of(Handle handle) const
  {
    Entry* entries = _entries.load(std::memory_order_acquire);
    const uint32_t index = handle_index(handle);
    return entries && index < _constructed_seen() ? object_at(entries, index) : nullptr;
  }

  // The header word of an entry (0 for one never handed out). Bits 26-31 belong to the pool's owner.
  uint32_t header_word(uint32_t index) const
  {
    Entry* entries = _entries.load(std::memory_order_acquire);
    return entries && index < _constructed_seen() ? header(entries, index) : 0;
  }
  void set_spare_bits(uint32_t index, uint32_t bits)
  {
    _lock.lock();
    Entry* entries = _entries.load(std::memory_order_relaxed);
    if (entries && index < _constructed)
      set_header(entries, index, (header(entries, index) & ~pool_detail::SpareBits) | ((bits & 0x3Fu) << 26));
    _lock.unlock();
  }

private:
  static T* object_at(Entry* entries, uint32_t i)
  {
    return std::launder(reinterpret_cast<T*>(entries[i].object));
  }
  // Header words are read without the lock by resolving and iteration.
  static uint32_t header(Entry* entries, uint32_t i)
  {
    return std::atomic_ref<uint32_t>(entries[i].header).load(std::memory_order_acquire);
  }
  static void set_header(Entry* entries, uint32_t i, uint32_t h)
  {
    std::atomic_ref<uint32_t>(entries[i].header).store(h, std::memory_order_release);
  }
  uint32_t _constructed_seen() const { return std::atomic_ref<const uint32_t>(_constructed).load(std::memory_order_acquire); }

  bool create_storage()
  {
    if (_ObjectCount == 0) {
      pool_detail::report_full(0, OT);
      return false;
    }
    mem::Allocator& a = mem::tmp_mem();
    void* block = a.alloc_aligned(size_t(_ObjectCount) * sizeof(Entry), alignof(Entry) < 16 ? 16 : alignof(Entry));
    _zombies = static_cast<uint32_t*>(a.alloc(size_t(_ObjectCount) * sizeof(uint32_t)));
    if (!block || !_zombies) {
      if (block) a.free(block);
      if (_zombies) a.free(_zombies);
      _zombies = nullptr;
      Log::error("game", "can't alloc storage for %u %ss\n", _ObjectCount, object_type_name(OT));
      return false;
    }
    _free_head = 0;
    _entries.store(static_cast<Entry*>(block), std::memory_order_release);
    return true;
  }

  // The entry's next_free is where the implicit list went on: the next index, 0 after the last.
  void construct(Entry* entries, uint32_t index)
  {
    new (entries[index].object) T();
    uint32_t next = index + 1 < _ObjectCount ? index + 1 : 0;
    set_header(entries, index, next << pool_detail::NextFreeShift);
    std::atomic_ref<uint32_t>(_constructed).store(index + 1, std::memory_order_release);
  }

  void push_free(Entry* entries, uint32_t index, uint32_t h)
  {
    h = (h & ~pool_detail::NextFreeBits) | (_free_head << pool_detail::NextFreeShift);
    set_header(entries, index, h);
    _free_head = index;
  }

  bool check_type_and_index(Handle handle) const
  {
    return GAME_POOL_CHECK(handle_type(handle) == OT, "type == OT") &&
           GAME_POOL_CHECK(handle_index(handle) < _ObjectCount, "index < _ObjectCount");
  }

  // The entry block when the handle names a live object, else null after reporting the failed check.
  Entry* live_entry(Handle handle) const
  {
    if (!check_type_and_index(handle)) return nullptr;
    Entry* entries = _entries.load(std::memory_order_acquire);
    uint32_t index = handle_index(handle);
    uint32_t h = entries && index < _constructed_seen() ? header(entries, index) : 0;
    if (!GAME_POOL_CHECK(h & pool_detail::Allocated, "e->allocated") ||
        !GAME_POOL_CHECK(!(h & pool_detail::Zombie), "!e->zombie") ||
        !GAME_POOL_CHECK(((h & pool_detail::GenerationBits) >> pool_detail::GenerationShift) == handle_generation(handle),
                         "e->generation == gen"))
      return nullptr;
    return entries;
  }
  Entry* live_entry_locked(Handle handle) const { return live_entry(handle); }

  uint32_t _ObjectCount;
  std::atomic<Entry*> _entries{nullptr};
  uint32_t* _zombies = nullptr;
  uint32_t _zombie_count = 0;
  uint32_t _free_head = 0;
  uint32_t _used = 0;
  uint32_t _constructed = 0;
  mutable CriticalSection _lock;
};

} // namespace game
