#pragma once
// The byte source and sink interfaces every binary reader and writer is written against.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/dbg_Log.h"

namespace io {

enum : uint32_t {
  LittleEndian = 1,
  BigEndian = 2,
};

class Stream {
public:
  virtual ~Stream() {}

  virtual uint32_t size() const = 0;
  virtual uint32_t tell() const = 0;
  virtual bool eof() const = 0;
  virtual void seek(uint32_t pos) = 0;
  virtual void skip(uint32_t count) = 0;
  virtual void back(uint32_t count) = 0;

  // Which order a format reader that accepts either should use for this stream's counts.
  uint32_t byte_order() const { return _byte_order; }
  void set_byte_order(uint32_t order) { _byte_order = order; }

protected:
  uint32_t _byte_order = LittleEndian;
};

class InStream : public Stream {
public:
  virtual int8_t read_int8() = 0;
  virtual uint8_t read_uint8() = 0;
  virtual int16_t read_int16() = 0;
  virtual uint16_t read_uint16() = 0;
  virtual int32_t read_int32() = 0;
  virtual uint32_t read_uint32() = 0;
  virtual uint16_t read_uint16_be() = 0;
  virtual uint32_t read_uint32_be() = 0;
  virtual uint64_t read_uint64_be() = 0;
  virtual uint64_t read_uint64() = 0;
  virtual float read_float() = 0;
  virtual float read_float_be() = 0;
  virtual uint32_t read(uint32_t count, void* buffer) = 0;
  virtual void read_line(uint32_t max_len, char* buffer) = 0;
  virtual const uint8_t* data_at(uint32_t count) const = 0;
};

class OutStream : public Stream {
public:
  virtual uint32_t write_uint8(uint8_t v) = 0;
  virtual uint32_t write_uint16(uint16_t v) = 0;
  virtual uint32_t write_uint32(uint32_t v) = 0;
  virtual uint32_t write_uint16_be(uint16_t v) = 0;
  virtual uint32_t write_uint32_be(uint32_t v) = 0;
  virtual uint32_t write_uint64(uint64_t v) = 0;
  virtual uint32_t write_uint64_be(uint64_t v) = 0;
  virtual uint32_t write_float(float v) = 0;
  virtual uint32_t write_float_be(float v) = 0;
  virtual uint32_t write(const void* data, uint32_t count) = 0;
  virtual uint32_t fill(uint32_t count, uint8_t byte) = 0;
  TARNIS_PRINTF(2, 3) virtual uint32_t printf(const char* fmt, ...) = 0;
};

// A u32 in the stream's own order; 0, without reading, when the order is neither of the two.
uint32_t read_uint32_ordered(InStream& s);

// Byte layouts of the typed operations. Every stream encodes through these so that one file format has one
// form, in particular the 64-bit big-endian one: the low word first, then the high word, each most
// significant byte first.
namespace bytes {

inline void put_u16_le(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put_u16_be(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void put_u32_le(uint8_t* p, uint32_t v)
{
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void put_u32_be(uint8_t* p, uint32_t v)
{
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void put_u64_le(uint8_t* p, uint64_t v) { put_u32_le(p, uint32_t(v)); put_u32_le(p + 4, uint32_t(v >> 32)); }
inline void put_u64_be(uint8_t* p, uint64_t v) { put_u32_be(p, uint32_t(v)); put_u32_be(p + 4, uint32_t(v >> 32)); }

inline uint16_t get_u16_le(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint16_t get_u16_be(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t get_u32_le(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t get_u32_be(const uint8_t* p)
{
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t get_u64_le(const uint8_t* p) { return get_u32_le(p) | uint64_t(get_u32_le(p + 4)) << 32; }
inline uint64_t get_u64_be(const uint8_t* p) { return get_u32_be(p) | uint64_t(get_u32_be(p + 4)) << 32; }

inline uint32_t float_bits(float f)
{
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float bits_float(uint32_t u)
{
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

} // namespace bytes

} // namespace io
