#pragma once
// Growable array of objects with destructors (records that own memory). Elements are relocated as raw
// bytes when the block grows, constructed when added and destroyed whenever they leave the array.
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "Core/core_Array.h"
#include "Core/core_MisuseSlot.h"
#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

template <class T>
class DynArray {
public:
  explicit DynArray(mem::Allocator* alloc = &mem::tmp_mem()) : _alloc(alloc) { TASSERT(_alloc); }

  DynArray(const DynArray& other) : _alloc(other._alloc)
  {
    TASSERT(_alloc);
    if (!other._used) return;
    void* p = _ptr;
    if (!_alloc || !array_realloc_raw(p, _total, _alloc, other._used, sizeof(T))) {
      TASSERT_MSG(!"copy allocation failed", "_ptr");
      return;
    }
    _ptr = static_cast<T*>(p);
    for (uint32_t i = 0; i < other._used; ++i) new (_ptr + i) T(other._ptr[i]);
    _used = other._used;
  }

  DynArray& operator=(const DynArray&) = delete;

  ~DynArray()
  {
    clear();
    if (_ptr && _alloc) _alloc->free(_ptr);
  }

  uint32_t count() const { return _used; }
  T* begin() { return _ptr; }
  T* end() { return _ptr + _used; }
  const T* begin() const { return _ptr; }
  const T* end() const { return _ptr + _used; }
  T* last() { return _used ? _ptr + _used - 1 : nullptr; }

  T& at(uint32_t i)
  {
    TASSERT_MSG(i < _used, "DynArray index");
    return i < _used ? _ptr[i] : misuse_slot<T>();
  }
  const T& at(uint32_t i) const
  {
    TASSERT_MSG(i < _used, "DynArray index");
    return i < _used ? _ptr[i] : misuse_slot<T>();
  }
  T& operator[](uint32_t i) { return at(i); }
  const T& operator[](uint32_t i) const { return at(i); }

  // New elements are copy-constructed from src, or default-constructed when src is null.
  uint32_t add(uint32_t n = 1, const T* src = nullptr, uint32_t step = 8)
  {
    uint32_t at_pos = _used;
    if (!make_room(_used, n, step)) return ArrayFailed;
    construct(at_pos, n, src);
    return at_pos;
  }

  uint32_t insert(uint32_t pos, uint32_t n = 1, const T* src = nullptr, uint32_t step = 8)
  {
    if (pos > _used) pos = _used;
    if (!make_room(pos, n, step)) return ArrayFailed;
    construct(pos, n, src);
    return pos;
  }

  // Returns the element that now stands at `at`, or null when none does.
  T* remove(uint32_t at, uint32_t count = 1)
  {
    TASSERT_MSG(uint64_t(at) + count <= _used, "DynArray range: at + count < _used");
    if (at >= _used) return nullptr;
    if (uint64_t(at) + count > _used) count = _used - at;
    for (uint32_t i = at; i < at + count; ++i) _ptr[i].~T();
    std::memmove(static_cast<void*>(_ptr + at), static_cast<const void*>(_ptr + at + count),
                 size_t(_used - at - count) * sizeof(T));
    _used -= count;
    return at < _used ? _ptr + at : nullptr;
  }

  void clear()
  {
    for (uint32_t i = 0; i < _used; ++i) _ptr[i].~T();
    _used = 0;
  }

private:
  // Opens a gap of n raw slots at pos; the gap is constructed by the caller.
  bool make_room(uint32_t pos, uint32_t n, uint32_t step)
  {
    void* p = _ptr;
    uint64_t need = uint64_t(_used) + n;
    if (pos == _used && need > _total && step && _alloc) {
      // Appending: let the allocator grow the block in place first.
      uint64_t want = (need + step - 1) / step * step;
      if (array_realloc_raw(p, _total, _alloc, want, sizeof(T))) _ptr = static_cast<T*>(p);
    }
    uint32_t used = _used;
    uint32_t r = array_insert_raw(p, _total, used, _alloc, pos, n, sizeof(T), nullptr, step);
    _ptr = static_cast<T*>(p);
    if (r == ArrayFailed) return false;
    _used = used;
    return true;
  }

  void construct(uint32_t pos, uint32_t n, const T* src)
  {
    for (uint32_t i = 0; i < n; ++i) {
      // Objects that cannot be copied (render objects, linked records) are only ever made empty.
      if constexpr (std::is_copy_constructible_v<T>) {
        if (src) {
          new (_ptr + pos + i) T(src[i]);
          continue;
        }
      } else {
        TASSERT_MSG(!src, "copy of an object that cannot be copied");
      }
      new (_ptr + pos + i) T();
    }
  }

  uint32_t _total = 0;
  uint32_t _used = 0;
  T* _ptr = nullptr;
  mem::Allocator* _alloc = nullptr;
};
