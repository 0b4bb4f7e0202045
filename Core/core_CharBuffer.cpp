/*
 * Grows a block from the given allocator as text is appended, keeping the used length below the
 * capacity once a block exists. append asks reserve for room and copies only when it got it.
 */
#include "Core/core_CharBuffer.h"

#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

CharBuffer::CharBuffer(int32_t capacity, int32_t step, mem::Allocator* alloc) : _step(step), _alloc(alloc)
{
  TASSERT(_alloc);
  if (_alloc && capacity > 0) {
    _data = static_cast<char*>(_alloc->alloc(size_t(capacity)));
    if (_data) {
      std::memset(_data, 0, size_t(capacity));
      _capacity = capacity;
    }
  }
}

CharBuffer::~CharBuffer()
{
  if (_data) _alloc->free(_data);
}

bool CharBuffer::reserve(int32_t n)
{
  _modified = true;
  if (n < 0) return false;
  // Strictly less, to leave a byte for the terminator: with capacity 16 and 10 used, n = 5 fits,
  // while n = 6 at step 0 grows to 16 + 6 + 8 = 30.
  if (int64_t(_used) + n < _capacity) return true;
  int64_t grow = _step > 0 ? _step : _capacity / 2;
  int64_t want = int64_t(_capacity) + n + grow;
  // The terminator must fit even when the step adds nothing (an empty buffer with step 0).
  if (want <= int64_t(_used) + n) want = int64_t(_used) + n + 1;
  if (want > INT32_MAX || !_alloc) return false;
  // _data and _capacity change only after realloc has succeeded.
  char* grown = static_cast<char*>(_alloc->realloc(_data, size_t(want)));
  if (!grown) return false;
  std::memset(grown + _used, 0, size_t(want - _used));
  _data = grown;
  _capacity = int32_t(want);
  return true;
}

bool CharBuffer::append(const char* text)
{
  _modified = true;
  if (!text) return true;
  size_t len = std::strlen(text);
  if (len > size_t(INT32_MAX) || !reserve(int32_t(len))) return false;
  std::memcpy(_data + _used, text, len + 1);
  _used += int32_t(len);
  return true;
}
