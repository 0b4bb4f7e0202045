/*
 * Keeps the process-wide table of file systems and routes data files to the disk or the archive.
 * Set-up moves the existing objects to a retired list, installs a new pair, binds the archive if
 * settings were given and then initializes both. Lookups go through get_file_system, which falls
 * back to the disk for an empty or out-of-range slot. The table takes no lock, so set-up must not
 * run while another thread looks up a slot.
 */
#include "Core/io_FileSystem.h"

#include <cstring>

#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/io_ArchiveFS.h"
#include "Core/io_FileSystemHDD.h"

namespace io {

namespace {
// The table lives for the whole process; its objects are never deleted (late static destructors may
// still read files).
FileSystem* g_slots[FileSystem::kSlotCount] = {};
// Objects a later set-up replaced: whoever asked for them before may still hold them, so they stay.
FileSystem* g_retired[16] = {};
uint32_t g_retired_count = 0;

void retire(FileSystem* fs)
{
  if (fs && g_retired_count < 16) g_retired[g_retired_count++] = fs;
}
} // namespace

FileSystem* get_file_system(uint32_t slot)
{
  if (slot < FileSystem::kSlotCount && g_slots[slot]) return g_slots[slot];
  // Created on demand, so files can be opened before set-up has run; set-up later retires this
  // object.
  if (!g_slots[FileSystem::kSlotDisk]) g_slots[FileSystem::kSlotDisk] = new FileSystemHDD;
  return g_slots[FileSystem::kSlotDisk];
}

uint32_t data_file_slot(const char* path)
{
  if (!path || !*path) return FileSystem::kSlotCount;
  // The disk is asked first, so a loose file takes precedence over one of the same name in the
  // archive.
  for (uint32_t slot : {uint32_t(FileSystem::kSlotDisk), uint32_t(FileSystem::kSlotArchive)})
    if (get_file_system(slot)->exists(path)) return slot;
  return FileSystem::kSlotCount;
}

void close_data_file(Stream* stream)
{
  if (!stream) return;
  // If the archive slot is empty this is the disk itself, and both branches below close the stream
  // there.
  FileSystem* archive = get_file_system(FileSystem::kSlotArchive);
  (archive->is_open(stream) ? archive : get_file_system(FileSystem::kSlotDisk))->close(stream);
}

void init_file_systems(const DataNode* node)
{
  const DataNode* archive = node ? node->find_child("archive") : nullptr;
  if (!archive) {
    init_file_systems_with(nullptr);
    return;
  }
  ArchiveSettings settings;
  if (const da::Attribute* a = archive->find_attribute("archive_file"))
    if (a->type() == da::typeString) settings.archive_file = a->get_string();
  if (const da::Attribute* a = archive->find_attribute("source_dir"))
    if (a->type() == da::typeString) settings.source_dir = a->get_string();
  if (const da::Attribute* a = archive->find_attribute("buffer_size")) {
    if (a->type() == da::typeNumber || a->type() == da::typeBinaryFloat) {
      float v = a->get_number();
      // 4294967040 is the largest float below 2^32. Converting a negative or larger value to
      // uint32_t is undefined, so these are clamped first: -5 gives 0 and 1e10 gives 0xFFFFFF00.
      settings.buffer_size = v <= 0.0f ? 0u : v >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(v);
    }
  }
  init_file_systems_with(&settings);
}

void init_file_systems_with(const ArchiveSettings* archive)
{
  ArchiveFS* arc = new ArchiveFS;
  retire(g_slots[FileSystem::kSlotDisk]);
  retire(g_slots[FileSystem::kSlotArchive]);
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
  // One extra element holds the terminator, so a null or empty text still becomes a valid empty
  // string.
  if (!s->resize(n + 1)) return;
  if (n) std::memcpy(s->begin(), text, n);
  (*s)[n] = 0;
}

// Counts how many folders deep the path stands after each part. "a/../b" goes 1, 0, 1 and stays
// inside; "a/../../b" goes 1, 0, -1 and leaves. The path must not be null.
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
      // Tested at each step rather than at the end, because "../a" finishes at depth 0 yet has
      // already climbed out.
      if (--depth < 0) return true;
    } else if (n && !(n == 1 && start[0] == '.')) {
      ++depth;
    }
  }
  return false;
}

} // namespace io
