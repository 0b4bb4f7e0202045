#pragma once
// Growable array of plain data bound to an allocator; elements move as raw bytes and are never
// constructed or destroyed by the array.
#include <cstdint>
#include <cstring>

#include "Core/core_ArrayBase.h"
#include "Core/core_MisuseSlot.h"
#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

inline constexpr uint32_t ArrayFailed = 0xFFFFFFFFu;

// The one untyped insertion behind every array: works on the storage fields by reference.
// Returns the insert position, or ArrayFailed with nothing changed when the allocation fails.
uint32_t array_insert_raw(void*& ptr, uint32_t& total, uint32_t& used, mem::Allocator* alloc, uint32_t pos,
                          uint32_t n, uint32_t elem_size, const void* src, uint32_t step);

// Reallocates a block to hold `count` elements, keeping contents; on success updates ptr and total.
bool array_realloc_raw(void*& ptr, uint32_t& total, mem::Allocator* alloc, uint64_t count, uint32_t elem_size);

template <class T>
class Array {
public:
  explicit Array(mem::Allocator* alloc = &mem::tmp_mem()) : _alloc(alloc) { TASSERT(_alloc); }
  // Over storage its owner keeps (inside the owner's own record, next to what else it touches): it never
  // holds more than `capacity` elements, never frees the storage, and is not to be copied.
  Array(T* storage, uint32_t capacity) : _total(storage ? capacity : 0), _ptr(storage), _alloc(nullptr) {}

  Array(const Array& other) : _alloc(other._alloc)
  {
    TASSERT(_alloc);
    copy_from(other);
  }

  Array& operator=(const Array& other)
  {
    if (this != &other) {
      _used = 0;
      copy_from(other);
    }
    return *this;
  }

  ~Array()
  {
    if (_ptr && _alloc) _alloc->free(_ptr);
  }

  uint32_t count() const { return _used; }
  uint32_t capacity() const { return _total; }
  mem::Allocator* allocator() const { return _alloc; }
  T* begin() { return _ptr; }
  T* end() { return _ptr + _used; }
  const T* begin() const { return _ptr; }
  const T* end() const { return _ptr + _used; }
  T* last() { return _used ? _ptr + _used - 1 : nullptr; }
  const T* last() const { return _used ? _ptr + _used - 1 : nullptr; }
  ArrayBase<T> view() { return ArrayBase<T>(_ptr, _used); }

  T& operator[](uint32_t i)
  {
    TASSERT(i < _used);
    return i < _used ? _ptr[i] : misuse_slot<T>();
  }
  const T& operator[](uint32_t i) const
  {
    TASSERT(i < _used);
    return i < _used ? _ptr[i] : misuse_slot<T>();
  }

  uint32_t add(uint32_t n = 1, const T* src = nullptr, uint32_t step = 8)
  {
    if (uint64_t(_used) + n > _total) {
      uint64_t want = round_up(uint64_t(_used) + n, step);
      if (!_alloc || !grow_to(want)) return insert_raw(_used, n, src, step);
    }
    uint32_t at = _used;
    if (src && n) std::memcpy(static_cast<void*>(_ptr + at), src, size_t(n) * sizeof(T));
    _used += n;
    return at;
  }

  uint32_t insert(uint32_t pos, uint32_t n = 1, const T* src = nullptr, uint32_t step = 8)
  {
    return insert_raw(pos, n, src, step);
  }

  void remove(uint32_t at, uint32_t count = 1)
  {
    // A range ending exactly at the last element is valid; only a range past it is misuse.
    TASSERT_MSG(uint64_t(at) + count <= _used, "at + count < _used");
    if (at >= _used) return;
    if (uint64_t(at) + count > _used) count = _used - at;
    std::memmove(static_cast<void*>(_ptr + at), _ptr + at + count, size_t(_used - at - count) * sizeof(T));
    _used -= count;
  }

  bool resize(uint32_t count)
  {
    if (count > _total) {
      if (!_alloc || !grow_to(count)) return false;
      TASSERT(_total >= count);
    }
    _used = count;
    return true;
  }

  void clear() { _used = 0; }

private:
  static uint64_t round_up(uint64_t v, uint32_t step)
  {
    if (step == 0) step = 1;
    return (v + step - 1) / step * step;
  }

  bool grow_to(uint64_t want)
  {
    void* p = _ptr;
    if (!array_realloc_raw(p, _total, _alloc, want, sizeof(T))) return false;
    _ptr = static_cast<T*>(p);
    TASSERT(_total >= _used);
    return true;
  }

  uint32_t insert_raw(uint32_t pos, uint32_t n, const T* src, uint32_t step)
  {
    void* p = _ptr;
    uint32_t r = array_insert_raw(p, _total, _used, _alloc, pos, n, sizeof(T), src, step);
    _ptr = static_cast<T*>(p);
    return r;
  }

  void copy_from(const Array& other)
  {
    if (!other._used) return;
    if (other._used > _total && (!_alloc || !grow_to(other._used))) {
      TASSERT_MSG(!"copy allocation failed", "_ptr");
      return;
    }
    std::memcpy(static_cast<void*>(_ptr), other._ptr, size_t(other._used) * sizeof(T));
    _used = other._used;
  }

  uint32_t _total = 0;
  uint32_t _used = 0;
  T* _ptr = nullptr;
  mem::Allocator* _alloc = nullptr;
};

// Lists of listeners and users kept as plain arrays: the value once, and taken out again, order kept.
template <class T>
bool array_add_unique(Array<T>& list, const T& value)
{
  for (const T& e : list)
    if (e == value) return true;
  return list.add(1, &value) != ArrayFailed;
}

// For lists that hold each value once: the same removal, searched from the newest entry, which is the
// one most often taken out first.
template <class T>
bool array_remove_unique(Array<T>& list, const T& value)
{
  for (uint32_t i = list.count(); i-- > 0;)
    if (list[i] == value) {
      list.remove(i);
      return true;
    }
  return false;
}

template <class T>
bool array_remove_first(Array<T>& list, const T& value)
{
  for (uint32_t i = 0; i < list.count(); ++i)
    if (list[i] == value) {
      list.remove(i);
      return true;
    }
  return false;
}
