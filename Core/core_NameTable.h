#pragma once
// Up to 65535 strings addressed by a 16-bit index, with the stream form binary formats embed:
// u32 block size, u32 count, then each string, its terminator and zeros up to a multiple of four.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/mem_Allocator.h"

namespace io {
class InStream;
class OutStream;
} // namespace io

class NameTable {
public:
  static constexpr uint32_t MaxCount = 0xFFFF;
  static constexpr uint32_t Full = 0xFFFFFFFFu;

  explicit NameTable(mem::Allocator* alloc = &mem::tmp_mem());
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  ~NameTable();

  // Index of the text, added when absent (null counts as empty); Full when the table is full.
  uint32_t add(const char* text);
  int find(const char* text) const;
  uint32_t count() const { return _count; }
  // The string at the index, or null.
  const char* get(uint32_t index) const;
  bool packed() const { return _packed != 0; }
  void clear();

  // Replaces the contents with a stream form. The sizes and terminators are checked against the bytes
  // that are there; a short or malformed block leaves the table empty and returns false.
  bool read(const void* data, uint32_t size, uint32_t* consumed = nullptr);
  bool read(io::InStream& s);

  // Appends the stream form; returns the bytes written.
  uint32_t write(Array<uint8_t>& out) const;
  uint32_t write(io::OutStream& s) const;
  uint32_t stream_size() const { return 8 + block_size(); }

private:
  uint32_t block_size() const;
  // Points the index into a block that holds exactly `count` padded strings.
  bool index_block(uint32_t block_size, uint32_t count);

  mem::Allocator* _alloc;
  uint16_t _count = 0;
  uint16_t _packed = 0;
  char* _block = nullptr;
  char** _index = nullptr;
};
