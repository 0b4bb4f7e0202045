#pragma once
// The content library: the one place where the project's on-disk forms are written.
//
// Adding a writer for a resource class: put it in its own pair `tools/pack/pack_<ClassName>.h/.cpp`,
// in namespace `pack`, as `std::string write_<ClassName>(const <what it takes>&)` returning the record's
// payload (what follows the common 20-byte resource header), next to the record version it writes
// (`constexpr uint8_t <ClassName>Version`). The package writer adds the header and compression. Build
// every payload with `pack::Bytes` so byte order and padding are written one way everywhere. A recipe
// kind in the content tool (tools/qwpack/qwpack_Recipes.cpp) then turns a source into that payload.
//
// The containers: `pack::PackageWriter` (".tp2" packages) and `pack::ArchiveWriter` ("TARC" archives).
#include <cstdint>
#include <cstring>
#include <string>

namespace pack {

// Little-endian byte appender for record payloads.
class Bytes {
public:
  void u8(uint8_t v) { _s.push_back(char(v)); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void u64(uint64_t v) { put(v, 8); }
  void i32(int32_t v) { put(uint32_t(v), 4); }
  void f32(float v)
  {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void raw(const void* p, size_t n) { _s.append(static_cast<const char*>(p), n); }
  void raw(const std::string& s) { _s.append(s); }
  // Text with its terminator, zero-padded to a multiple of `align` bytes.
  void cstr(const std::string& s, size_t align = 1);
  // Zero bytes up to the next multiple of `align`.
  void pad(size_t align);

  size_t size() const { return _s.size(); }
  const std::string& str() const { return _s; }
  std::string take() { return std::move(_s); }
  // Overwrites four bytes already written (for sizes known only later).
  void patch32(size_t at, uint32_t v);

private:
  void put(uint64_t v, int n)
  {
    for (int i = 0; i < n; ++i) _s.push_back(char(uint8_t(v >> (8 * i))));
  }
  std::string _s;
};

} // namespace pack
