#pragma once
// Bounds-checked little-endian reading over the bytes of one picture; every reader goes through it,
// so a short or lying file runs out of bytes instead of past them.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace img {

class Bytes {
public:
  Bytes(const uint8_t* data, size_t size) : _data(data), _size(size) {}

  size_t pos() const { return _pos; }
  size_t size() const { return _size; }
  size_t left() const { return _size - _pos; }
  bool ok() const { return !_short; }
  const uint8_t* here() const { return _data + _pos; }

  bool seek(size_t at)
  {
    if (at > _size) return fail();
    _pos = at;
    return true;
  }
  bool skip(size_t n)
  {
    if (n > left()) return fail();
    _pos += n;
    return true;
  }
  bool read(void* out, size_t n)
  {
    if (n > left()) return fail();
    std::memcpy(out, _data + _pos, n);
    _pos += n;
    return true;
  }
  // Hands out n bytes in place; null when fewer are left.
  const uint8_t* take(size_t n)
  {
    if (n > left()) {
      fail();
      return nullptr;
    }
    const uint8_t* p = _data + _pos;
    _pos += n;
    return p;
  }
  uint8_t u8()
  {
    uint8_t v = 0;
    read(&v, 1);
    return v;
  }
  uint16_t u16()
  {
    uint8_t b[2] = {};
    read(b, 2);
    return uint16_t(b[0] | b[1] << 8);
  }
  uint32_t u32()
  {
    uint8_t b[4] = {};
    read(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  }

private:
  bool fail()
  {
    _short = true;
    return false;
  }

  const uint8_t* _data;
  size_t _size;
  size_t _pos = 0;
  bool _short = false;
};

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace img
