#pragma once
// The fixed-capacity pool behind every kind of render object: one block of entries made at the first
// allocation, a lock for allocation and release, handles checked for kind, range, liveness and generation
// on every access, and a last-in-first-out free list.
#include <cstdint>
#include <new>

#include "Core/mt_CriticalSection.h"
#include "Driver/RHI-Common/rhi_Handle.h"

namespace rhi {

namespace pool_detail {
// Reports a failed handle check through the assertion handler; true when the check held.
bool check(bool ok, const char* text, int line);
void report_full(uint32_t capacity, const char* name);
void* alloc_storage(size_t bytes);
void free_storage(void* block, size_t bytes);
} // namespace pool_detail

template <class T>
class ResourcePool {
public:
  static constexpr uint32_t DefaultCapacity = 1024;

  // The control word that follows each payload. Bits 25-31 belong to the payload's owner.
  struct Entry {
    T payload;
    uint32_t control;
  };
  static constexpr uint32_t allocatedBit = 0x1u;
  static constexpr uint32_t generationShift = 1, generationMask = 0xFu << generationShift;
  static constexpr uint32_t nextShift = 5, nextMask = handleIndexMask << nextShift;

  ResourcePool(uint8_t type_tag, const char* name, uint32_t capacity = DefaultCapacity)
      : _ObjectCount(capacity), _RT(type_tag), _name(name)
  {
  }
  ~ResourcePool()
  {
    if (!_storage) return;
    for (uint32_t i = 0; i < _ObjectCount; ++i) _storage[i].payload.~T();
    pool_detail::free_storage(_storage, sizeof(Entry) * size_t(_ObjectCount));
  }
  ResourcePool(const ResourcePool&) = delete;
  ResourcePool& operator=(const ResourcePool&) = delete;

  Handle allocate()
  {
    _lock.lock();
    if (!_storage) make_storage();
    Handle h = InvalidHandle;
    if (_storage && _used < _ObjectCount) {
      const uint32_t index = _first_free;
      Entry* e = &_storage[index];
      pool_detail::check(!(e->control & allocatedBit), "!e->allocated", __LINE__);
      const uint32_t gen = (generation(e->control) + 1) & 0xFu;
      _first_free = next_free(e->control);
      e->control = (e->control & ~(generationMask | nextMask)) | gen << generationShift | allocatedBit;
      ++_used;
      h = make_handle(_RT, gen, index);
    } else if (_storage) {
      pool_detail::report_full(_ObjectCount, _name);
    }
    _lock.unlock();
    return h;
  }

  // The payload of a live object, or null for the invalid handle and for a handle that fails a check.
  T* resolve(Handle h) const
  {
    if (h == InvalidHandle) return nullptr;
    Entry* e = checked(h);
    return e ? &e->payload : nullptr;
  }

  // Puts the entry at the head of the free list; a handle that fails a check changes nothing.
  void release(Handle h)
  {
    if (h == InvalidHandle) return;
    const uint32_t type = handle_type(h), index = handle_index(h);
    if (!pool_detail::check(type == _RT, "type == RT", __LINE__)) return;
    if (!pool_detail::check(index < _ObjectCount && _storage, "index < _ObjectCount", __LINE__)) return;
    _lock.lock();
    Entry* e = &_storage[index];
    if (pool_detail::check((e->control & allocatedBit) != 0, "e->allocated", __LINE__) &&
        pool_detail::check(generation(e->control) == handle_generation(h), "e->generation == gen", __LINE__)) {
      --_used;
      e->control = (e->control & ~(allocatedBit | nextMask)) | _first_free << nextShift;
      _first_free = index;
    }
    _lock.unlock();
  }

  // Sizes a configurable pool before its first allocation; refused once storage exists or when the
  // count does not fit a handle's index.
  bool set_capacity(uint32_t max_cnt)
  {
    if (!pool_detail::check(max_cnt < handleIndexMask, "max_cnt < handleIndexMask", __LINE__)) return false;
    _lock.lock();
    const bool ok = pool_detail::check(_storage == nullptr, "no object made yet", __LINE__);
    if (ok) _ObjectCount = max_cnt;
    _lock.unlock();
    return ok;
  }

  // The entry a handle names, unchecked, for prefetching only: null past the pool's range. Its payload
  // may belong to no live object; nothing read from it may be used but as an address to prefetch.
  const T* peek(Handle h) const
  {
    const uint32_t index = handle_index(h);
    return h != InvalidHandle && index < _ObjectCount && _storage ? &_storage[index].payload : nullptr;
  }

  // Quiet validity test: true when the handle names a live object of this pool.
  bool is_valid(Handle h) const
  {
    if (h == InvalidHandle || handle_type(h) != _RT || handle_index(h) >= _ObjectCount || !_storage) return false;
    const uint32_t c = _storage[handle_index(h)].control;
    return (c & allocatedBit) && generation(c) == handle_generation(h);
  }

  uint32_t capacity() const { return _ObjectCount; }
  uint32_t used() const { return _used; }
  uint8_t type_tag() const { return _RT; }
  const char* name() const { return _name; }

  // Direct access to an entry's control word, for the owner's bits 25-31 and for tests.
  uint32_t control_word(uint32_t index) const { return _storage && index < _ObjectCount ? _storage[index].control : 0; }
  void set_owner_bits(uint32_t index, uint32_t bits)
  {
    if (_storage && index < _ObjectCount)
      _storage[index].control = (_storage[index].control & 0x01FFFFFFu) | (bits & 0xFE000000u);
  }

private:
  static uint32_t generation(uint32_t c) { return (c & generationMask) >> generationShift; }
  static uint32_t next_free(uint32_t c) { return (c & nextMask) >> nextShift; }

  // Every draw resolves several handles: the usual case, a live handle of this pool, is tested inline;
  // anything else goes through the reporting checks one by one.
  Entry* checked(Handle h) const
  {
    const uint32_t index = handle_index(h);
    if (handle_type(h) == _RT && index < _ObjectCount && _storage) [[likely]] {
      Entry* e = &_storage[index];
      const uint32_t c = e->control;
      if ((c & allocatedBit) && generation(c) == handle_generation(h)) [[likely]]
        return e;
    }
    return checked_slowly(h);
  }

  [[gnu::noinline, gnu::cold]] Entry* checked_slowly(Handle h) const
  {
    const uint32_t type = handle_type(h), index = handle_index(h), gen = handle_generation(h);
    if (!pool_detail::check(type == _RT, "type == RT", __LINE__)) return nullptr;
    if (!pool_detail::check(index < _ObjectCount && _storage, "index < _ObjectCount", __LINE__)) return nullptr;
    Entry* e = &_storage[index];
    if (!pool_detail::check((e->control & allocatedBit) != 0, "e->allocated", __LINE__)) return nullptr;
    if (!pool_detail::check(generation(e->control) == gen, "e->generation == gen", __LINE__)) return nullptr;
    return e;
  }

  void make_storage()
  {
    void* block = pool_detail::alloc_storage(sizeof(Entry) * size_t(_ObjectCount));
    if (!block) return;
    Entry* entries = static_cast<Entry*>(block);
    for (uint32_t i = 0; i < _ObjectCount; ++i) {
      new (&entries[i].payload) T();
      entries[i].control = ((i + 1) & handleIndexMask) << nextShift;
    }
    // Never followed: the count check stops allocation first.
    if (_ObjectCount) entries[_ObjectCount - 1].control = 0;
    _storage = entries;
  }

  Entry* _storage = nullptr;
  uint32_t _ObjectCount;
  uint32_t _first_free = 0;
  uint32_t _used = 0;
  mutable CriticalSection _lock;
  uint8_t _RT;
  const char* _name;
};

} // namespace rhi
