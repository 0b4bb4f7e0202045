#pragma once
// Plain sequential reading of a disk file, for the few readers that run before the file systems exist.
#include <cstddef>
#include <cstdint>

namespace os {

// Opens a regular file for reading; -1 when it cannot be opened (or is a directory).
int file_open_read(const char* path);
// Reads up to size bytes; the count read, 0 at the end, -1 on error.
int64_t file_read(int file, void* buffer, size_t size);
void file_close(int file);

} // namespace os
