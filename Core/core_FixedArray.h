#pragma once
// Array over storage whose size is fixed when it is filled (data streamed from packages). The storage
// is either owned (from the default allocator) or borrowed, marked by a bit of the count word.
#include <cstdint>

#include "Core/core_MisuseSlot.h"
#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

template <class T>
class FixedArray {
public:
  static constexpr uint32_t NotOwned = 0x08000000u;
  static constexpr uint32_t MaxCount = NotOwned - 1;

  FixedArray() = default;
  FixedArray(const FixedArray&) = delete;
  FixedArray& operator=(const FixedArray&) = delete;
  ~FixedArray() { release(); }

  uint32_t count() const { return _count & ~NotOwned; }
  bool owned() const { return _ptr && !(_count & NotOwned); }
  T* begin() { return _ptr; }
  T* end() { return _ptr + count(); }
  const T* begin() const { return _ptr; }
  const T* end() const { return _ptr + count(); }

  T& operator[](uint32_t index)
  {
    TASSERT(index < count());
    return index < count() ? _ptr[index] : misuse_slot<T>();
  }
  const T& operator[](uint32_t index) const
  {
    TASSERT(index < count());
    return index < count() ? _ptr[index] : misuse_slot<T>();
  }

  // Replaces the contents with `count` owned, uninitialised elements; false (and empty) when the
  // allocation fails or the count is beyond the count word.
  bool allocate(uint32_t count)
  {
    release();
    if (count == 0) return true;
    if (count > MaxCount) return false;
    _ptr = static_cast<T*>(mem::alloc(size_t(count) * sizeof(T)));
    if (!_ptr) return false;
    _count = count;
    return true;
  }

  // Points the array at storage it does not own.
  void borrow(T* ptr, uint32_t count)
  {
    release();
    if (!ptr || count == 0 || count > MaxCount) return;
    _ptr = ptr;
    _count = count | NotOwned;
  }

  void release()
  {
    if (owned()) mem::free(_ptr);
    _ptr = nullptr;
    _count = 0;
  }

private:
  T* _ptr = nullptr;
  uint32_t _count = 0;
};
