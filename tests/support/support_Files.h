#pragma once
// Writing fixture files; kept apart from the gtest fixtures so tools and benchmarks can use it too.
#include <cstdint>
#include <string>
#include <vector>

namespace support {

// Writes the bytes to the file (created or truncated); false unless all were written and closed.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace support
