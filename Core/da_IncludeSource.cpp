/*
 * Supplies the files that a configuration and its includes are read from: out of memory, a disk
 * folder or an engine file system. The three sources send each path through confine_path() first,
 * so a path is reduced to one plain form and a climb above the root fails before anything is
 * opened. The memory source compares that form with its stored paths, the folder source puts its
 * root in front of it, and the file system source passes it on as it is.
 */
#include "Core/da_IncludeSource.h"

#include <cstring>

#include "Core/core_Path.h"
#include "Core/io_FileSystem.h"
#include "Core/io_Stream.h"
#include "Platform/os/os_FileRead.h"

namespace da {

namespace {

bool is_sep(char c) { return c == '/' || c == '\\'; }

// Appends the components of text to out (as a stack of components); false when ".." has nothing to pop.
bool push_components(const char* text, char* out, size_t size, size_t* used)
{
  const char* p = text;
  while (*p) {
    while (is_sep(*p)) ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && !is_sep(*p)) ++p;
    size_t n = size_t(p - start);
    if (n == 1 && start[0] == '.') continue;
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (*used == 0) return false;
      // Cuts the last component together with the '/' before it: "a/b" becomes "a", and "a"
      // becomes the empty text.
      size_t u = *used;
      while (u > 0 && out[u - 1] != '/') --u;
      *used = u > 0 ? u - 1 : 0;
      out[*used] = 0;
      continue;
    }
    size_t need = (*used ? 1 : 0) + n;
    if (*used + need + 1 > size) return false;
    if (*used) out[(*used)++] = '/';
    std::memcpy(out + *used, start, n);
    *used += n;
    out[*used] = 0;
  }
  return true;
}

} // namespace

bool confine_path(const char* dir, const char* name, char* out, size_t size)
{
  if (!out || size == 0) return false;
  out[0] = 0;
  if (!name || !*name) return false;
  if (is_sep(name[0]) || StringUtil::is_absolute_path(name)) return false;
  if (dir && (is_sep(dir[0]) || StringUtil::is_absolute_path(dir))) return false;
  size_t used = 0;
  if (dir && !push_components(dir, out, size, &used)) return false;
  // The name is pushed onto the folder's stack, so it may leave the folder but not the root:
  // "a/b/" with "../c" gives "a/c", while "a/" with "../../c" fails.
  if (!push_components(name, out, size, &used)) return false;
  // A path that cancels itself out, such as "a/..", names no file.
  return used > 0;
}

void folder_of(const char* path, char* out, size_t size)
{
  const char* slash = std::strrchr(path, '/');
  size_t n = slash ? size_t(slash - path) + 1 : 0;
  if (n == 0 || n + 1 > size) {
    std::strcpy(out, "./");
    return;
  }
  std::memcpy(out, path, n);
  out[n] = 0;
}

bool split_root(const char* name, char* root, size_t size, const char** file)
{
  const char* slash = std::strrchr(name, '/');
  size_t n = slash ? size_t(slash - name) : 0;
  // For "/x.cfg" the folder is the root directory itself, so its slash is kept.
  if (slash && n == 0) n = 1;
  if (n >= size) return false;
  std::memcpy(root, name, n);
  root[n] = 0;
  if (!n) std::strcpy(root, ".");
  *file = slash ? slash + 1 : name;
  return true;
}

bool MemoryIncludeSource::add(const char* path, const void* data, uint32_t size)
{
  char norm[1024];
  if (!confine_path(nullptr, path, norm, sizeof norm)) return false;
  // An empty file still asks for one byte, so null means only a failed allocation.
  auto* bytes = static_cast<uint8_t*>(_pool.alloc(size ? size : 1));
  const char* p = _pool.copy(norm);
  if (!bytes || !p) return false;
  if (size) std::memcpy(bytes, data, size);
  for (File& f : _files)
    if (std::strcmp(f.path, norm) == 0) {
      // The old bytes stay in the pool until it is released; the entry just points at the new
      // ones.
      f.data = bytes;
      f.size = size;
      return true;
    }
  File f{p, bytes, size};
  return _files.add(1, &f) != ArrayFailed;
}

bool MemoryIncludeSource::add(const char* path, const char* text)
{
  return add(path, text, text ? uint32_t(std::strlen(text)) : 0);
}

const MemoryIncludeSource::File* MemoryIncludeSource::find(const char* path) const
{
  char norm[1024];
  if (!confine_path(nullptr, path, norm, sizeof norm)) return nullptr;
  for (const File& f : _files)
    if (std::strcmp(f.path, norm) == 0) return &f;
  return nullptr;
}

bool MemoryIncludeSource::exists(const char* path)
{
  return find(path) != nullptr;
}

bool MemoryIncludeSource::read(const char* path, Array<uint8_t>* out)
{
  const File* f = find(path);
  if (!f || !out) return false;
  if (!out->resize(f->size)) return false;
  if (f->size) std::memcpy(out->begin(), f->data, f->size);
  return true;
}

FolderIncludeSource::FolderIncludeSource(const char* root)
{
  size_t n = root ? std::strlen(root) : 0;
  if (n >= sizeof _root) n = 0;
  if (n) std::memcpy(_root, root, n);
  while (n > 1 && is_sep(_root[n - 1])) --n;
  if (n == 0) _root[n++] = '.';
  _root[n] = 0;
}

bool FolderIncludeSource::full_path(const char* path, char* out, size_t size) const
{
  char norm[1024];
  if (!confine_path(nullptr, path, norm, sizeof norm)) return false;
  size_t a = std::strlen(_root), b = std::strlen(norm);
  // The root "/" already ends in the separator, so "a" becomes "/a" and not "//a".
  bool slash = !(a == 1 && _root[0] == '/');
  if (a + slash + b + 1 > size) return false;
  std::memcpy(out, _root, a);
  if (slash) out[a++] = '/';
  std::memcpy(out + a, norm, b + 1);
  return true;
}

bool FolderIncludeSource::exists(const char* path)
{
  char full[2048];
  if (!full_path(path, full, sizeof full)) return false;
  // A file exists here when it can be opened for reading.
  int f = os::file_open_read(full);
  if (f < 0) return false;
  os::file_close(f);
  return true;
}

bool FolderIncludeSource::read(const char* path, Array<uint8_t>* out)
{
  char full[2048];
  if (!out || !full_path(path, full, sizeof full)) return false;
  int f = os::file_open_read(full);
  if (f < 0) return false;
  out->clear();
  bool ok = true;
  // The size is not asked for beforehand: the array grows by 64 KiB, is cut to what arrived, and a
  // read of 0 bytes ends the loop. A short read is therefore not taken for the end of the file.
  for (;;) {
    uint32_t at = out->count();
    if (!out->resize(at + 65536)) {
      ok = false;
      break;
    }
    int64_t got = os::file_read(f, out->begin() + at, 65536);
    if (got < 0) {
      ok = false;
      break;
    }
    out->resize(at + uint32_t(got));
    if (got == 0) break;
  }
  os::file_close(f);
  return ok;
}

bool FileSystemIncludeSource::exists(const char* path)
{
  char norm[1024];
  return _fs && confine_path(nullptr, path, norm, sizeof norm) && _fs->exists(norm);
}

bool FileSystemIncludeSource::read(const char* path, Array<uint8_t>* out)
{
  char norm[1024];
  if (!_fs || !out || !confine_path(nullptr, path, norm, sizeof norm)) return false;
  io::InStream* in = _fs->open_read(norm);
  if (!in) return false;
  // Counts from the current position, and the comparison keeps the unsigned subtraction from
  // wrapping.
  const uint32_t size = in->size() > in->tell() ? in->size() - in->tell() : 0;
  bool ok = out->resize(size);
  if (ok && size) ok = in->read(size, out->begin()) == size;
  _fs->close(in);
  return ok;
}

} // namespace da
