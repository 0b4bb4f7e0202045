/*
 * Pairs a pointer with a count so that range-for and indexing work on elements stored elsewhere; a
 * null pointer forces the count to zero.
 */
#pragma once
// A non-owning view of consecutive elements, passed by value.
#include <cstdint>

#include "Core/core_MisuseSlot.h"
#include "Core/dbg_Assert.h"

template <class T>
class ArrayBase {
public:
  ArrayBase() = default;
  ArrayBase(T* ptr, uint32_t count) : _ptr(ptr), _count(ptr ? count : 0) {}

  uint32_t count() const { return _count; }
  T* begin() const { return _ptr; }
  T* end() const { return _ptr + _count; }

  T& operator[](uint32_t index) const
  {
    TASSERT(index < _count);
    // A bad index yields misuse_slot, so nothing past the view is touched.
    return index < _count ? _ptr[index] : misuse_slot<T>();
  }

private:
  T* _ptr = nullptr;
  uint32_t _count = 0;
};
