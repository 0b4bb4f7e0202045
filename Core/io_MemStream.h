#pragma once
// Streams over memory: InMemStream reads a block somebody else owns; OutMemStream collects written bytes
// in a growing block of its own.
#include "Core/io_Stream.h"
#include "Core/io_ViewStream.h"
#include "Core/mem_Allocator.h"

class InMemStream : public ViewInStream {
public:
  InMemStream(const void* data, uint32_t length) { set(data, length); }

  // Points the stream at another block and rewinds it; the byte order stays.
  void set(const void* data, uint32_t length);

  uint32_t size() const override { return _length; }
  uint32_t tell() const override { return uint32_t(_cur - _begin); }
  bool eof() const override { return _cur >= _end; }
  void seek(uint32_t pos) override;
  void skip(uint32_t count) override;
  void back(uint32_t count) override;

  uint32_t read(uint32_t count, void* buffer) override;
  void read_line(uint32_t max_len, char* buffer) override;

protected:
  void report_overrun(ValueKind kind) const override;

private:
  uint32_t _length = 0;
};

class OutMemStream : public io::OutStream {
public:
  explicit OutMemStream(mem::Allocator& alloc = mem::tmp_mem()) : _alloc(&alloc) {}
  ~OutMemStream() override;
  OutMemStream(const OutMemStream&) = delete;
  OutMemStream& operator=(const OutMemStream&) = delete;

  // The first written byte, or null while nothing is written.
  const uint8_t* data() const { return _used ? _data : nullptr; }
  uint32_t capacity() const { return _total; }
  // Forgets the written bytes but keeps the block for the next writes.
  void clear() { _used = 0; }

  uint32_t size() const override { return _used; }
  uint32_t tell() const override { return _used; }
  bool eof() const override { return false; }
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
  // A null source appends zeros, so no stale memory reaches what the stream's bytes are written to.
  uint32_t write(const void* data, uint32_t count) override;
  uint32_t fill(uint32_t count, uint8_t byte) override;
  TARNIS_PRINTF(2, 3) uint32_t printf(const char* fmt, ...) override;

private:
  // Room for n more bytes at the end, already counted as written; null when the allocator refuses.
  uint8_t* append(uint32_t n);
  // A value in its byte layout, appended whole or not at all.
  template <class T>
  uint32_t write_as(void (*encode)(uint8_t*, T), T v)
  {
    uint8_t* p = append(uint32_t(sizeof(T)));
    if (!p) return 0;
    encode(p, v);
    return uint32_t(sizeof(T));
  }

  uint32_t _total = 0;
  uint32_t _used = 0;
  uint8_t* _data = nullptr;
  mem::Allocator* _alloc;
};
