#pragma once
// The content library's archive writer plus the malformed entries only tests need.
#include <cstdint>
#include <string>

#include "tools/pack/pack_ArchiveWriter.h"

namespace support {

class ArchiveWriter : public pack::ArchiveWriter {
public:
  // As the content build adds files; with force_kind the entry keeps `kind` even when the bytes went in
  // uncompressed (an entry that lies about its compression).
  void add(const std::string& name, const std::string& bytes, uint32_t kind = 0, bool force_kind = false)
  {
    add_file(name, bytes, kind, force_kind ? kind : 0);
  }
  // An entry record written as given, for malformed fixtures.
  void add_raw_entry(uint32_t name_index, uint32_t offset, uint32_t unpacked, uint32_t packed, uint32_t kind)
  {
    _entries.push_back({name_index, offset, unpacked, packed, kind});
  }
};

} // namespace support
