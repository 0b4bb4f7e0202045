#pragma once
// Growable array of plain records on TmpMem, grown in steps of 8 entries.
// The parser's tables hold pointers and small records only, so no constructors run.
#include "Core/mem_Allocator.h"
#include <cstring>
#include <type_traits>

namespace sl {

template <class T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>, "sl::Array holds plain records");

public:
  Array() = default;
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() { release(); }

  int size() const { return _count; }
  bool empty() const { return _count == 0; }
  T& operator[](int i) { return _data[i]; }
  const T& operator[](int i) const { return _data[i]; }
  T* begin() { return _data; }
  T* end() { return _data + _count; }
  T& back() { return _data[_count - 1]; }

  bool push_back(const T& value)
  {
    if (_count == _total) {
      int grown = _total + 8;
      void* p = mem::tmp_mem().realloc(_data, sizeof(T) * grown);
      if (!p) return false;
      _data = static_cast<T*>(p);
      _total = grown;
    }
    _data[_count++] = value;
    return true;
  }
  void pop_back() { --_count; }
  void resize_down(int n) { if (n < _count) _count = n < 0 ? 0 : n; }
  void clear() { _count = 0; }
  void release()
  {
    if (_data) mem::tmp_mem().free(_data);
    _data = nullptr;
    _count = _total = 0;
  }

private:
  T* _data = nullptr;
  int _count = 0;
  int _total = 0;
};

} // namespace sl
