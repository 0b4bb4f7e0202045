/*
 * Presents either a packed archive or a folder on disk as one file system. bind chooses: an
 * existing source folder wins, otherwise the archive is loaded into memory and _bound is set, and
 * the other methods branch on that flag. Unbound calls go to the disk file system through
 * disk_path. Bound reads return memory streams, directly over the loaded data or over a block
 * decompressed into the buffer region. Streams handed out are recorded in _open, and close uses
 * the record to give back what lies behind them.
 */
#include "Core/io_ArchiveFS.h"

#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_Path.h"
#include "Core/core_Utf.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_Compress.h"
#include "Core/io_MemStream.h"
#include "Core/mem_SpaceAlloc.h"

namespace {
const char* const ArchiveFSChannel = "ArchiveFS";
const uint8_t Signature[4] = {'T', 'A', 'R', 'C'};

io::FileSystem* disk() { return io::get_file_system(io::FileSystem::kSlotDisk); }
} // namespace

ArchiveFS::ArchiveFS() : _names(&mem::str_mem()), _open(&mem::tmp_mem()) {}

// shutdown comes first because the buffer allocator works inside the region freed after it.
ArchiveFS::~ArchiveFS()
{
  shutdown();
  if (_buffer_region) mem::std_mem().free(_buffer_region);
  release_contents();
}

void ArchiveFS::release_contents()
{
  if (_data) mem::std_mem().free(_data);
  if (_entries) mem::std_mem().free(_entries);
  _data = nullptr;
  _entries = nullptr;
  _data_size = _entry_count = 0;
  _names.clear();
}

// The archive is opened before the source folder is looked at, so a missing archive is reported
// even when the folder is then used.
void ArchiveFS::bind(const char* archive_file, const char* source_dir, uint32_t buffer_size)
{
  _archive.set(archive_file ? archive_file : "");
  _source_dir.set(source_dir ? source_dir : "");

  io::InStream* file = nullptr;
  if (_archive.length()) {
    file = disk()->open_read(_archive.c_str());
    if (!file) Log::warning(ArchiveFSChannel, "archive \"%s\" not found\n", _archive.c_str());
  }
  if (_source_dir.length()) {
    if (disk()->dir_exists(_source_dir.c_str())) {
      Log::note(ArchiveFSChannel, "using source-dir \"%s\",  buffer-size = %s\n", _source_dir.c_str(),
                format_number(buffer_size).c_str());
      if (file) disk()->close(file);
      return;
    }
    // Cleared so that disk_path passes paths through unchanged when the folder does not exist.
    _source_dir.set("");
  }
  if (!file) return;

  if (read_archive(*file)) {
    _bound = true;
    Log::note(ArchiveFSChannel, "bound to \"%s\", source dir is \"%s\"\n", _archive.c_str(), source_dir ? source_dir : "");
    _buffer_region = mem::std_mem().alloc_aligned(buffer_size ? buffer_size : 1, 128);
    _buffer_alloc =
        _buffer_region ? mem::std_mem().make<mem::SpaceAlloc>("ArchMem", _buffer_region, buffer_size, 8) : nullptr;
    // The archive stays bound without a buffer: entries of kind 0 can still be opened, while
    // compressed ones fail in open_read.
    if (!_buffer_alloc) {
      if (_buffer_region) mem::std_mem().free(_buffer_region);
      _buffer_region = nullptr;
      Log::error(ArchiveFSChannel, "failed to alloc %s bytes for buffer", format_number(buffer_size).c_str());
    }
  }
  disk()->close(file);
}

// Reads in file order: signature, name pool, entry count, entry table, data size, data block.
// Tables that fail a check are released again, so a malformed archive leaves no entries behind.
bool ArchiveFS::read_archive(io::InStream& s)
{
  uint8_t sig[4] = {};
  if (s.read(4, sig) != 4 || std::memcmp(sig, Signature, 4) != 0) {
    Log::error(ArchiveFSChannel, "invalid signature\n");
    return false;
  }
  const uint64_t file_size = s.size();
  auto left = [&] { return file_size - s.tell(); };
  auto malformed = [&](const char* what) {
    Log::error(ArchiveFSChannel, "archive \"%s\" is malformed (%s), ignoring it\n", _archive.c_str(), what);
    release_contents();
    return false;
  };

  if (!_names.read(s)) return malformed("names");
  if (left() < 4) return malformed("entry count");
  // The 4 added in the check below is the data size word that follows the table.
  uint32_t n = s.read_uint32();
  // Sizes from the file are checked against what the file holds before anything is allocated.
  if (uint64_t(n) * sizeof(Entry) + 4 > left()) return malformed("entry table");
  if (n) {
    _entries = static_cast<Entry*>(mem::std_mem().alloc(size_t(n) * sizeof(Entry)));
    if (!_entries) return malformed("entry table");
    for (uint32_t i = 0; i < n; ++i) {
      Entry& e = _entries[i];
      e.name = s.read_uint32();
      e.offset = s.read_uint32();
      e.unpacked = s.read_uint32();
      e.packed = s.read_uint32();
      e.kind = s.read_uint32();
    }
  }
  _entry_count = n;
  uint32_t d = s.read_uint32();
  if (d > left()) return malformed("data block");
  for (uint32_t i = 0; i < n; ++i) {
    const Entry& e = _entries[i];
    // Kind 0 is stored as is, so its unpacked size counts. The sum is taken in 64 bits: offset 100
    // with 50 stored bytes is refused when the data block holds 140.
    uint64_t stored = e.kind == 0 ? e.unpacked : e.packed;
    if (uint64_t(e.offset) + stored > d) return malformed("entry outside the data");
  }
  // At least one byte is allocated, so _data is non-null even for an empty block; close tells
  // memory streams from disk streams by a non-null buffer.
  _data = static_cast<uint8_t*>(mem::std_mem().alloc(d ? d : 1));
  if (!_data) {
    Log::error(ArchiveFSChannel, "failed alloc %s bytes for file-data\n", format_number(d).c_str());
    return false;
  }
  _data_size = d;
  if (d && s.read(d, _data) != d) return malformed("data block");
  return true;
}

// Later calls take the disk branch. The region, entries and data stay until the destructor, since
// open streams may still point into them.
void ArchiveFS::shutdown()
{
  mem::std_mem().destroy(_buffer_alloc);
  _buffer_alloc = nullptr;
  _bound = false;
}

// Returns null for a path that would leave the source folder, and callers treat that as not found.
// A prefixed result lives in the shared _prefixed buffer and is overwritten by the next such call.
const char* ArchiveFS::disk_path(const char* path)
{
  if (!_source_dir.length() || StringUtil::is_absolute_path(path)) return path;
  // The source folder is this file system's root: nothing below may climb out of it.
  if (io::path_leaves_root(path)) return nullptr;
  format_string(_prefixed, sizeof _prefixed, "%s/%s", _source_dir.c_str(), path);
  return _prefixed;
}

// A linear search: with duplicate names the first entry wins, and entries whose name index gives
// no string are skipped.
const ArchiveFS::Entry* ArchiveFS::find(const char* path) const
{
  for (uint32_t i = 0; i < _entry_count; ++i) {
    const char* name = _names.get(_entries[i].name);
    if (name && StringUtil::path_equal(name, path)) return &_entries[i];
  }
  return nullptr;
}

bool ArchiveFS::exists(const char* path)
{
  if (!path) return false;
  if (_bound) return find(path) != nullptr;
  const char* p = disk_path(path);
  return p && disk()->exists(p);
}

// The result is true in each case, even for null arguments or a refused path, so callers have to
// look at the list itself.
bool ArchiveFS::list_files_w(const char* wildcard, io::WidePathList* list)
{
  TASSERT_MSG(list, "list");
  TASSERT_MSG(wildcard, "wildcard");
  if (!list || !wildcard) return true;
  list->clear();
  if (!_bound) {
    const char* p = disk_path(wildcard);
    if (p) disk()->list_files_w(p, list);
    return true;
  }
  // The pattern is matched against the whole stored name, folders included.
  for (uint32_t i = 0; i < _entry_count; ++i) {
    const char* name = _names.get(_entries[i].name);
    if (!name || !StringUtil::wildcard_match(wildcard, name)) continue;
    io::WidePath w;
    w.assign_utf8(name);
    list->add(1, &w);
  }
  return true;
}

bool ArchiveFS::list_files(const char* wildcard, io::PathList* list)
{
  TASSERT_MSG(list, "list");
  TASSERT_MSG(wildcard, "wildcard");
  if (!list || !wildcard) return true;
  list->clear();
  if (!_bound) {
    const char* p = disk_path(wildcard);
    if (p) disk()->list_files(p, list);
    return true;
  }
  for (uint32_t i = 0; i < _entry_count; ++i) {
    const char* name = _names.get(_entries[i].name);
    if (!name || !StringUtil::wildcard_match(wildcard, name)) continue;
    io::PathString s(&mem::str_mem());
    io::set_path(&s, name);
    list->add(1, &s);
  }
  return true;
}

void ArchiveFS::get_current_dir_w(io::WidePath* dir) { dir->assign_utf8("/"); }

io::PathString* ArchiveFS::get_current_dir(io::PathString* dir)
{
  io::set_path(dir, "/");
  return dir;
}

// Entries carry no times of their own, so a bound archive answers with its own file's time,
// whatever the url and even if no such entry exists.
DateTime ArchiveFS::get_file_time(const char* url, io::FileTime which)
{
  if (_bound) return disk()->get_file_time(_archive.c_str(), which);
  const char* p = url ? disk_path(url) : nullptr;
  return p ? disk()->get_file_time(p, which) : DateTime();
}

io::InStream* ArchiveFS::open_read_w(const char16_t* path)
{
  char narrow[1025];
  utf16_to_utf8(path, 1024, narrow);
  return open_read(narrow);
}

io::InStream* ArchiveFS::open_read(const char* path)
{
  if (!path) return nullptr;
  if (!_bound) {
    const char* p = disk_path(path);
    io::InStream* s = p ? disk()->open_read(p) : nullptr;
    if (s) {
      // The null buffer marks a stream that the disk file system must close.
      OpenRecord r{s, nullptr, true};
      _open.add(1, &r);
    }
    return s;
  }
  const Entry* e = find(path);
  if (!e) {
    Log::error(ArchiveFSChannel, "archive has no file named \"%s\"\n", path);
    return nullptr;
  }
  // No copy is made: the stream reads straight from the loaded data, so it must be closed before
  // this object is destroyed.
  if (e->kind == 0) {
    InMemStream* s = new InMemStream(_data + e->offset, e->unpacked);
    OpenRecord r{s, _data + e->offset, true};
    _open.add(1, &r);
    return s;
  }
  // An empty entry still asks for one byte, so its block is non-null like that of other entries.
  // Blocks stay taken until close, so the buffer size limits how much decompressed data can be
  // open at once.
  uint8_t* block = _buffer_alloc ? static_cast<uint8_t*>(_buffer_alloc->alloc(e->unpacked ? e->unpacked : 1)) : nullptr;
  if (!block) {
    Log::error(ArchiveFSChannel, "failed to alloc %s bytes for decompressed data\n", format_number(e->unpacked).c_str());
    return nullptr;
  }
  if (!io::decompress(e->kind, _data + e->offset, e->packed, block, e->unpacked)) {
    Log::error(ArchiveFSChannel, "failed to decompress data\n");
    // No stream owns the block yet, so it has to be given back here.
    _buffer_alloc->free(block);
    return nullptr;
  }
  // The record has view false, which tells close to free the block as well as the stream.
  InMemStream* s = new InMemStream(block, e->unpacked);
  OpenRecord r{s, block, false};
  _open.add(1, &r);
  return s;
}

// Compares addresses and never reads through the pointer, so a stream that was already closed can
// be asked about.
bool ArchiveFS::is_open(const io::Stream* stream)
{
  for (const OpenRecord& r : _open)
    if (r.stream == stream) return true;
  return false;
}

// A stream that is not in _open is ignored, so null or a foreign stream does nothing.
void ArchiveFS::close(io::Stream* stream)
{
  for (uint32_t i = 0; i < _open.count(); ++i) {
    OpenRecord r = _open[i];
    if (r.stream != stream) continue;
    if (r.buffer) {
      delete r.stream;
      // Freed after the stream that reads from it. After shutdown the allocator is gone and the
      // block goes away with the region.
      if (!r.view && _buffer_alloc) _buffer_alloc->free(r.buffer);
    } else {
      disk()->close(r.stream);
    }
    // The index is used right before returning, so the removal cannot upset the loop.
    _open.remove(i);
    return;
  }
}
