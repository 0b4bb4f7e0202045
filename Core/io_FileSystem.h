#pragma once
// Every file access of the engine goes through a file system taken from a small numbered table: the disk
// in slot 0, the game's data archive in slot 3. An empty slot falls back to the disk.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_DateTime.h"
#include "Core/core_DynArray.h"
#include "Core/core_FixedWString.h"
#include "Core/io_Stream.h"

class DataNode;

namespace io {

using WidePath = FixedWString<4096>;
using WidePathList = Array<WidePath>;
// A growable zero-terminated UTF-8 text.
using PathString = Array<char>;
using PathList = DynArray<PathString>;

enum class FileTime : uint32_t { Creation = 0, LastAccess = 1, LastWrite = 2 };

class FileSystem {
public:
  enum : uint32_t { kSlotDisk = 0, kSlotDevConfig = 1, kSlotArchive = 3, kSlotCount = 4 };

  virtual ~FileSystem() {}

  virtual bool initialize() = 0;
  virtual void shutdown() = 0;
  virtual bool exists(const char* path) = 0;
  virtual bool list_files_w(const char* wildcard, WidePathList* list) = 0;
  virtual bool list_files(const char* wildcard, PathList* list) = 0;
  virtual bool list_dirs(const char* wildcard, PathList* list) = 0;
  virtual bool dir_exists(const char* dir_path) = 0;
  virtual bool create_dir(const char* dir_path) = 0;
  virtual bool remove_dir(const char* dir_path) = 0;
  virtual bool delete_files(const char* url_wildcard) = 0;
  virtual bool copy_file(const char* src_file, const char* dst_file) = 0;
  virtual bool copy_files(const char* src_wildcard, const char* dst_dir) = 0;
  virtual bool move_file(const char* src_file, const char* dst_file) = 0;
  virtual bool move_files(const char* src_wildcard, const char* dst_dir) = 0;
  virtual void get_current_dir_w(WidePath* dir) = 0;
  virtual PathString* get_current_dir(PathString* dir) = 0;
  virtual bool set_current_dir(const char* dir_fullpath) = 0;
  virtual void get_module_path(PathString* path) = 0;
  // An invalid time (DateTime() == 0) when the file is not there.
  virtual DateTime get_file_time(const char* url, FileTime which) = 0;
  virtual InStream* open_read_w(const char16_t* path) = 0;
  virtual InStream* open_read(const char* path) = 0;
  virtual OutStream* open_write(const char* path) = 0;
  virtual void close(Stream* stream) = 0;
  // True while the stream was opened here and not yet closed.
  virtual bool is_open(const Stream* stream) = 0;
};

// Slots 0 to 3; any other number is treated as 0. Never null.
FileSystem* get_file_system(uint32_t slot);

// Game data may sit in the working folder or in the archive: the disk's slot when it holds the file,
// else the archive's when that does, else kSlotCount.
uint32_t data_file_slot(const char* path);
// Closes a stream through whichever slot opened it (the disk's or the archive's).
void close_data_file(Stream* stream);

// What the "archive" node of "/config/file_system" says.
struct ArchiveSettings {
  const char* archive_file = nullptr;
  const char* source_dir = nullptr;
  uint32_t buffer_size = 65536;
};
// Fills the table once at start-up: the disk in slot 0, an archive file system in slot 3, bound when
// settings are given.
void init_file_systems_with(const ArchiveSettings* archive);
// The same from the "/config/file_system" node (or null): its "archive" child holds "archive_file",
// "source_dir" and "buffer_size". An attribute of another type than its key needs is ignored.
void init_file_systems(const DataNode* node);

char path_separator();

// Sets a growable text (kept zero-terminated).
void set_path(PathString* s, const char* text);

// True when following the path's ".." parts climbs above where it starts (a relative path) or above the
// root (an absolute one).
bool path_leaves_root(const char* path);

} // namespace io
