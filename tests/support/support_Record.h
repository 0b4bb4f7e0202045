#pragma once
// One stored resource record as a package holds it: the 20-byte header (class, version, sizes) and the
// payload, for tests that hand a record straight to a loader.
#include <cstdint>
#include <string>
#include <vector>

#include "Core/core_Hash.h"
#include "resources/rc_Resource.h"

namespace support {

// class_name may be null: loaders that are handed a record directly do not all look at the class.
inline std::string record_bytes(const char* class_name, uint8_t version, const std::string& payload)
{
  ResourceHeader h;
  h.record_size = uint32_t(16 + payload.size());
  h.class_id = class_name ? calc_hash(class_name) : 0;
  h.version = version;
  h.unpacked_size = uint32_t(payload.size());
  uint8_t head[ResourceHeader::Size];
  h.write(head);
  return std::string(reinterpret_cast<const char*>(head), sizeof head) + payload;
}

inline std::vector<uint8_t> record_vector(const char* class_name, uint8_t version, const std::string& payload)
{
  const std::string bytes = record_bytes(class_name, version, payload);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

} // namespace support
