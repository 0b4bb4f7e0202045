#pragma once
// Writes ".tp2" packages: the header, the reference table, the resource names, the entries and the
// records (stored, LZF or LZ4), in the order they were added.
#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// What the header says about the build. Fixed values, never the clock, so that two builds of the same
// sources are byte-identical.
struct PackageStamp {
  uint8_t tool_major = 1;
  uint16_t tool_minor = 5;
  uint16_t year = 2026;
  uint8_t month = 12, day = 16, hour = 23, minute = 45;
};

class PackageWriter {
public:
  void reference(const std::string& package) { _refs.push_back(package); }
  // A record of the class with the payload; kind 0 stores it, 1 (LZF) or 4 (LZ4) compress it, falling
  // back to storing when the payload does not compress.
  void add(const std::string& class_name, const std::string& name, const std::string& payload, uint8_t version,
           uint8_t kind = 0, uint8_t flags = 0);
  void set_stamp(const PackageStamp& stamp) { _stamp = stamp; }

  size_t record_count() const { return _entry_class.size(); }
  std::vector<uint8_t> bytes() const;
  // Writes the package under a temporary name beside `path` and renames it into place, so a reader never
  // sees half a package and a failed write leaves the old file as it was.
  bool save(const std::string& path) const;

protected:
  // One whole record (size word included) appended to the resource table as given.
  void append_record(const std::string& class_name, const std::string& name, const std::vector<uint8_t>& record);

  std::vector<std::string> _refs;
  std::vector<std::string> _names;
  std::vector<uint32_t> _entry_class, _entry_name;
  std::vector<uint8_t> _table;
  uint32_t _forced_ref_size = 0xFFFFFFFFu;
  PackageStamp _stamp;
};

// Writes the bytes to `path` through a temporary file in the same folder and a rename.
bool save_file_atomically(const std::string& path, const void* bytes, size_t size);

} // namespace pack
