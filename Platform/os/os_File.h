#pragma once
// Whole-file writes for callers that do not go through a file system.
#include <cstddef>

namespace os {

// Writes the bytes to the file (created or truncated); false unless every byte was written and the
// file closed cleanly.
bool write_file(const char* path, const void* data, size_t size);

} // namespace os
