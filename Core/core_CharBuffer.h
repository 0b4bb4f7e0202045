#pragma once
// A growable, always zero-terminated text buffer for long messages assembled piece by piece.
#include <cstdint>

namespace mem {
class Allocator;
}

class CharBuffer {
public:
  // step: extra characters on each growth; 0 grows by half the current capacity.
  CharBuffer(int32_t capacity, int32_t step, mem::Allocator* alloc);
  virtual ~CharBuffer();
  CharBuffer(const CharBuffer&) = delete;
  CharBuffer& operator=(const CharBuffer&) = delete;

  // Room for n more characters and the terminator; false (nothing changed) when memory is short.
  bool reserve(int32_t n);
  // False, with the text unchanged, when the buffer cannot grow.
  bool append(const char* text);

  const char* data() const { return _data ? _data : ""; }
  int32_t used() const { return _used; }
  int32_t capacity() const { return _capacity; }
  bool modified() const { return _modified; }
  void set_modified(bool m) { _modified = m; }

private:
  char* _data = nullptr;
  int32_t _used = 0;
  int32_t _capacity = 0;
  int32_t _step = 0;
  mem::Allocator* _alloc = nullptr;
  bool _modified = false;
};
