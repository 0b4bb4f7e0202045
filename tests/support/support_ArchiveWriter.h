#pragma once
// Builds "TARC" archives byte by byte, including the malformed ones the reader must refuse.
#include <cstdint>
#include <string>
#include <vector>

namespace support {

class ArchiveWriter {
public:
  // Adds a file; kind 0 stores it, 1 (LZF) or 4 (LZ4) compress it (falling back to kind 0 when it does not
  // shrink, as the content build does, unless force_kind is set).
  void add(const std::string& name, const std::string& bytes, uint32_t kind = 0, bool force_kind = false);
  // An entry record written as given, for malformed fixtures.
  void add_raw_entry(uint32_t name_index, uint32_t offset, uint32_t unpacked, uint32_t packed, uint32_t kind);

  std::vector<uint8_t> bytes() const;
  // Writes the archive to a file; false when it cannot be written.
  bool save(const std::string& path) const;

private:
  struct Entry {
    uint32_t name, offset, unpacked, packed, kind;
  };
  uint32_t name_index(const std::string& name);

  std::vector<std::string> _names;
  std::vector<Entry> _entries;
  std::vector<uint8_t> _data;
};

} // namespace support
