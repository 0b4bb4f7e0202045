/*
 * Runs file and folder operations straight on the disk through the os:: calls and remembers the
 * streams it opened. Wildcard operations go through list(), which gathers the matches first;
 * delete_files and transfer then work through that finished collection and stop at the first
 * failure. Streams from open_read and open_write are entered in _open by track and must be handed
 * back to close, which deletes them; _lock guards that list.
 */
#include "Core/io_FileSystemHDD.h"

#include <cstring>

#include "Core/core_Path.h"
#include "Core/core_Utf.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_DiskFile.h"
#include "Core/mt_ScopedLock.h"
#include "Platform/os/os_Dir.h"
#include "Platform/os/os_SystemInfo.h"

namespace {

const char* const FileSystemHDDChannel = "FileSystemHDD";

bool is_sep(char c) { return c == '/' || c == '\\'; }

// '/' for either separator, repeats collapsed.
void append_normalized(io::PathString* out, const char* text)
{
  for (const char* p = text; *p; ++p) {
    char c = is_sep(*p) ? '/' : *p;
    // The check looks at the last character already in out, so repeats collapse across calls too:
    // "/" followed by "/" and "name" gives "/name".
    if (c == '/' && out->count() && (*out)[out->count() - 1] == '/') continue;
    out->add(1, &c);
  }
}

// The terminator counts as an element of the string, so this comes last: text appended afterwards
// would sit behind the zero.
void terminate(io::PathString* s)
{
  char zero = 0;
  s->add(1, &zero);
}

// "*.*" keeps its old meaning of "every file", also the ones without a dot.
bool matches(const char* pattern, const char* name)
{
  if (std::strcmp(pattern, "*.*") == 0) return true;
  return StringUtil::wildcard_match(pattern, name);
}

// An absolute path that climbs above "/" names nothing real; refuse it rather than guess.
bool refused(const char* path) { return StringUtil::is_absolute_path(path) && io::path_leaves_root(path); }

} // namespace

FileSystemHDD::FileSystemHDD() : _open(&mem::tmp_mem()) {}

FileSystemHDD::~FileSystemHDD() = default;

bool FileSystemHDD::exists(const char* path)
{
  TASSERT_MSG(path, "url");
  if (!path || refused(path)) return false;
  // Only '*' turns the call into a search, and folders are searched only when no file matches.
  if (std::strchr(path, '*')) {
    io::PathList found(&mem::tmp_mem());
    return list(path, ListKind::Files, &found) || list(path, ListKind::Dirs, &found);
  }
  return os::path_kind(path) != os::PathKind::None;
}

// Splits at the last separator: "a/b*.txt" searches folder "a" for "b*.txt". Only the last part is
// a pattern; the folder part is passed on as written.
bool FileSystemHDD::list(const char* wildcard, ListKind kind, io::PathList* out)
{
  if (!wildcard || refused(wildcard)) return false;
  const char* last = nullptr;
  for (const char* p = wildcard; *p; ++p)
    if (is_sep(*p)) last = p;
  io::PathString folder(&mem::tmp_mem());
  if (last) {
    folder.add(uint32_t(last - wildcard), wildcard);
    // "/x*" has nothing before its separator, which must mean the root and not an empty folder
    // name.
    if (!folder.count()) folder.add(1, "/");
  } else {
    folder.add(1, ".");
  }
  terminate(&folder);
  const char* pattern = last ? last + 1 : wildcard;

  struct Ctx {
    const char* pattern;
    ListKind kind;
    const char* folder;
    io::PathList* out;
  } ctx{pattern, kind, folder.begin(), out};
  // out may already hold entries, so success is judged by growth and not by a count above zero.
  uint32_t before = out->count();
  bool read = os::list_dir(folder.begin(), [](void* c, const char* name, bool is_dir) {
    Ctx& x = *static_cast<Ctx*>(c);
    if (is_dir != (x.kind == ListKind::Dirs) || !matches(x.pattern, name)) return true;
    io::PathString entry(&mem::str_mem());
    append_normalized(&entry, x.folder);
    append_normalized(&entry, "/");
    append_normalized(&entry, name);
    terminate(&entry);
    x.out->add(1, &entry);
    return true;
  }, &ctx);
  return read && out->count() > before;
}

bool FileSystemHDD::list_files_w(const char* wildcard, io::WidePathList* list_out)
{
  TASSERT_MSG(list_out, "list");
  if (!list_out) return false;
  // Cleared before the search, so a failed call leaves this list empty, whereas list_files and
  // list_dirs then leave the caller's list as it was.
  list_out->clear();
  io::PathList found(&mem::tmp_mem());
  if (!list(wildcard, ListKind::Files, &found)) return false;
  for (const io::PathString& s : found) {
    io::WidePath w;
    w.assign_utf8(s.begin());
    list_out->add(1, &w);
  }
  return true;
}

bool FileSystemHDD::list_files(const char* wildcard, io::PathList* list_out)
{
  TASSERT_MSG(list_out, "list");
  io::PathList found(&mem::tmp_mem());
  if (!list_out || !list(wildcard, ListKind::Files, &found)) return false;
  list_out->clear();
  list_out->add(found.count(), found.begin());
  return true;
}

bool FileSystemHDD::list_dirs(const char* wildcard, io::PathList* list_out)
{
  TASSERT_MSG(list_out, "list");
  io::PathList found(&mem::tmp_mem());
  if (!list_out || !list(wildcard, ListKind::Dirs, &found)) return false;
  list_out->clear();
  list_out->add(found.count(), found.begin());
  return true;
}

bool FileSystemHDD::dir_exists(const char* dir_path)
{
  TASSERT_MSG(dir_path, "dir_path");
  // Like the open it stands for, a plain file answers true as well.
  return dir_path && !refused(dir_path) && os::path_kind(dir_path) != os::PathKind::None;
}

bool FileSystemHDD::create_dir(const char* dir_path)
{
  TASSERT_MSG(dir_path, "dir_path");
  if (!dir_path || refused(dir_path)) return false;
  io::PathString path(&mem::tmp_mem());
  if (!StringUtil::is_absolute_path(dir_path)) {
    get_current_dir(&path);
    // get_current_dir counts the terminator, which has to go before more text is appended.
    if (path.count()) path.resize(path.count() - 1);
    append_normalized(&path, "/");
  }
  append_normalized(&path, dir_path);
  terminate(&path);
  // Every prefix that ends before a separator is a folder to create, parents first.
  char* text = path.begin();
  // Starting behind the first character keeps a leading '/' from yielding an empty name. "/a/b"
  // makes "/a", then "/a/b", with the separator put back after each step. The walk relies on
  // make_dir answering true for a folder that is already there.
  for (char* p = text + 1;; ++p) {
    if (*p == '/' || *p == 0) {
      char keep = *p;
      *p = 0;
      bool ok = os::make_dir(text);
      *p = keep;
      if (!ok) return false;
      // A trailing separator ends the walk as well: for "/a/" the folder was already made at the
      // second '/'.
      if (!keep || !p[1]) break;
    }
  }
  return true;
}

bool FileSystemHDD::remove_dir(const char* dir_path)
{
  TASSERT_MSG(dir_path, "dir_path");
  // A plain file answers false here, although dir_exists accepts one, so remove_tree is given only
  // folders.
  if (!dir_path || refused(dir_path) || os::path_kind(dir_path) != os::PathKind::Dir) return false;
  return os::remove_tree(dir_path);
}

bool FileSystemHDD::delete_files(const char* url_wildcard)
{
  TASSERT_MSG(url_wildcard, "url_wildcard");
  io::PathList found(&mem::tmp_mem());
  if (!url_wildcard) return false;
  // list answers false when nothing matches, and having nothing to delete counts as success.
  if (!list(url_wildcard, ListKind::Files, &found)) return true;
  for (const io::PathString& f : found)
    if (!os::remove_file(f.begin())) return false;
  return true;
}

bool FileSystemHDD::copy_file(const char* src_file, const char* dst_file)
{
  TASSERT_MSG(src_file, "src_file");
  TASSERT_MSG(dst_file, "dst_file");
  if (!src_file || !dst_file || refused(src_file) || refused(dst_file)) return false;
  if (os::path_kind(src_file) != os::PathKind::File) return false;
  return os::copy_file(src_file, dst_file);
}

bool FileSystemHDD::move_file(const char* src_file, const char* dst_file)
{
  TASSERT_MSG(src_file, "src_file");
  TASSERT_MSG(dst_file, "dst_file");
  if (!src_file || !dst_file || refused(src_file) || refused(dst_file)) return false;
  // Any existing source passes, folders included, while copy_file insists on a plain file.
  if (os::path_kind(src_file) == os::PathKind::None) return false;
  return os::move_file(src_file, dst_file);
}

// The destination must already be a folder, since nothing here creates it, and no match is a
// failure, unlike in delete_files. There is no rollback: if the third of five files fails, the
// first two stay copied or moved and the last two are not tried.
bool FileSystemHDD::transfer(const char* src_wildcard, const char* dst_dir, bool move)
{
  TASSERT_MSG(src_wildcard, "src_wildcard");
  TASSERT_MSG(dst_dir, "dst_dir");
  if (!src_wildcard || !dst_dir || os::path_kind(dst_dir) != os::PathKind::Dir) return false;
  io::PathList found(&mem::tmp_mem());
  if (!list(src_wildcard, ListKind::Files, &found)) return false;
  for (const io::PathString& f : found) {
    Array<char> name(&mem::tmp_mem());
    StringUtil::split_path(f.begin(), nullptr, &name);
    io::PathString target(&mem::tmp_mem());
    append_normalized(&target, dst_dir);
    append_normalized(&target, "/");
    append_normalized(&target, name.count() ? name.begin() : f.begin());
    terminate(&target);
    bool ok = move ? move_file(f.begin(), target.begin()) : copy_file(f.begin(), target.begin());
    if (!ok) return false;
  }
  return true;
}

bool FileSystemHDD::copy_files(const char* src_wildcard, const char* dst_dir)
{
  return transfer(src_wildcard, dst_dir, false);
}

bool FileSystemHDD::move_files(const char* src_wildcard, const char* dst_dir)
{
  return transfer(src_wildcard, dst_dir, true);
}

void FileSystemHDD::get_current_dir_w(io::WidePath* dir)
{
  io::PathString narrow(&mem::tmp_mem());
  if (get_current_dir(&narrow)) dir->assign_utf8(narrow.begin());
  else dir->clear();
}

io::PathString* FileSystemHDD::get_current_dir(io::PathString* dir)
{
  TASSERT_MSG(dir, "dir");
  if (!dir) return nullptr;
  // The first call only asks for the length; the buffer is then made one longer for the
  // terminator, which stays in the count.
  size_t need = os::current_dir(nullptr, 0);
  if (!need || !dir->resize(uint32_t(need + 1))) return nullptr;
  os::current_dir(dir->begin(), need + 1);
  return dir;
}

bool FileSystemHDD::set_current_dir(const char* dir_fullpath)
{
  TASSERT_MSG(dir_fullpath, "dir_fullpath");
  return dir_fullpath && !refused(dir_fullpath) && os::set_current_dir(dir_fullpath);
}

void FileSystemHDD::get_module_path(io::PathString* path)
{
  char exe[1024];
  if (!path || !os::executable_path(exe, sizeof exe)) return;
  io::set_path(path, exe);
}

DateTime FileSystemHDD::get_file_time(const char* url, io::FileTime which)
{
  TASSERT_MSG(url, "url");
  int64_t times[3];
  if (!url || refused(url) || !os::file_times(url, times)) return DateTime();
  uint32_t i = uint32_t(which);
  // Values above 2 use the last slot, so the index stays inside times: 1 reads times[1], 5 reads
  // times[2].
  return DateTime(times[i < 2 ? i : 2]);
}

// Stored as io::Stream* because close and is_open look a stream up by that base pointer.
template <class T> T* FileSystemHDD::track(T* stream)
{
  ScopedLock<CriticalSection> hold(_lock);
  io::Stream* s = stream;
  _open.add(1, &s);
  return stream;
}

// A stream is tracked only once its file is open; a failed one is deleted here and never enters
// _open.
io::InStream* FileSystemHDD::open_read(const char* path)
{
  TASSERT_MSG(path, "url");
  if (!path || refused(path)) return nullptr;
  InputDiskFile* f = new InputDiskFile;
  if (!f->open(path)) {
    delete f;
    return nullptr;
  }
  return track(f);
}

io::InStream* FileSystemHDD::open_read_w(const char16_t* path)
{
  TASSERT_MSG(path, "url");
  if (!path) return nullptr;
  char narrow[1025];
  utf16_to_utf8(path, 1024, narrow);
  return open_read(narrow);
}

io::OutStream* FileSystemHDD::open_write(const char* path)
{
  TASSERT_MSG(path, "url");
  if (!path || refused(path)) return nullptr;
  OutputDiskFile* f = new OutputDiskFile;
  if (!f->open(path)) {
    delete f;
    return nullptr;
  }
  return track(f);
}

// Compares addresses without touching the stream, so a pointer to one already closed may be
// passed.
bool FileSystemHDD::is_open(const io::Stream* stream)
{
  ScopedLock<CriticalSection> hold(_lock);
  for (const io::Stream* s : _open)
    if (s == stream) return true;
  return false;
}

// Only a stream found in _open is deleted; a null or unknown pointer ends in the warning. Search,
// deletion and removal share one hold of the lock, so two threads closing the same stream cannot
// both delete it.
void FileSystemHDD::close(io::Stream* stream)
{
  {
    ScopedLock<CriticalSection> hold(_lock);
    for (uint32_t i = 0; i < _open.count(); ++i) {
      if (_open[i] == stream) {
        delete stream;
        _open.remove(i);
        return;
      }
    }
  }
  Log::warning(FileSystemHDDChannel, "attempt to close not open file, ignoring\n");
}
