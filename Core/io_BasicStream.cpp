#include "Core/io_BasicStream.h"

#include <cstdarg>
#include <cstdio>

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"

namespace io {

int StreamBuffer::overflow(int) { return -1; }

uint32_t StreamBuffer::write(const void* data, uint32_t count)
{
  const uint8_t* src = static_cast<const uint8_t*>(data);
  uint32_t room = _put_next < _put_end ? uint32_t(_put_end - _put_next) : 0;
  uint32_t n = count < room ? count : room;
  if (n) {
    std::memcpy(_put_next, src, n);
    _put_next += n;
  }
  while (n < count && overflow(src[n]) != -1)
    ++n;
  return n;
}

uint32_t StreamBuffer::put_string(const char* text)
{
  return write(text, uint32_t(std::strlen(text)));
}

uint32_t StreamBuffer::fill(uint8_t byte, uint32_t count)
{
  uint32_t room = _put_next < _put_end ? uint32_t(_put_end - _put_next) : 0;
  uint32_t n = count < room ? count : room;
  if (n) {
    std::memset(_put_next, byte, n);
    _put_next += n;
  }
  while (n < count && overflow(byte) != -1)
    ++n;
  return n;
}

} // namespace io

namespace {
void not_available()
{
  if (assert_failed("", "Not implemented. You MUST override this method in a subclass.", __FILE__, __LINE__, false))
    TARNIS_BREAK();
}
} // namespace

uint32_t BasicStream::tell() const { return uint32_t(uintptr_t(_buffer->put_next())); }

void BasicStream::seek(uint32_t) { not_available(); }
void BasicStream::skip(uint32_t) { not_available(); }
void BasicStream::back(uint32_t) { not_available(); }

uint32_t BasicStream::write_uint8(uint8_t v)
{
  char* next = _buffer->put_next();
  if (next < _buffer->put_end()) {
    *next = char(v);
    _buffer->set_put_area(next + 1, _buffer->put_end());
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

uint32_t BasicStream::write_uint16(uint16_t v)
{
  uint8_t b[2];
  io::bytes::put_u16_le(b, v);
  return write_bytes(b, 2);
}

uint32_t BasicStream::write_uint32(uint32_t v)
{
  uint8_t b[4];
  io::bytes::put_u32_le(b, v);
  return write_bytes(b, 4);
}

uint32_t BasicStream::write_uint16_be(uint16_t v)
{
  uint8_t b[2];
  io::bytes::put_u16_be(b, v);
  return write_bytes(b, 2);
}

uint32_t BasicStream::write_uint32_be(uint32_t v)
{
  uint8_t b[4];
  io::bytes::put_u32_be(b, v);
  return write_bytes(b, 4);
}

uint32_t BasicStream::write_uint64(uint64_t v)
{
  uint8_t b[8];
  io::bytes::put_u64_le(b, v);
  return write_bytes(b, 8);
}

uint32_t BasicStream::write_uint64_be(uint64_t v)
{
  uint8_t b[8];
  io::bytes::put_u64_be(b, v);
  return write_bytes(b, 8);
}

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
  if (r < 0) text[0] = 0;
  uint32_t n = _buffer->put_string(text);
  _state = int32_t(n);
  return n;
}

void* BasicStream::operator new(size_t size) { return mem::alloc(size); }
void BasicStream::operator delete(void* p) { mem::free(p); }
