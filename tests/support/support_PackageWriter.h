#pragma once
// Builds ".tp2" packages byte by byte: references, resource names, entries and records (stored, LZF or
// LZ4 payloads), including the malformed ones the loader must refuse; plus a small resource class.
#include <cstdint>
#include <string>
#include <vector>

#include "resources/rc_Resource.h"

namespace support {

class PackageWriter {
public:
  void reference(const std::string& package) { _refs.push_back(package); }
  // A record of the class with the payload; kind 0 stores it, 1 or 4 compress it.
  void add(const std::string& class_name, const std::string& name, const std::string& payload, uint8_t version,
           uint8_t kind = 0, uint8_t flags = 0);
  // Raw bytes appended to the resource table (for truncated or oversized records).
  void add_raw(const std::string& class_name, const std::string& name, const std::vector<uint8_t>& record);
  void set_reference_table_size(uint32_t size) { _forced_ref_size = size; }

  std::vector<uint8_t> bytes() const;
  bool save(const std::string& path) const;

private:
  std::vector<std::string> _refs;
  std::vector<std::string> _names;
  std::vector<uint32_t> _entry_class, _entry_name;
  std::vector<uint8_t> _table;
  uint32_t _forced_ref_size = 0xFFFFFFFFu;
};

// A resource whose payload is a text: the test class "TestText", record version 3.
class TestText : public Resource {
public:
  static constexpr uint8_t Version = 3;
  static int live;

  explicit TestText(const char* name) : Resource(name) { ++live; }
  ~TestText() override { --live; }
  bool load(io::InStream& s) override;
  bool unload() override
  {
    text.clear();
    return true;
  }
  bool broadcast_a() override { return true; }
  bool broadcast_b() override { return true; }

  std::string text;
  uint32_t loads = 0;
};

} // namespace support
