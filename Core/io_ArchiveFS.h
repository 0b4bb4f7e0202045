#pragma once
// The read-only file system over the game's data archive ("TARC"), loaded whole at start-up. During
// development a source folder takes the archive's place; unbound, every request goes to the disk.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_NameTable.h"
#include "Core/core_PathName.h"
#include "Core/io_FileSystem.h"

namespace mem { class SpaceAlloc; }

class ArchiveFS : public io::FileSystem {
public:
  struct Entry {
    uint32_t name;      // index into the names; at or beyond their count matches nothing
    uint32_t offset;    // from the start of the data block
    uint32_t unpacked;
    uint32_t packed;
    uint32_t kind;      // 0 stored, else the compression kind
  };
  static_assert(sizeof(Entry) == 20);

  ArchiveFS();
  ~ArchiveFS() override;

  void bind(const char* archive_file, const char* source_dir, uint32_t buffer_size);
  bool bound() const { return _bound; }
  const char* source_dir() const { return _source_dir.c_str(); }

  bool initialize() override { return true; }
  void shutdown() override;
  bool exists(const char* path) override;
  bool list_files_w(const char* wildcard, io::WidePathList* list) override;
  bool list_files(const char* wildcard, io::PathList* list) override;
  bool list_dirs(const char*, io::PathList*) override { return false; }
  bool dir_exists(const char*) override { return false; }
  bool create_dir(const char*) override { return false; }
  bool remove_dir(const char*) override { return false; }
  bool delete_files(const char*) override { return false; }
  bool copy_file(const char*, const char*) override { return false; }
  bool copy_files(const char*, const char*) override { return false; }
  bool move_file(const char*, const char*) override { return false; }
  bool move_files(const char*, const char*) override { return false; }
  void get_current_dir_w(io::WidePath* dir) override;
  io::PathString* get_current_dir(io::PathString* dir) override;
  bool set_current_dir(const char*) override { return false; }
  void get_module_path(io::PathString*) override {}
  DateTime get_file_time(const char* url, io::FileTime which) override;
  io::InStream* open_read_w(const char16_t* path) override;
  io::InStream* open_read(const char* path) override;
  io::OutStream* open_write(const char*) override { return nullptr; }
  void close(io::Stream* stream) override;
  bool is_open(const io::Stream* stream) override;

private:
  struct OpenRecord {
    io::Stream* stream;
    uint8_t* buffer;
    bool view;
  };

  // Reads and checks the whole archive; false leaves nothing of it.
  bool read_archive(io::InStream& s);
  // The disk path an unbound request goes to; null when the path would leave the source folder.
  const char* disk_path(const char* path);
  const Entry* find(const char* path) const;
  void release_contents();

  PathName _archive;
  PathName _source_dir;
  NameTable _names;
  uint32_t _data_size = 0;
  uint8_t* _data = nullptr;
  bool _bound = false;
  Entry* _entries = nullptr;
  uint32_t _entry_count = 0;
  Array<OpenRecord> _open;
  mem::SpaceAlloc* _buffer_alloc = nullptr;
  void* _buffer_region = nullptr;
  char _prefixed[512] = {};
};
