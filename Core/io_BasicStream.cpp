/*
 * Pushes numbers, raw bytes and formatted text into a connection's character buffer. Bytes are
 * copied into the put area while it has room, and the remainder is offered to the buffer's
 * overflow one at a time. Wider integers are encoded first and then written as bytes, and floats
 * travel as their bit patterns through the integer writers. The last recorded outcome stays in
 * _state, where -1 is what eof looks for; a later single byte or printf overwrites it, while
 * successful block writes leave it alone.
 */
#include "Core/io_BasicStream.h"

#include <cstdarg>
#include <cstdio>

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

namespace io {

int StreamBuffer::overflow(int) { return -1; }

// n counts the block copied first and then serves as the source index of the next byte. With count
// 10 and room 4, four bytes are placed and byte_at(4) onwards goes to overflow; if it refuses byte
// 7, the result is 7.
template <class Place, class ByteAt>
uint32_t StreamBuffer::put(uint32_t count, Place place, ByteAt byte_at)
{
  uint32_t room = _put_next < _put_end ? uint32_t(_put_end - _put_next) : 0;
  uint32_t n = count < room ? count : room;
  if (n) {
    place(_put_next, n);
    _put_next += n;
  }
  // byte_at yields an unsigned byte, so 0xFF reaches overflow as 255 and cannot be confused with
  // the -1 that means refusal.
  while (n < count && overflow(byte_at(n)) != -1)
    ++n;
  return n;
}

uint32_t StreamBuffer::write(const void* data, uint32_t count)
{
  const uint8_t* src = static_cast<const uint8_t*>(data);
  return put(count, [src](char* at, uint32_t n) { std::memcpy(at, src, n); }, [src](uint32_t i) { return src[i]; });
}

uint32_t StreamBuffer::put_string(const char* text)
{
  return write(text, uint32_t(std::strlen(text)));
}

uint32_t StreamBuffer::fill(uint8_t byte, uint32_t count)
{
  return put(count, [byte](char* at, uint32_t n) { std::memset(at, byte, n); }, [byte](uint32_t) { return byte; });
}

} // namespace io

namespace {
void basic_stream_not_available()
{
  if (assert_failed("", "Not implemented. You MUST override this method in a subclass.", __FILE__, __LINE__, false))
    TARNIS_BREAK();
}
} // namespace

uint32_t BasicStream::tell() const { return uint32_t(uintptr_t(_buffer->put_next())); }

void BasicStream::seek(uint32_t) { basic_stream_not_available(); }
void BasicStream::skip(uint32_t) { basic_stream_not_available(); }
void BasicStream::back(uint32_t) { basic_stream_not_available(); }

uint32_t BasicStream::write_uint8(uint8_t v)
{
  char* next = _buffer->put_next();
  if (next < _buffer->put_end()) {
    *next = char(v);
    _buffer->set_put_area(next + 1, _buffer->put_end());
    // A stored byte is 0 to 255, so this also clears an earlier -1.
    _state = v;
  } else {
    _state = _buffer->overflow(v);
  }
  return _state != -1 ? 1 : 0;
}

uint32_t BasicStream::write_bytes(const uint8_t* bytes, uint32_t count)
{
  if (_buffer->write(bytes, count) == count) return count;
  _state = -1;
  return 0;
}

uint32_t BasicStream::write_uint16(uint16_t v) { return write_as(io::bytes::put_u16_le, v); }
uint32_t BasicStream::write_uint32(uint32_t v) { return write_as(io::bytes::put_u32_le, v); }
uint32_t BasicStream::write_uint16_be(uint16_t v) { return write_as(io::bytes::put_u16_be, v); }
uint32_t BasicStream::write_uint32_be(uint32_t v) { return write_as(io::bytes::put_u32_be, v); }
uint32_t BasicStream::write_uint64(uint64_t v) { return write_as(io::bytes::put_u64_le, v); }
uint32_t BasicStream::write_uint64_be(uint64_t v) { return write_as(io::bytes::put_u64_be, v); }

uint32_t BasicStream::write_float(float v) { return write_uint32(io::bytes::float_bits(v)); }
uint32_t BasicStream::write_float_be(float v) { return write_uint32_be(io::bytes::float_bits(v)); }

uint32_t BasicStream::write(const void* data, uint32_t count)
{
  uint32_t n = _buffer->write(data, count);
  if (n < count) _state = -1;
  return n;
}

uint32_t BasicStream::fill(uint32_t count, uint8_t byte)
{
  uint32_t n = _buffer->fill(byte, count);
  if (n < count) _state = -1;
  return n;
}

uint32_t BasicStream::printf(const char* fmt, ...)
{
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  int r = vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // After a formatting error the array's content is unspecified, and put_string needs a terminator
  // to measure it. Longer text is cut to 1023 characters by vsnprintf.
  if (r < 0) text[0] = 0;
  uint32_t n = _buffer->put_string(text);
  _state = int32_t(n);
  return n;
}

void* BasicStream::operator new(size_t size) { return mem::alloc(size); }
void BasicStream::operator delete(void* p) { mem::free(p); }
