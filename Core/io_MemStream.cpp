/*
 * Reads typed values from a borrowed block and collects written bytes in an owned, growing one. On
 * the reading side the inherited typed reads and the methods here move one shared cursor between
 * _begin and _end. On the writing side the write methods get their room from append, which counts
 * the bytes as written before they are filled in, and return 0 when it refuses.
 */
#include "Core/io_MemStream.h"

#include <cstdarg>
#include <cstdio>

#include "Core/dbg_Assert.h"

namespace {
const char* const MemStreamChannel = "InMemStream";

void mem_stream_not_available()
{
  if (assert_failed("", "NOT_IMPL!", __FILE__, __LINE__, false)) TARNIS_BREAK();
}
} // namespace

// The block is not copied, so it must outlive its use by the stream.
void InMemStream::set(const void* data, uint32_t length)
{
  _begin = _cur = static_cast<const uint8_t*>(data);
  _end = _begin + length;
  _length = length;
}

void InMemStream::seek(uint32_t pos)
{
  // The end itself is a valid position: with 10 bytes, seek(10) leaves the stream at eof and
  // seek(11) is ignored.
  if (pos <= _length)
    _cur = _begin + pos;
  else
    Log::warning(MemStreamChannel, "attempt to seek beyond end (%ul/%u), ignoring\n", pos, _length);
}

// All or nothing, unlike read: with 3 bytes left, skip(5) does not move and logs the excess 2.
void InMemStream::skip(uint32_t count)
{
  uint32_t left = uint32_t(_end - _cur);
  if (count <= left)
    _cur += count;
  else
    Log::warning(MemStreamChannel, "attempt to skip %u beyond end, ignoring\n", count - left);
}

void InMemStream::back(uint32_t count)
{
  uint32_t pos = tell();
  if (count <= pos) {
    _cur -= count;
  } else {
    Log::warning(MemStreamChannel, "attempt to back() %u bytes before begin, forcing to begin\n", count - pos);
    _cur = _begin;
  }
}

void InMemStream::report_overrun(ValueKind kind) const
{
  // Indexed by ValueKind, so the order must follow that enum; the big-endian kinds share the plain
  // type names.
  static const char* const names[] = {"int8_t",   "uint8_t",  "int16_t",  "uint16_t", "int32_t", "uint32_t",
                                      "uint16_t", "uint32_t", "uint64_t", "uint64_t", "float",   "float"};
  Log::warning(MemStreamChannel, "attempt to read %s beyond end, returning 0\n", names[kind]);
}

// A short read is not an error: with 3 bytes left, read(5) copies 3, returns 3 and logs nothing.
uint32_t InMemStream::read(uint32_t count, void* buffer)
{
  uint32_t left = uint32_t(_end - _cur);
  uint32_t n = count < left ? count : left;
  if (n) std::memcpy(buffer, _cur, n);
  _cur += n;
  return n;
}

void InMemStream::read_line(uint32_t max_len, char* buffer)
{
  TASSERT(max_len);
  // copy_line computes max_len - 1, which would wrap round for 0.
  if (max_len == 0 || !buffer) return;
  copy_line(max_len, buffer);
}

OutMemStream::~OutMemStream()
{
  if (_data) _alloc->free(_data);
}

void OutMemStream::seek(uint32_t) { mem_stream_not_available(); }
void OutMemStream::skip(uint32_t) { mem_stream_not_available(); }
void OutMemStream::back(uint32_t) { mem_stream_not_available(); }

// The sum is 64-bit so that passing the 4 GB limit is noticed instead of wrapping. With 10 bytes
// used and 3 more asked, 13 is rounded up to a block of 16. The returned pointer holds only until
// a later append moves the block.
uint8_t* OutMemStream::append(uint32_t n)
{
  uint64_t need = uint64_t(_used) + n;
  if (need > UINT32_MAX) return nullptr;
  if (need > _total) {
    // No doubling: the block grows to the next 8 bytes, or to whatever the allocator really gave.
    size_t want = size_t((need + 7) & ~uint64_t(7));
    size_t real = 0;
    uint8_t* grown = static_cast<uint8_t*>(_alloc->realloc(_data, want, &real));
    if (!grown) {
      // When realloc refuses, a fresh block is tried. The old one is freed only after the copy, so
      // if this fails too the bytes written so far remain intact.
      grown = static_cast<uint8_t*>(_alloc->alloc(want, &real));
      if (!grown) return nullptr;
      if (_used) std::memcpy(grown, _data, _used);
      if (_data) _alloc->free(_data);
    }
    _data = grown;
    _total = real > UINT32_MAX ? UINT32_MAX : uint32_t(real < want ? want : real);
    TASSERT(_total >= _used);
  }
  uint8_t* at = _data + _used;
  _used = uint32_t(need);
  return at;
}

uint32_t OutMemStream::write_uint8(uint8_t v)
{
  uint8_t* p = append(1);
  if (!p) return 0;
  *p = v;
  return 1;
}

uint32_t OutMemStream::write_uint16(uint16_t v) { return write_as(io::bytes::put_u16_le, v); }
uint32_t OutMemStream::write_uint32(uint32_t v) { return write_as(io::bytes::put_u32_le, v); }
uint32_t OutMemStream::write_uint16_be(uint16_t v) { return write_as(io::bytes::put_u16_be, v); }
uint32_t OutMemStream::write_uint32_be(uint32_t v) { return write_as(io::bytes::put_u32_be, v); }
uint32_t OutMemStream::write_uint64(uint64_t v) { return write_as(io::bytes::put_u64_le, v); }
uint32_t OutMemStream::write_uint64_be(uint64_t v) { return write_as(io::bytes::put_u64_be, v); }
uint32_t OutMemStream::write_float(float v) { return write_uint32(io::bytes::float_bits(v)); }
uint32_t OutMemStream::write_float_be(float v) { return write_uint32_be(io::bytes::float_bits(v)); }

// data must not point into this stream's own block, because append may free that block before the
// copy.
uint32_t OutMemStream::write(const void* data, uint32_t count)
{
  uint8_t* p = append(count);
  if (!p) return 0;
  if (data)
    std::memcpy(p, data, count);
  else
    std::memset(p, 0, count);
  return count;
}

uint32_t OutMemStream::fill(uint32_t count, uint8_t byte)
{
  uint8_t* p = append(count);
  if (!p) return 0;
  std::memset(p, byte, count);
  return count;
}

uint32_t OutMemStream::printf(const char* fmt, ...)
{
  char text[1023];
  va_list ap;
  va_start(ap, fmt);
  int r = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (r <= 0) return 0;
  // vsnprintf returns the full length even when it cut the text, so a 2000-character result
  // appends 1022 bytes. The terminator is not written.
  uint32_t n = uint32_t(r) < sizeof text ? uint32_t(r) : uint32_t(sizeof text - 1);
  return write(text, n);
}
