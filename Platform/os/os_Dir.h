#pragma once
// Folders and whole-file operations of the disk, as the disk file system needs them.
#include <cstddef>
#include <cstdint>

namespace os {

enum class PathKind { None, File, Dir, Other };

// What the path names, following symbolic links; None when nothing is there.
PathKind path_kind(const char* path);

// Calls fn(ctx, name, is_dir) for every entry of the folder but "." and "..", in the order the system
// returns them; stops early when fn returns false. False when the folder cannot be read.
using DirEntryFn = bool (*)(void* ctx, const char* name, bool is_dir);
bool list_dir(const char* dir, DirEntryFn fn, void* ctx);

// Creates one folder; a folder that is already there counts as success.
bool make_dir(const char* path);
// Removes the folder and everything below it without changing the working folder and without following
// a symbolic link anywhere inside (a link is removed, never what it points to).
bool remove_tree(const char* path);
bool remove_file(const char* path);
// Copies the bytes, replacing the target; a read-only target is made writable first.
bool copy_file(const char* src, const char* dst);
// Renames, replacing the target; across file systems it copies and removes the source.
bool move_file(const char* src, const char* dst);

// The working folder into the buffer; returns the length it needs (without the terminator), 0 on error.
// The text is only written when it fits.
size_t current_dir(char* buffer, size_t size);
bool set_current_dir(const char* path);

// Creation (status change here), last access and last write time of the path, in microseconds since
// 1970 UTC; false when the path cannot be read.
bool file_times(const char* path, int64_t times_us[3]);

// A read-only view of a whole file. An empty file gives an empty view (data null, size 0).
struct FileView {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
enum class MapStep { None, Open, Size, Map };
// On failure tells the step that failed; the system error stays in last_error().
bool map_file(const char* path, FileView* view, MapStep* failed);
bool unmap_file(FileView* view);

} // namespace os
