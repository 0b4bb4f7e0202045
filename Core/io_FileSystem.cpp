#include "Core/io_FileSystem.h"

#include <cstring>

#include "Core/io_ArchiveFS.h"
#include "Core/io_FileSystemHDD.h"

namespace io {

namespace {
// The table lives for the whole process; its objects are never deleted (late static destructors may
// still read files).
FileSystem* g_slots[FileSystem::kSlotCount] = {};
} // namespace

FileSystem* get_file_system(uint32_t slot)
{
  if (slot < FileSystem::kSlotCount && g_slots[slot]) return g_slots[slot];
  if (!g_slots[FileSystem::kSlotDisk]) g_slots[FileSystem::kSlotDisk] = new FileSystemHDD;
  return g_slots[FileSystem::kSlotDisk];
}

void init_file_systems(const ArchiveSettings* archive)
{
  ArchiveFS* arc = new ArchiveFS;
  // An earlier disk object may still be referenced by whoever asked before set-up: keep it alive.
  g_slots[FileSystem::kSlotDisk] = new FileSystemHDD;
  g_slots[FileSystem::kSlotArchive] = arc;
  if (archive) arc->bind(archive->archive_file, archive->source_dir, archive->buffer_size);
  for (FileSystem* fs : g_slots)
    if (fs) fs->initialize();
}

char path_separator() { return '/'; }

void set_path(PathString* s, const char* text)
{
  uint32_t n = text ? uint32_t(std::strlen(text)) : 0;
  if (!s->resize(n + 1)) return;
  if (n) std::memcpy(s->begin(), text, n);
  (*s)[n] = 0;
}

bool path_leaves_root(const char* path)
{
  int depth = 0;
  const char* p = path;
  while (*p) {
    while (*p == '/' || *p == '\\') ++p;
    const char* start = p;
    while (*p && *p != '/' && *p != '\\') ++p;
    size_t n = size_t(p - start);
    if (n == 2 && start[0] == '.' && start[1] == '.') {
      if (--depth < 0) return true;
    } else if (n && !(n == 1 && start[0] == '.')) {
      ++depth;
    }
  }
  return false;
}

} // namespace io
