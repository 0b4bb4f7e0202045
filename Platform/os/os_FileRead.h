#pragma once
// Whole-file reads from the disk, for callers that come before the engine's file systems.
#include <cstddef>
#include <cstdint>

namespace os {

// The size of a regular file, or -1 when the path names none.
int64_t regular_file_size(const char* path);

// Reads at most `capacity` bytes from the start of a regular file; false when it cannot be read.
bool read_file(const char* path, char* buffer, size_t capacity, size_t* out_read);

} // namespace os
