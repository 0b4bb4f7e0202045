/*
 * Small file helpers over stdio, streams and utimensat that report failure through their return
 * values, not as test failures.
 */
#include "tests/support/support_Files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace support {

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so the file is closed even after a short write; it also flushes, so its
  // own failure counts.
  return std::fclose(f) == 0 && ok;
}

std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool set_mtime(const std::string& path, time_t seconds)
{
  struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

} // namespace support
