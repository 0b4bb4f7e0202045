#pragma once
// Array of fixed capacity stored inline: a plain value that may sit inside described data and records.
#include <cstdint>
#include <cstring>

#include "Core/core_MisuseSlot.h"
#include "Core/dbg_Assert.h"

template <class T, uint32_t MaxSize>
class CArray {
public:
  static constexpr uint32_t max_size() { return MaxSize; }
  uint32_t count() const { return _size; }
  T* data() { return _data; }
  const T* data() const { return _data; }
  T* begin() { return _data; }
  T* end() { return _data + _size; }
  const T* begin() const { return _data; }
  const T* end() const { return _data + _size; }

  T& at(uint32_t i)
  {
    TASSERT(i<_size);
    return i < _size ? _data[i] : misuse_slot<T>();
  }
  const T& at(uint32_t i) const
  {
    TASSERT(i<_size);
    return i < _size ? _data[i] : misuse_slot<T>();
  }
  T& operator[](uint32_t i) { return at(i); }
  const T& operator[](uint32_t i) const { return at(i); }

  void resize(uint32_t count)
  {
    TASSERT(count <= MaxSize);
    _size = count <= MaxSize ? count : MaxSize;
  }

  void push(const T& value)
  {
    TASSERT(_size < MaxSize);
    if (_size < MaxSize) _data[_size++] = value;
  }

  // The new last element, not initialised; null when the array is full.
  T* push()
  {
    TASSERT(_size < MaxSize);
    return _size < MaxSize ? &_data[_size++] : nullptr;
  }

  // Opens a slot at i (i == count appends); null and no change when full or i is past the end.
  T* insert(uint32_t i)
  {
    TASSERT(_size < MaxSize);
    if (_size >= MaxSize || i > _size) return nullptr;
    std::memmove(static_cast<void*>(_data + i + 1), static_cast<const void*>(_data + i), (_size - i) * sizeof(T));
    ++_size;
    return &_data[i];
  }

  void erase(uint32_t i)
  {
    TASSERT(i<_size);
    if (i >= _size) return;
    std::memmove(static_cast<void*>(_data + i), static_cast<const void*>(_data + i + 1), (_size - i - 1) * sizeof(T));
    --_size;
  }

  void clear() { _size = 0; }

private:
  uint32_t _size = 0;
  T _data[MaxSize];
};
