#pragma once
// The last-write time of a file, for readers that watch a file for changes.
#include <cstdint>

namespace os {

// Microseconds since 1970-01-01 UTC; false when the file does not exist or cannot be examined.
bool file_write_time(const char* path, int64_t* time_us);

} // namespace os
