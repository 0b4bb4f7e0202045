/*
 * Keeps strings in one of two layouts, told apart by _packed. Strings given to add() each have
 * their own allocation, while read() loads one block and points _index into it. clear() must know
 * the layout to free it, and every read() as well as an add() to a packed table goes through
 * clear() first. The write() overloads produce the form that read() accepts, from either layout.
 */
#include "Core/core_NameTable.h"

#include <cstring>

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Stream.h"

namespace {

// Space for the text and at least one zero, rounded to four: length 3 takes 4 bytes, length 4
// takes 8, and an empty string takes 4.
inline uint32_t padded(size_t len) { return uint32_t(len / 4 * 4 + 4); }

// Assembles the value low byte first, so neither the alignment of p nor the machine's byte order
// matters.
inline uint32_t get_u32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

NameTable::NameTable(mem::Allocator* alloc) : _alloc(alloc) { TASSERT(_alloc); }

NameTable::~NameTable() { clear(); }

void NameTable::clear()
{
  if (!_alloc) return;
  // Packed entries point inside _block, so only the block itself may be freed; added strings are
  // freed one by one.
  if (_packed) {
    _alloc->free(_block);
  } else if (_index) {
    for (uint32_t i = 0; i < _count; ++i) _alloc->free(_index[i]);
  }
  _alloc->free(_index);
  _block = nullptr;
  _index = nullptr;
  _count = 0;
  _packed = 0;
}

uint32_t NameTable::add(const char* text)
{
  TASSERT(_alloc);
  if (!_alloc) return Full;
  if (!text) text = "";
  if (_packed) clear(); // a table read from a stream starts afresh
  if (_count == MaxCount) {
    Log::error("NameTable", "attempt to add more than 64Kb strings\n");
    return Full;
  }
  int present = find(text);
  if (present >= 0) return uint32_t(present);
  size_t len = std::strlen(text);
  char** index = static_cast<char**>(_alloc->realloc(_index, (size_t(_count) + 1) * sizeof(char*)));
  if (!index) return Full;
  // Stored before the copy is allocated, because realloc may have moved the array. If that
  // allocation fails, the spare slot lies beyond _count and is never read.
  _index = index;
  char* copy = static_cast<char*>(_alloc->alloc(len + 1));
  if (!copy) return Full;
  std::memcpy(copy, text, len + 1);
  _index[_count] = copy;
  return _count++;
}

int NameTable::find(const char* text) const
{
  if (!text || !_index) return -1;
  for (uint32_t i = 0; i < _count; ++i)
    if (std::strcmp(_index[i], text) == 0) return int(i);
  return -1;
}

const char* NameTable::get(uint32_t index) const { return index < _count ? _index[index] : nullptr; }

uint32_t NameTable::block_size() const
{
  uint64_t sum = 0;
  for (uint32_t i = 0; i < _count; ++i) sum += padded(std::strlen(_index[i]));
  return uint32_t(sum);
}

// Steps from string to string by padded length. With "ab" and "abcd" in a 12-byte block, the
// offset goes 0, 4, 12 and ends exactly at the block size. On failure _index may be partly filled,
// and the caller clears it.
bool NameTable::index_block(uint32_t block_size, uint32_t count)
{
  _index = static_cast<char**>(_alloc->alloc(size_t(count) * sizeof(char*)));
  if (!_index) return false;
  uint32_t at = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (at >= block_size) return false;
    // The search is limited to the bytes left, so an unterminated string cannot lead it past the
    // block.
    const void* nul = std::memchr(_block + at, 0, block_size - at);
    if (!nul) return false; // the last string runs off the block
    _index[i] = _block + at;
    at += padded(static_cast<const char*>(nul) - (_block + at));
    if (at > block_size) return false; // padding runs off the block
  }
  return at == block_size; // bytes left over mean the count is wrong
}

bool NameTable::read(const void* data, uint32_t size, uint32_t* consumed)
{
  TASSERT(_alloc);
  if (consumed) *consumed = 0;
  if (!_alloc) return false;
  clear();
  // Set before the checks, so that even a failed read counts as a stream table and the next add()
  // starts afresh.
  _packed = 1;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (!p || size < 8) {
    Log::error("NameTable", "name block header cut short\n");
    return false;
  }
  uint32_t bytes = get_u32(p), count = get_u32(p + 4);
  // Subtracting from size, known to be at least 8 here, avoids the overflow that 8 + bytes could
  // produce.
  if (bytes > size - 8) {
    Log::error("NameTable", "name block of %u bytes, %u available\n", bytes, size - 8);
    return false;
  }
  // Each string occupies at least four bytes, so a count without bytes, or bytes without a count,
  // is malformed.
  if (count > MaxCount || (count == 0) != (bytes == 0)) {
    Log::error("NameTable", "name block of %u bytes cannot hold %u strings\n", bytes, count);
    return false;
  }
  if (count) {
    _block = static_cast<char*>(_alloc->alloc(bytes));
    if (!_block) return false;
    std::memcpy(_block, p + 8, bytes);
    _count = uint16_t(count);
    if (!index_block(bytes, count)) {
      Log::error("NameTable", "name block of %u bytes does not hold %u terminated strings\n", bytes, count);
      // clear() also resets _packed, hence the second assignment after it.
      clear();
      _packed = 1;
      return false;
    }
  }
  if (consumed) *consumed = 8 + bytes;
  return true;
}

bool NameTable::read(io::InStream& s)
{
  TASSERT(_alloc);
  if (!_alloc) return false;
  clear();
  _packed = 1;
  // A position at or past the end gives 0 instead of wrapping to a huge unsigned value.
  uint32_t left = s.size() > s.tell() ? s.size() - s.tell() : 0;
  if (left < 8) {
    Log::error("NameTable", "name block header cut short\n");
    return false;
  }
  uint32_t bytes = s.read_uint32(), count = s.read_uint32();
  left -= 8;
  if (bytes > left) {
    Log::error("NameTable", "name block of %u bytes, %u available\n", bytes, left);
    return false;
  }
  if (count > MaxCount || (count == 0) != (bytes == 0)) {
    Log::error("NameTable", "name block of %u bytes cannot hold %u strings\n", bytes, count);
    return false;
  }
  if (!count) return true;
  _block = static_cast<char*>(_alloc->alloc(bytes));
  if (!_block) return false;
  _count = uint16_t(count);
  // The length is tested first, so index_block() only walks a block that was read in full.
  if (s.read(bytes, _block) != bytes || !index_block(bytes, count)) {
    Log::error("NameTable", "name block of %u bytes does not hold %u terminated strings\n", bytes, count);
    clear();
    _packed = 1;
    return false;
  }
  return true;
}

uint32_t NameTable::write(Array<uint8_t>& out) const
{
  uint32_t bytes = block_size();
  uint32_t at = out.add(8 + bytes);
  if (at == ArrayFailed) return 0;
  uint8_t* p = out.begin() + at;
  // Both words go out low byte first, matching get_u32().
  uint32_t header[2] = {bytes, _count};
  for (int w = 0; w < 2; ++w)
    for (int b = 0; b < 4; ++b) p[w * 4 + b] = uint8_t(header[w] >> (8 * b));
  p += 8;
  for (uint32_t i = 0; i < _count; ++i) {
    size_t len = std::strlen(_index[i]);
    uint32_t room = padded(len);
    std::memcpy(p, _index[i], len);
    std::memset(p + len, 0, room - len);
    p += room;
  }
  return 8 + bytes;
}

uint32_t NameTable::write(io::OutStream& s) const
{
  uint32_t bytes = block_size();
  uint32_t n = s.write_uint32(bytes);
  n += s.write_uint32(_count);
  // Padding is between one and four bytes including the terminator, so four zeros cover every
  // case.
  static const uint8_t zeros[4] = {};
  for (uint32_t i = 0; i < _count; ++i) {
    size_t len = std::strlen(_index[i]);
    n += s.write(_index[i], uint32_t(len));
    n += s.write(zeros, padded(len) - uint32_t(len));
  }
  return n;
}
