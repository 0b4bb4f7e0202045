#pragma once
// The disk streams the disk file system hands out: input through a read-only view of the whole file,
// output through a buffered C stream. Only FileSystemHDD creates and deletes them.
#include <cstdint>
#include <cstdio>

#include "Core/io_Stream.h"
#include "Core/io_ViewStream.h"
#include "Platform/os/os_Dir.h"

class InputDiskFile : public ViewInStream {
public:
  InputDiskFile() = default;
  ~InputDiskFile() override;
  InputDiskFile(const InputDiskFile&) = delete;
  InputDiskFile& operator=(const InputDiskFile&) = delete;

  uint32_t size() const override { return uint32_t(_end - _begin); }
  uint32_t tell() const override { return uint32_t(_cur - _begin); }
  bool eof() const override { return _cur >= _end; }
  void seek(uint32_t pos) override;
  // Unchecked, as the readers expect: the next read reports an overrun.
  void skip(uint32_t count) override { _cur += count; }
  void back(uint32_t count) override;

  uint32_t read(uint32_t count, void* buffer) override;
  void read_line(uint32_t max_len, char* buffer) override;

  // An empty file opens as an empty stream.
  bool open(const char* path);
  bool open(const char16_t* path);

protected:
  void report_overrun(ValueKind kind) const override;

private:
  os::FileView _view;
};

class OutputDiskFile : public io::OutStream {
public:
  OutputDiskFile() = default;
  ~OutputDiskFile() override;
  OutputDiskFile(const OutputDiskFile&) = delete;
  OutputDiskFile& operator=(const OutputDiskFile&) = delete;

  uint32_t size() const override;
  uint32_t tell() const override;
  bool eof() const override;
  void seek(uint32_t pos) override;
  void skip(uint32_t count) override;
  void back(uint32_t count) override;

  uint32_t write_uint8(uint8_t v) override;
  uint32_t write_uint16(uint16_t v) override;
  uint32_t write_uint32(uint32_t v) override;
  uint32_t write_uint16_be(uint16_t v) override;
  uint32_t write_uint32_be(uint32_t v) override;
  uint32_t write_uint64(uint64_t v) override;
  // The engine's one 64-bit big-endian form (low word first), the form every reader expects.
  uint32_t write_uint64_be(uint64_t v) override;
  uint32_t write_float(float v) override;
  uint32_t write_float_be(float v) override;
  uint32_t write(const void* data, uint32_t count) override;
  uint32_t fill(uint32_t count, uint8_t byte) override;
  TARNIS_PRINTF(2, 3) uint32_t printf(const char* fmt, ...) override;

  // Creates or truncates the file.
  bool open(const char* path);
  // Flushes and closes; false when a buffered write or the close failed (the destructor does the same).
  bool finish();

private:
  uint32_t put(const void* bytes, uint32_t n);
  // A value in its byte layout, put as one piece.
  template <class T>
  uint32_t write_as(void (*encode)(uint8_t*, T), T v)
  {
    uint8_t b[sizeof(T)];
    encode(b, v);
    return put(b, uint32_t(sizeof b));
  }

  FILE* _file = nullptr;
  bool _failed = false;
};
