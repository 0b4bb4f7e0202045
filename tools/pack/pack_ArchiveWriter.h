#pragma once
// Writes "TARC" archives: the file names, the entries and the file data, each file stored or compressed.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

class ArchiveWriter {
public:
  // Adds a file; kind 0 stores it, 1 (LZF) or 4 (LZ4) compress it, falling back to kind 0 when it does
  // not shrink.
  void add(const std::string& name, const std::string& bytes, uint32_t kind = 0);

  size_t file_count() const { return _entries.size(); }
  std::vector<uint8_t> bytes() const;
  // Writes the archive through a temporary file and a rename; false when it cannot be written.
  bool save(const std::string& path) const;

protected:
  struct Entry {
    uint32_t name, offset, unpacked, packed, kind;
  };
  uint32_t name_index(const std::string& name);
  // Adds the file's bytes; `stored_kind` is what the entry says when the bytes go in uncompressed.
  void add_file(const std::string& name, const std::string& bytes, uint32_t kind, uint32_t stored_kind);

  std::vector<std::string> _names;
  std::vector<Entry> _entries;
  std::vector<uint8_t> _data;
};

} // namespace pack
