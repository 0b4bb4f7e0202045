/*
 * Builds a package in memory and writes it to disk. Adding a record compresses its payload if
 * asked, puts a 20-byte header before it and appends it to the resource table, while the entry
 * lists and the name list grow alongside. Only when the bytes are requested are the header,
 * references, names, entries and table laid out in sequence, so records may be added until then.
 * Saving hands those bytes to a helper that replaces the target file by a rename.
 */
#include "tools/pack/pack_PackageWriter.h"

#include <unistd.h>

#include <cstdio>

#include "Core/core_Hash.h"
#include "Core/io_Compress.h"
#include "Core/mem_Allocator.h"

namespace pack {

namespace package_writer_detail {
// Least significant byte first, whatever the host's byte order.
void put32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_padded_name(std::vector<uint8_t>& out, const std::string& s)
{
  out.insert(out.end(), s.begin(), s.end());
  // Rounds up to a multiple of 4 with at least one zero byte, so the name is always terminated:
  // "abc" takes 4 bytes, "abcd" takes 8 and an empty name takes 4.
  size_t padded = (s.size() + 4) & ~size_t(3);
  out.resize(out.size() + (padded - s.size()), 0);
}
} // namespace package_writer_detail

void PackageWriter::add(const std::string& class_name, const std::string& name, const std::string& payload,
                        uint8_t version, uint8_t kind, uint8_t flags)
{
  using package_writer_detail::put32;
  std::vector<uint8_t> stored(payload.begin(), payload.end());
  // Stays 0 unless compression succeeds, so the record's kind byte tells how the bytes were really
  // stored, not what the caller asked for.
  uint8_t used_kind = 0;
  if (kind) {
    void* packed = nullptr;
    uint32_t n = 0;
    if (io::compress(kind, payload.data(), uint32_t(payload.size()), &mem::tmp_mem(), &packed, &n)) {
      const uint8_t* p = static_cast<const uint8_t*>(packed);
      stored.assign(p, p + n);
      // The compressed block comes from the temporary allocator and belongs to this function; its
      // bytes are already copied into the record.
      mem::tmp_mem().free(packed);
      used_kind = kind;
    }
  }
  std::vector<uint8_t> rec;
  // The size word does not count itself: 16 covers the class hash, the zero word, the four single
  // bytes and the payload size. A stored payload of 10 bytes gives 26 here and 30 bytes in the
  // table.
  put32(rec, uint32_t(16 + stored.size()));
  put32(rec, calc_hash(class_name.c_str()));
  put32(rec, 0);
  rec.push_back(version);
  rec.push_back(used_kind);
  rec.push_back(flags);
  rec.push_back(0);
  // The size before compression, which differs from the stored size when the payload was packed.
  put32(rec, uint32_t(payload.size()));
  rec.insert(rec.end(), stored.begin(), stored.end());
  append_record(class_name, name, rec);
}

void PackageWriter::append_record(const std::string& class_name, const std::string& name,
                                  const std::vector<uint8_t>& record)
{
  // Starts one past the last name, meaning not found. Records sharing a name share one string:
  // adding "a", "b", "a" gives the entry indices 0, 1, 0 and two names. Every call still adds an
  // entry, so entries and records stay paired by position.
  uint32_t index = uint32_t(_names.size());
  for (size_t i = 0; i < _names.size(); ++i)
    if (_names[i] == name) index = uint32_t(i);
  if (index == _names.size()) _names.push_back(name);
  _entry_class.push_back(calc_hash(class_name.c_str()));
  _entry_name.push_back(index);
  _table.insert(_table.end(), record.begin(), record.end());
}

std::vector<uint8_t> PackageWriter::bytes() const
{
  using package_writer_detail::put32;
  using package_writer_detail::put_padded_name;
  std::vector<uint8_t> out = {'T', 'P', '2', '5'};
  // Major version in the top 4 bits, minor in the low 12: 1 and 5 give 0x1005.
  uint16_t tool = uint16_t((_stamp.tool_major & 0xF) << 12 | (_stamp.tool_minor & 0xFFF));
  out.push_back(uint8_t(tool));
  out.push_back(uint8_t(tool >> 8));
  out.push_back(uint8_t(_stamp.year));
  out.push_back(uint8_t(_stamp.year >> 8));
  out.push_back(_stamp.month);
  out.push_back(_stamp.day);
  out.push_back(_stamp.hour);
  out.push_back(_stamp.minute);
  std::vector<uint8_t> refs;
  for (const std::string& r : _refs) put_padded_name(refs, r);
  // The all-ones value means no override. A forced size changes only this word; the reference
  // bytes that follow are written as they are.
  put32(out, _forced_ref_size != 0xFFFFFFFFu ? _forced_ref_size : uint32_t(refs.size()));
  out.insert(out.end(), refs.begin(), refs.end());
  std::vector<uint8_t> names;
  for (const std::string& n : _names) put_padded_name(names, n);
  put32(out, uint32_t(names.size()));
  put32(out, uint32_t(_names.size()));
  out.insert(out.end(), names.begin(), names.end());
  put32(out, uint32_t(_entry_class.size()));
  for (size_t i = 0; i < _entry_class.size(); ++i) {
    put32(out, _entry_class[i]);
    put32(out, 0);
    put32(out, _entry_name[i]);
    put32(out, 0);
  }
  put32(out, uint32_t(_table.size()));
  out.insert(out.end(), _table.begin(), _table.end());
  return out;
}

bool PackageWriter::save(const std::string& path) const
{
  std::vector<uint8_t> b = bytes();
  return save_file_atomically(path, b.data(), b.size());
}

bool save_file_atomically(const std::string& path, const void* bytes, size_t size)
{
  // The process id keeps two builds writing the same output from sharing a temporary file.
  std::string tmp = path + ".tmp" + std::to_string(long(getpid()));
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes, 1, size, f) == size;
  // The close comes first in the condition so that it runs even after a short write. It can fail
  // itself, when buffered data does not reach the disk, and that counts as a failed write.
  ok = std::fclose(f) == 0 && ok;
  if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
  std::remove(tmp.c_str());
  return false;
}

} // namespace pack
