#pragma once
// The output stream over a connection's character buffer, and the buffer interface it writes into.
#include "Core/io_Stream.h"

namespace io {

// A connection's character buffer. The owner sets the put area and supplies overflow for the bytes that
// do not fit it.
class StreamBuffer {
public:
  virtual ~StreamBuffer() {}

  void set_put_area(char* next, char* end)
  {
    _put_next = next;
    _put_end = end;
  }
  char* put_next() const { return _put_next; }
  char* put_end() const { return _put_end; }

  // Takes one byte when the put area is full: the byte (0-255), or -1 when it cannot be taken.
  virtual int overflow(int byte);

  uint32_t write(const void* data, uint32_t count);
  uint32_t put_string(const char* text);
  uint32_t fill(uint8_t byte, uint32_t count);

protected:
  char* _put_next = nullptr;
  char* _put_end = nullptr;

private:
  // The first count bytes go into the put area as far as it reaches, the rest one at a time to overflow
  // until it refuses one; the number taken.
  template <class Place, class ByteAt>
  uint32_t put(uint32_t count, Place place, ByteAt byte_at);
};

class StreamBase {
public:
  explicit StreamBase(StreamBuffer* buffer) : _buffer(buffer) {}
  virtual ~StreamBase() {}

protected:
  StreamBuffer* _buffer;
  int32_t _state = 0;
};

} // namespace io

// An output stream into a character buffer it does not own; eof reports the most recent recorded outcome.
class BasicStream : public io::OutStream, public virtual io::StreamBase {
public:
  explicit BasicStream(io::StreamBuffer* buffer) : io::StreamBase(buffer) {}

  uint32_t size() const override { return 0; }
  // The buffer's put address; only differences between two tells mean anything.
  uint32_t tell() const override;
  bool eof() const override { return _state == -1; }
  void seek(uint32_t pos) override;
  void skip(uint32_t count) override;
  void back(uint32_t count) override;

  uint32_t write_uint8(uint8_t v) override;
  uint32_t write_uint16(uint16_t v) override;
  uint32_t write_uint32(uint32_t v) override;
  uint32_t write_uint16_be(uint16_t v) override;
  uint32_t write_uint32_be(uint32_t v) override;
  uint32_t write_uint64(uint64_t v) override;
  uint32_t write_uint64_be(uint64_t v) override;
  uint32_t write_float(float v) override;
  uint32_t write_float_be(float v) override;
  uint32_t write(const void* data, uint32_t count) override;
  uint32_t fill(uint32_t count, uint8_t byte) override;
  TARNIS_PRINTF(2, 3) uint32_t printf(const char* fmt, ...) override;

  // Created and deleted through the engine's memory, like the connections that own these streams.
  static void* operator new(size_t size);
  static void operator delete(void* p);

private:
  uint32_t write_bytes(const uint8_t* bytes, uint32_t count);
  // A value in its byte layout, written whole or not at all.
  template <class T>
  uint32_t write_as(void (*encode)(uint8_t*, T), T v)
  {
    uint8_t b[sizeof(T)];
    encode(b, v);
    return write_bytes(b, uint32_t(sizeof b));
  }
};
