#pragma once
// How the preprocessor finds include files: a narrow interface, and a default over one root folder.
#include <cstddef>

namespace sl {

class IncludeResolver {
public:
  virtual ~IncludeResolver() = default;
  // Whether the include path names a file this resolver serves.
  virtual bool exists(const char* path) = 0;
  // The whole file as a TmpMem block of size + 1 bytes, zero-terminated; false when refused or unreadable.
  virtual bool load(const char* path, char** out_data, size_t* out_size) = 0;
};

// Serves files under a root folder. Include paths are relative to the root: absolute paths and paths
// that climb above the root with ".." are refused, whatever the source asks for.
class FolderIncludeResolver : public IncludeResolver {
public:
  explicit FolderIncludeResolver(const char* root);

  bool exists(const char* path) override;
  bool load(const char* path, char** out_data, size_t* out_size) override;

  // The disk path an include path resolves to (with the fallback to its last component); false when refused.
  bool resolve(const char* path, char* out, size_t out_size);
  // The include path in normal form ("a/b.h"), or false when it is absolute or leaves the root.
  static bool normalize(const char* path, char* out, size_t out_size);

private:
  char _root[252];
};

} // namespace sl
