#pragma once
// The content library's package writer plus what only tests need: records written byte by byte and a
// reference table size that lies, for the malformed packages the loader must refuse; and a small
// resource class.
#include <cstdint>
#include <string>
#include <vector>

#include "resources/rc_Resource.h"
#include "tools/pack/pack_PackageWriter.h"

namespace support {

class PackageWriter : public pack::PackageWriter {
public:
  // Raw bytes appended to the resource table (for truncated or oversized records).
  void add_raw(const std::string& class_name, const std::string& name, const std::vector<uint8_t>& record)
  {
    append_record(class_name, name, record);
  }
  void set_reference_table_size(uint32_t size) { _forced_ref_size = size; }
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
