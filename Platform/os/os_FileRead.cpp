/*
 * Reads regular files through bare descriptors, retrying reads that a signal interrupted.
 */
#include "Platform/os/os_FileRead.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os {

int file_open_read(const char* path)
{
  if (!path || !*path) return -1;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  // A read-only open also succeeds on a folder, so the type is checked on the open descriptor.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int64_t file_read(int file, void* buffer, size_t size)
{
  for (;;) {
    ssize_t n = ::read(file, buffer, size);
    if (n >= 0) return n;
    if (errno != EINTR) return -1;
  }
}

void file_close(int file)
{
  if (file >= 0) ::close(file);
}

} // namespace os
