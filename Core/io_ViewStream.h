#pragma once
// What every input stream over a block of bytes shares: typed values in either byte order, lines and
// peeks, all bounded by the view. Each stream says how it reports an overrun.
#include <cstdint>

#include "Core/io_Stream.h"

class ViewInStream : public io::InStream {
public:
  enum ValueKind : uint8_t { I8, U8, I16, U16, I32, U32, U16Be, U32Be, U64Be, U64, F32, F32Be };

  int8_t read_int8() override;
  uint8_t read_uint8() override;
  int16_t read_int16() override;
  uint16_t read_uint16() override;
  int32_t read_int32() override;
  uint32_t read_uint32() override;
  uint16_t read_uint16_be() override;
  uint32_t read_uint32_be() override;
  uint64_t read_uint64_be() override;
  uint64_t read_uint64() override;
  float read_float() override;
  float read_float_be() override;
  // The next count bytes when more than count are left (they stay unread), else null.
  const uint8_t* data_at(uint32_t count) const override;

protected:
  // Called when fewer bytes than the value needs are left; the read then yields 0 without moving.
  virtual void report_overrun(ValueKind kind) const = 0;

  uint64_t left() const { return _cur < _end ? uint64_t(_end - _cur) : 0; }
  // Stores up to max_len - 1 characters of the next line; one CR or LF ends it and one more directly
  // following is taken with it. max_len is not 0 and buffer not null.
  void copy_line(uint32_t max_len, char* buffer);

  const uint8_t* _begin = nullptr;
  const uint8_t* _end = nullptr;  // one past the last byte
  const uint8_t* _cur = nullptr;

private:
  const uint8_t* take(uint32_t k, ValueKind kind);
};
