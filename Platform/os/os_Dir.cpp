/*
 * Wraps the system's folder and file calls, mostly reporting failure as false with the cause in
 * errno. Tree removal works on open folder descriptors, going down with openat and unlinkat, so it
 * needs no path building and no change of working folder. Moving a file falls back to copy_file
 * only when a rename cannot cross file systems. A view filled by map_file owns its mapping until
 * unmap_file gets it back.
 */
#include "Platform/os/os_Dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace os {

PathKind path_kind(const char* path)
{
  struct stat st;
  if (!path || stat(path, &st) != 0) return PathKind::None;
  if (S_ISDIR(st.st_mode)) return PathKind::Dir;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  return PathKind::Other;
}

namespace {

// Uses the type readdir supplies and asks fstatat only when it is unknown, or when it is a link to
// be followed.
bool entry_is_dir(int dir_fd, const dirent* e, bool follow)
{
  if (e->d_type == DT_DIR) return true;
  if (e->d_type != DT_UNKNOWN && (e->d_type != DT_LNK || !follow)) return false;
  struct stat st;
  if (fstatat(dir_fd, e->d_name, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
  return S_ISDIR(st.st_mode);
}

bool is_dot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// Empties the folder open as fd; never follows links: unlinkat removes a link itself.
bool clear_dir(int fd)
{
  // On success the stream owns fd and closedir closes it; on failure it is closed here. Either way
  // the caller must not close it again.
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return false;
  }
  bool ok = true;
  while (dirent* e = readdir(d)) {
    if (is_dot(e->d_name)) continue;
    if (entry_is_dir(dirfd(d), e, false)) {
      // O_NOFOLLOW makes the open fail if the entry has become a link since it was examined.
      int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The order matters: AT_REMOVEDIR succeeds only on a folder that is already empty.
      if (sub < 0 || !clear_dir(sub) || unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR) != 0) ok = false;
    } else if (unlinkat(dirfd(d), e->d_name, 0) != 0) {
      ok = false;
    }
    if (!ok) break;
  }
  closedir(d);
  return ok;
}

} // namespace

bool list_dir(const char* dir, DirEntryFn fn, void* ctx)
{
  DIR* d = opendir(dir && *dir ? dir : ".");
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    if (is_dot(e->d_name)) continue;
    // Stopping early at the callback's request still counts as success.
    if (!fn(ctx, e->d_name, entry_is_dir(dirfd(d), e, true))) break;
  }
  closedir(d);
  return true;
}

bool make_dir(const char* path)
{
  if (mkdir(path, 0777) == 0) return true;
  // EEXIST is also reported when a plain file has the name, so the kind is checked.
  return errno == EEXIST && path_kind(path) == PathKind::Dir;
}

bool remove_tree(const char* path)
{
  struct stat st;
  if (lstat(path, &st) != 0) return false;
  // A link given as the folder itself is removed as a link: its target is outside the tree.
  if (!S_ISDIR(st.st_mode)) return unlink(path) == 0;
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 || !clear_dir(fd)) return false;
  return rmdir(path) == 0;
}

bool remove_file(const char* path) { return unlink(path) == 0; }

bool copy_file(const char* src, const char* dst)
{
  int in = open(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return false;
  }
  struct stat dst_st;
  if (stat(dst, &dst_st) == 0 && !(dst_st.st_mode & S_IWUSR)) chmod(dst, dst_st.st_mode | S_IWUSR);
  int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A count of 0 is the end of the file; a negative one is a read error.
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      // A write may be short: if 40000 of 65536 bytes are taken, the next round writes the other
      // 25536 from that offset.
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  close(in);
  // Some file systems report a failed write only at close, so its result counts too.
  if (close(out) != 0) ok = false;
  return ok;
}

bool move_file(const char* src, const char* dst)
{
  if (rename(src, dst) == 0) return true;
  if (errno != EXDEV) return false;
  return copy_file(src, dst) && unlink(src) == 0;
}

size_t current_dir(char* buffer, size_t size)
{
  char local[4096];
  if (!getcwd(local, sizeof local)) return 0;
  size_t n = strlen(local);
  // Strictly less leaves room for the terminator: a path of 10 characters needs a buffer of 11.
  if (buffer && n < size) memcpy(buffer, local, n + 1);
  return n;
}

bool set_current_dir(const char* path) { return chdir(path) == 0; }

bool file_times(const char* path, int64_t times_us[3])
{
  struct stat st;
  if (stat(path, &st) != 0) return false;
  auto us = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000; };
  times_us[0] = us(st.st_ctim);
  times_us[1] = us(st.st_atim);
  times_us[2] = us(st.st_mtim);
  return true;
}

bool map_file(const char* path, FileView* view, MapStep* failed)
{
  *view = FileView{};
  MapStep step = MapStep::Open;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    step = MapStep::Size;
    if (fstat(fd, &st) != 0) {
      // keep the step
    } else if (S_ISDIR(st.st_mode)) {
      // Opening a folder read-only succeeds, so it is turned into an open failure here.
      errno = EISDIR;
      step = MapStep::Open;
    } else if (st.st_size == 0) {
      // mmap rejects a length of 0, so an empty file succeeds with the empty view.
      step = MapStep::None;
    } else {
      step = MapStep::Map;
      void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        view->data = static_cast<const uint8_t*>(p);
        view->size = size_t(st.st_size);
        step = MapStep::None;
      }
    }
    // close may overwrite errno, which has to describe the failed step. The mapping outlives the
    // descriptor.
    int keep = errno;
    close(fd);
    errno = keep;
  }
  if (failed) *failed = step;
  return step == MapStep::None;
}

bool unmap_file(FileView* view)
{
  bool ok = true;
  // An empty view has nothing to unmap, and clearing the view makes a second call harmless.
  if (view->data) ok = munmap(const_cast<uint8_t*>(view->data), view->size) == 0;
  *view = FileView{};
  return ok;
}

} // namespace os
