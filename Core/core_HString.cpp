/*
 * Keeps a text pointer and its hash in step, with _owned telling whether the text is a block from
 * hstr_mem or a borrowed pointer. set copies into an owned block and borrow only refers; both deal
 * with a previously owned block first or reuse it.
 */
#include "Core/core_HString.h"

#include <cstring>

#include "Core/core_Hash.h"
#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

HString::HString(const HString& other)
{
  if (other._text) set(other._text);
  _hash = other._hash;
}

HString& HString::operator=(const HString& other)
{
  if (this != &other) {
    if (other._text) set(other._text);
    _hash = other._hash;
  }
  return *this;
}

// Leaves _text and _owned as they are, so a caller must overwrite them at once or be the
// destructor.
void HString::release() { mem::hstr_mem().free(_text); }

uint32_t HString::borrow(const char* text)
{
  if (!text) {
    _hash = 0;
    return 0;
  }
  if (_owned && _text) mem::hstr_mem().free(_text);
  _text = const_cast<char*>(text);
  _owned = 0;
  _hash = calc_hash(_text);
  return _hash;
}

uint32_t HString::set(const char* text, uint32_t length)
{
  if (!text) {
    _hash = 0;
    return 0;
  }
  size_t size = length ? size_t(length) + 1 : std::strlen(text) + 1;
  mem::Allocator& a = mem::hstr_mem();
  bool own_block = _owned && _text;
  // A text inside the current block must stay readable during the copy, so that block is freed
  // only afterwards.
  bool aliased = own_block && text >= _text && text <= _text + std::strlen(_text);
  char* block;
  if (own_block && !aliased) {
    // The text may grow: a reallocation may move the block, which expansion in place never does.
    block = static_cast<char*>(a.realloc(_text, size));
  } else {
    block = static_cast<char*>(a.alloc(size));
  }
  TASSERT_MSG(block, "_text");
  // On failure the old text and hash stay.
  if (!block) return _hash;
  size_t n = 0;
  while (n + 1 < size && text[n]) {
    block[n] = text[n];
    ++n;
  }
  // Terminates the text and fills what a length beyond its end left over.
  std::memset(block + n, 0, size - n);
  if (aliased) a.free(_text);
  _text = block;
  _owned = 1;
  _hash = calc_hash(_text);
  return _hash;
}
