/*
 * Writes a whole buffer to a file through C streams, counting a failed close as failure.
 */
#include "Platform/os/os_File.h"

#include <cstdio>

namespace os {

bool write_file(const char* path, const void* data, size_t size)
{
  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that it runs even after a short write.
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

} // namespace os
