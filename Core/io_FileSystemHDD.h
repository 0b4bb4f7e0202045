#pragma once
// The file system over the local disk: slot 0 of the table and what every other file system falls back
// to. Names are case-sensitive, as the disk's are.
#include "Core/core_Array.h"
#include "Core/io_FileSystem.h"
#include "Core/mt_CriticalSection.h"

class FileSystemHDD : public io::FileSystem {
public:
  FileSystemHDD();
  ~FileSystemHDD() override;

  bool initialize() override { return true; }
  void shutdown() override {}
  bool exists(const char* path) override;
  bool list_files_w(const char* wildcard, io::WidePathList* list) override;
  bool list_files(const char* wildcard, io::PathList* list) override;
  bool list_dirs(const char* wildcard, io::PathList* list) override;
  bool dir_exists(const char* dir_path) override;
  bool create_dir(const char* dir_path) override;
  bool remove_dir(const char* dir_path) override;
  bool delete_files(const char* url_wildcard) override;
  bool copy_file(const char* src_file, const char* dst_file) override;
  bool copy_files(const char* src_wildcard, const char* dst_dir) override;
  bool move_file(const char* src_file, const char* dst_file) override;
  bool move_files(const char* src_wildcard, const char* dst_dir) override;
  void get_current_dir_w(io::WidePath* dir) override;
  io::PathString* get_current_dir(io::PathString* dir) override;
  bool set_current_dir(const char* dir_fullpath) override;
  void get_module_path(io::PathString* path) override;
  DateTime get_file_time(const char* url, io::FileTime which) override;
  io::InStream* open_read_w(const char16_t* path) override;
  io::InStream* open_read(const char* path) override;
  io::OutStream* open_write(const char* path) override;
  void close(io::Stream* stream) override;
  bool is_open(const io::Stream* stream) override;

private:
  enum class ListKind { Files, Dirs };
  // The matching entries, as folder part + '/' + name; false when nothing matches.
  bool list(const char* wildcard, ListKind kind, io::PathList* out);
  bool transfer(const char* src_wildcard, const char* dst_dir, bool move);
  template <class T> T* track(T* stream);

  Array<io::Stream*> _open;
  CriticalSection _lock;
};
