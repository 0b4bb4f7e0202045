#pragma once
// Where the text configuration reader finds the files it is given and the files they include. Every
// path handed to a source is relative to the source's root, uses '/' and has no "." or ".." left:
// confine_path() makes such paths and refuses those that would leave the root.
#include <cstddef>
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/da_Region.h"

namespace io {
class FileSystem;
}

namespace da {

class IncludeSource {
public:
  virtual ~IncludeSource() {}
  virtual bool exists(const char* path) = 0;
  // Replaces the array's contents with the whole file; false when it cannot be read.
  virtual bool read(const char* path, Array<uint8_t>* out) = 0;
};

// Files held in memory (tests, generated content).
class MemoryIncludeSource : public IncludeSource {
public:
  MemoryIncludeSource() : _files(&mem::tmp_mem()) {}
  // Adds or replaces a file; the path is confined like every other.
  bool add(const char* path, const void* data, uint32_t size);
  bool add(const char* path, const char* text);
  bool exists(const char* path) override;
  bool read(const char* path, Array<uint8_t>* out) override;

private:
  struct File {
    const char* path;
    const uint8_t* data;
    uint32_t size;
  };
  const File* find(const char* path) const;
  Array<File> _files;
  Region _pool{4096, 4096};
};

// Files of one disk folder and the folders below it.
class FolderIncludeSource : public IncludeSource {
public:
  explicit FolderIncludeSource(const char* root);
  bool exists(const char* path) override;
  bool read(const char* path, Array<uint8_t>* out) override;
  const char* root() const { return _root; }

private:
  bool full_path(const char* path, char* out, size_t size) const;
  char _root[1024];
};

// Files of an engine file system (the package archive for a parser that uses it), by their paths there.
class FileSystemIncludeSource : public IncludeSource {
public:
  explicit FileSystemIncludeSource(io::FileSystem* fs) : _fs(fs) {}
  bool exists(const char* path) override;
  bool read(const char* path, Array<uint8_t>* out) override;

private:
  io::FileSystem* _fs;
};

// Joins a root-relative folder ("" or "a/b/", may be null) and a name and resolves "." and ".." into
// out. False for absolute names, for names that climb above the root and when out is too small.
bool confine_path(const char* dir, const char* name, char* out, size_t size);

// The folder part of a root-relative path with its '/', or "./" when there is none or it does not fit.
void folder_of(const char* path, char* out, size_t size);

// A file named outside the working folder: its own folder ("." for none) becomes the root its includes
// stay in, and *file points at its name there. False when the folder does not fit.
bool split_root(const char* name, char* root, size_t size, const char** file);

} // namespace da
