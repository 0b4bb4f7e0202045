/*
 * Builds an archive in memory: each added file appends its bytes to one data block and records an
 * entry, and bytes() then lays out names, entries and data in that order. Entries refer to names
 * by index and to data by offset within the block, so names and data may only be appended. Adding
 * a name twice shares the name but still makes a second entry.
 */
#include "tools/pack/pack_ArchiveWriter.h"

#include "Core/io_Compress.h"
#include "Core/mem_Allocator.h"
#include "tools/pack/pack_PackageWriter.h"

namespace pack {

namespace archive_writer_detail {
void put32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
} // namespace archive_writer_detail

uint32_t ArchiveWriter::name_index(const std::string& name)
{
  for (size_t i = 0; i < _names.size(); ++i)
    if (_names[i] == name) return uint32_t(i);
  _names.push_back(name);
  return uint32_t(_names.size() - 1);
}

void ArchiveWriter::add(const std::string& name, const std::string& bytes, uint32_t kind)
{
  add_file(name, bytes, kind, 0);
}

void ArchiveWriter::add_file(const std::string& name, const std::string& bytes, uint32_t kind, uint32_t stored_kind)
{
  // The offset must be taken before the data grows; packed starts equal to unpacked, which is what
  // a stored file needs.
  Entry e{name_index(name), uint32_t(_data.size()), uint32_t(bytes.size()), uint32_t(bytes.size()), 0};
  void* packed = nullptr;
  uint32_t packed_size = 0;
  if (kind != 0 &&
      io::compress(kind, bytes.data(), uint32_t(bytes.size()), &mem::tmp_mem(), &packed, &packed_size)) {
    const uint8_t* p = static_cast<const uint8_t*>(packed);
    _data.insert(_data.end(), p, p + packed_size);
    // The packed buffer came from this allocator and has just been copied, so it is released here.
    mem::tmp_mem().free(packed);
    e.packed = packed_size;
    e.kind = kind;
  } else {
    e.kind = stored_kind;
    _data.insert(_data.end(), bytes.begin(), bytes.end());
  }
  _entries.push_back(e);
}

std::vector<uint8_t> ArchiveWriter::bytes() const
{
  using archive_writer_detail::put32;
  std::vector<uint8_t> names;
  for (const std::string& n : _names) {
    names.insert(names.end(), n.begin(), n.end());
    // Leaves room for at least one zero, then rounds to 4: names of 4 and 5 characters both take 8
    // bytes.
    size_t padded = (n.size() + 4) & ~size_t(3);
    names.resize(names.size() + (padded - n.size()), 0);
  }
  std::vector<uint8_t> out = {'T', 'A', 'R', 'C'};
  put32(out, uint32_t(names.size()));
  put32(out, uint32_t(_names.size()));
  out.insert(out.end(), names.begin(), names.end());
  put32(out, uint32_t(_entries.size()));
  for (const Entry& e : _entries) {
    put32(out, e.name);
    put32(out, e.offset);
    put32(out, e.unpacked);
    put32(out, e.packed);
    put32(out, e.kind);
  }
  put32(out, uint32_t(_data.size()));
  out.insert(out.end(), _data.begin(), _data.end());
  return out;
}

bool ArchiveWriter::save(const std::string& path) const
{
  std::vector<uint8_t> b = bytes();
  return save_file_atomically(path, b.data(), b.size());
}

} // namespace pack
