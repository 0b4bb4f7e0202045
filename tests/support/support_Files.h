#pragma once
// Writing fixture files and reading results back; kept apart from the gtest fixtures so tools and benchmarks can use it too.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace support {

// Writes the bytes to the file (created or truncated); false unless all were written and closed.
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
// The whole file as it is on disk; empty when it cannot be read.
std::string read_file(const std::string& path);
// Sets the file's access and modification times to that second; false when it cannot.
bool set_mtime(const std::string& path, time_t seconds);

} // namespace support
