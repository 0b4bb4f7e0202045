/*
 * Decodes typed values and text lines from a block of bytes. Each typed read asks take for its
 * bytes and decodes them with the io::bytes helpers, or yields 0 when take returns null.
 */
#include "Core/io_ViewStream.h"

using namespace io::bytes;

// The check comes before the move: with 3 bytes left, a 4-byte read reports the overrun and leaves
// all 3 for smaller reads.
const uint8_t* ViewInStream::take(uint32_t k, ValueKind kind)
{
  if (left() < k) {
    report_overrun(kind);
    return nullptr;
  }
  const uint8_t* p = _cur;
  _cur += k;
  return p;
}

int8_t ViewInStream::read_int8()
{
  const uint8_t* p = take(1, I8);
  return p ? int8_t(*p) : 0;
}

uint8_t ViewInStream::read_uint8()
{
  const uint8_t* p = take(1, U8);
  return p ? *p : 0;
}

int16_t ViewInStream::read_int16()
{
  const uint8_t* p = take(2, I16);
  return p ? int16_t(get_u16_le(p)) : 0;
}

uint16_t ViewInStream::read_uint16()
{
  const uint8_t* p = take(2, U16);
  return p ? get_u16_le(p) : 0;
}

int32_t ViewInStream::read_int32()
{
  const uint8_t* p = take(4, I32);
  return p ? int32_t(get_u32_le(p)) : 0;
}

uint32_t ViewInStream::read_uint32()
{
  const uint8_t* p = take(4, U32);
  return p ? get_u32_le(p) : 0;
}

uint16_t ViewInStream::read_uint16_be()
{
  const uint8_t* p = take(2, U16Be);
  return p ? get_u16_be(p) : 0;
}

uint32_t ViewInStream::read_uint32_be()
{
  const uint8_t* p = take(4, U32Be);
  return p ? get_u32_be(p) : 0;
}

uint64_t ViewInStream::read_uint64_be()
{
  const uint8_t* p = take(8, U64Be);
  return p ? get_u64_be(p) : 0;
}

uint64_t ViewInStream::read_uint64()
{
  const uint8_t* p = take(8, U64);
  return p ? get_u64_le(p) : 0;
}

float ViewInStream::read_float()
{
  const uint8_t* p = take(4, F32);
  return p ? bits_float(get_u32_le(p)) : 0.0f;
}

float ViewInStream::read_float_be()
{
  const uint8_t* p = take(4, F32Be);
  return p ? bits_float(get_u32_be(p)) : 0.0f;
}

const uint8_t* ViewInStream::data_at(uint32_t count) const { return count < left() ? _cur : nullptr; }

void ViewInStream::copy_line(uint32_t max_len, char* buffer)
{
  uint32_t n = 0;
  // One place is kept for the terminator. A longer line continues in the next call: with max_len
  // 4, "abcdef" comes out as "abc", then "def".
  while (n < max_len - 1 && _cur < _end) {
    uint8_t c = *_cur++;
    if (c == '\r' || c == '\n') {
      // Any pair counts as one line end, so "a\n\nb" reads as "a", then "b".
      if (_cur < _end && (*_cur == '\r' || *_cur == '\n')) ++_cur;
      break;
    }
    buffer[n++] = char(c);
  }
  buffer[n] = 0;
}
