/*
 * Maps an include path to a file below one root folder and reads it into memory. Both exists and
 * load go through resolve, which has normalize reduce the path to plain components, then joins it
 * to the root and probes the disk. The probe closes its handle, so load opens the file a second
 * time and has to check that open too, as the file may vanish in between.
 */
#include "shader-language/sl_IncludeResolver.h"

#include "Core/mem_Allocator.h"
#include "Platform/os/os_FileRead.h"

#include <cstdio>
#include <cstring>

namespace sl {

namespace {

bool is_readable_file(const char* path)
{
  int file = os::file_open_read(path);
  if (file < 0) return false;
  os::file_close(file);
  return true;
}

// Include files are small; a bigger one is refused rather than read without bound.
constexpr size_t kMaxIncludeBytes = size_t(16) * 1024 * 1024;

} // namespace

FolderIncludeResolver::FolderIncludeResolver(const char* root)
{
  snprintf(_root, sizeof(_root), "%s", root ? root : "");
  for (char* p = _root; *p; ++p)
    if (*p == '\\') *p = '/';
  // Trailing slashes go because resolve adds its own; a lone "/" stays, since an empty root means
  // that paths are used as they are.
  size_t n = strlen(_root);
  while (n > 1 && _root[n - 1] == '/') _root[--n] = 0;
}

bool FolderIncludeResolver::normalize(const char* path, char* out, size_t out_size)
{
  if (!path || !*path || !out || out_size == 0) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  if (((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) && path[1] == ':') return false;
  // Holds the output length before each kept component, so ".." can cut back to it. For
  // "a/b/../c.h", used goes 1, 3, back to 1, then 5, giving "a/c.h".
  size_t starts[128];
  int depth = 0;
  size_t used = 0;
  const char* p = path;
  while (*p) {
    const char* q = p;
    while (*q && *q != '/' && *q != '\\') ++q;
    size_t n = size_t(q - p);
    if (n == 0 || (n == 1 && p[0] == '.')) {
    } else if (n == 2 && p[0] == '.' && p[1] == '.') {
      if (depth == 0) return false;
      used = starts[--depth];
    } else {
      if (depth == 128) return false;
      size_t at = used ? used + 1 : 0;
      if (at + n + 1 > out_size) return false;
      if (used) out[used] = '/';
      starts[depth++] = used;
      memcpy(out + at, p, n);
      used = at + n;
    }
    p = *q ? q + 1 : q;
  }
  if (depth == 0) return false;
  out[used] = 0;
  return true;
}

bool FolderIncludeResolver::resolve(const char* path, char* out, size_t out_size)
{
  char relative[512];
  if (!normalize(path, relative, sizeof(relative))) return false;
  int n = _root[0] ? snprintf(out, out_size, "%s/%s", _root, relative) : snprintf(out, out_size, "%s", relative);
  if (n < 0 || size_t(n) >= out_size) return false;
  if (is_readable_file(out)) return true;
  // The fallback drops the folders: "lib/a.h", if not found, is tried as "a.h" directly under the
  // root. A path without a slash has nothing left to try.
  const char* last = strrchr(relative, '/');
  if (!last) return false;
  n = _root[0] ? snprintf(out, out_size, "%s/%s", _root, last + 1) : snprintf(out, out_size, "%s", last + 1);
  return n >= 0 && size_t(n) < out_size && is_readable_file(out);
}

bool FolderIncludeResolver::exists(const char* path)
{
  char full[768];
  return resolve(path, full, sizeof(full));
}

bool FolderIncludeResolver::load(const char* path, char** out_data, size_t* out_size)
{
  *out_data = nullptr;
  *out_size = 0;
  char full[768];
  if (!resolve(path, full, sizeof(full))) return false;
  int file = os::file_open_read(full);
  if (file < 0) return false;
  size_t capacity = 4096, got = 0;
  auto* data = static_cast<char*>(mem::tmp_mem().alloc(capacity + 1));
  for (;;) {
    if (!data) break;
    // A full buffer doubles, from 4096 bytes to 16 MiB in 12 steps. This check comes before the
    // read that would find the end, so a file has to be smaller than the limit to load.
    if (got == capacity) {
      if (capacity >= kMaxIncludeBytes) {
        mem::tmp_mem().free(data);
        data = nullptr;
        break;
      }
      capacity *= 2;
      // Kept apart from data so that the old block can still be freed when growing fails.
      auto* grown = static_cast<char*>(mem::tmp_mem().realloc(data, capacity + 1));
      if (!grown) {
        mem::tmp_mem().free(data);
        data = nullptr;
        break;
      }
      data = grown;
    }
    int64_t n = os::file_read(file, data + got, capacity - got);
    if (n < 0) {
      mem::tmp_mem().free(data);
      data = nullptr;
      break;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  os::file_close(file);
  if (!data) return false;
  data[got] = 0;
  *out_data = data;
  *out_size = got;
  return true;
}

} // namespace sl
