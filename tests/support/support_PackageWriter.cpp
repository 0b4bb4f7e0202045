#include "tests/support/support_PackageWriter.h"
#include "tests/support/support_Files.h"

#include <cstdio>

#include "Core/core_Hash.h"
#include "Core/io_Compress.h"
#include "Core/mem_Allocator.h"

namespace support {

namespace {
void put32(std::vector<uint8_t>& out, uint32_t v)
{
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_padded(std::vector<uint8_t>& out, const std::string& s)
{
  out.insert(out.end(), s.begin(), s.end());
  size_t padded = (s.size() + 4) & ~size_t(3);
  out.resize(out.size() + (padded - s.size()), 0);
}
} // namespace

int TestText::live = 0;

bool TestText::load(io::InStream& s)
{
  ResourceHeader h;
  if (!read_resource_header(s, *this, "TestText", Version, &h)) return false;
  text.assign(h.unpacked_size, '\0');
  if (s.read(h.unpacked_size, text.data()) != h.unpacked_size) text.clear();
  _mem_primary = uint32_t(text.size());
  ++loads;
  return true;
}

void PackageWriter::add(const std::string& class_name, const std::string& name, const std::string& payload,
                        uint8_t version, uint8_t kind, uint8_t flags)
{
  std::vector<uint8_t> stored(payload.begin(), payload.end());
  uint8_t used_kind = 0;
  if (kind) {
    void* packed = nullptr;
    uint32_t n = 0;
    if (io::compress(kind, payload.data(), uint32_t(payload.size()), &mem::tmp_mem(), &packed, &n)) {
      const uint8_t* p = static_cast<const uint8_t*>(packed);
      stored.assign(p, p + n);
      mem::tmp_mem().free(packed);
      used_kind = kind;
    }
  }
  std::vector<uint8_t> rec;
  put32(rec, uint32_t(16 + stored.size()));
  put32(rec, calc_hash(class_name.c_str()));
  put32(rec, 0);
  rec.push_back(version);
  rec.push_back(used_kind);
  rec.push_back(flags);
  rec.push_back(0);
  put32(rec, uint32_t(payload.size()));
  rec.insert(rec.end(), stored.begin(), stored.end());
  add_raw(class_name, name, rec);
}

void PackageWriter::add_raw(const std::string& class_name, const std::string& name, const std::vector<uint8_t>& record)
{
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
  std::vector<uint8_t> out = {'T', 'P', '2', '5'};
  out.push_back(0x05);  // tool 1.005
  out.push_back(0x10);
  out.push_back(uint8_t(2026 & 0xFF));
  out.push_back(uint8_t(2026 >> 8));
  out.push_back(12);
  out.push_back(16);
  out.push_back(23);
  out.push_back(45);
  std::vector<uint8_t> refs;
  for (const std::string& r : _refs) put_padded(refs, r);
  put32(out, _forced_ref_size != 0xFFFFFFFFu ? _forced_ref_size : uint32_t(refs.size()));
  out.insert(out.end(), refs.begin(), refs.end());
  std::vector<uint8_t> names;
  for (const std::string& n : _names) put_padded(names, n);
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

bool PackageWriter::save(const std::string& path) const { return write_bytes(path, bytes()); }

} // namespace support
