#include "shader-language/sl_Preprocessor.h"

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"
#include "Core/core_Array.h"
#include "shader-language/sl_McppCapture.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

extern "C" {
#include <mcpp_lib.h>
}

namespace sl {

namespace {

// One file the preprocessor has open. The text is held whole; reads hand it out line by line.
struct McppFile {
  char path[252];
  uint32_t handle;
  uint32_t state;
  char* data;
  size_t size;
  size_t position;
  bool owned;
};

char g_input_name[252] = "<input>";
char g_include_folder[252] = "";
Array<McppFile> g_files;
IncludeResolver* g_resolver = nullptr;
IncludeResolver* g_run_resolver = nullptr;
bool g_running = false;

// The preprocessor sees a virtual file system: its working folder is "/", so relative includes reach the
// hooks as "//name"; anything else absolute is outside the include root and is refused.
constexpr const char* kVirtualRoot = "/";

bool is_main_input(const char* path)
{
  if (strcmp(path, g_input_name) == 0) return true;
  if (path[0] == '/' && strcmp(path + 1, g_input_name) == 0) return true;
  return path[0] == '/' && path[1] == '/' && strcmp(path + 2, g_input_name) == 0;
}

// The include path relative to the include root, or null when the library asks for an outside path.
const char* include_path(const char* path)
{
  if (path[0] == '/' && path[1] == '/') return path + 2;
  if (path[0] == '/') return nullptr;
  return path;
}

McppFile* find_file(const void* handle)
{
  for (McppFile& f : g_files)
    if (uintptr_t(f.handle) == uintptr_t(handle)) return &f;
  return nullptr;
}

void release_files()
{
  for (McppFile& f : g_files)
    if (f.owned && f.data) mem::tmp_mem().free(f.data);
  g_files.clear();
}

int out_char(int c, OUTDEST od) { return mcpp_output_char(c, int(od)); }
int out_text(const char* s, OUTDEST od) { return mcpp_output_text(s, int(od)); }
int out_format(OUTDEST od, const char* format, ...)
{
  char buffer[2048];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof(buffer), format, args);
  va_end(args);
  if (n < 0) return 0;
  return mcpp_output_text(buffer, int(od));
}

// Line directives name files as the virtual file system sees them ("//lib/a.h"); the source and messages
// should name them as written, so the virtual root is taken off.
void append_output(Text* output, const char* data, size_t size)
{
  size_t start = 0;
  const char* head = "#line ";
  for (size_t i = 0; i < size; ++i) {
    bool line_start = i == 0 || data[i - 1] == '\n';
    if (!line_start || size - i < 6 || memcmp(data + i, head, 6) != 0) continue;
    size_t j = i + 6;
    while (j < size && data[j] >= '0' && data[j] <= '9') ++j;
    if (j + 4 <= size && data[j] == ' ' && data[j + 1] == '"' && data[j + 2] == '/' && data[j + 3] == '/') {
      output->append(data + start, j + 2 - start);
      start = j + 4;
    }
  }
  output->append(data + start, size - start);
}

} // namespace

void mcpp_set_input_name(const char* name) { snprintf(g_input_name, sizeof(g_input_name), "%s", name ? name : "<input>"); }
const char* mcpp_input_name() { return g_input_name; }
void mcpp_set_include_resolver(IncludeResolver* resolver) { g_resolver = resolver; }

bool mcpp_run(const char* input, size_t input_size, const char* include_folder, const char* const* arguments,
              int argument_count, Text* output, MessageCollector* collector)
{
  char* argv_storage[128];
  TASSERT(argument_count < int(sizeof(argv_storage) / sizeof(argv_storage[0])) - 2);
  if (argument_count < 0 || argument_count >= int(sizeof(argv_storage) / sizeof(argv_storage[0])) - 2) return false;
  if (g_running) return false;

  auto* block = static_cast<char*>(mem::tmp_mem().alloc(input_size + 1));
  if (!block) return false;
  if (input_size) memcpy(block, input, input_size);
  block[input_size] = 0;

  snprintf(g_include_folder, sizeof(g_include_folder), "%s", include_folder ? include_folder : "");
  FolderIncludeResolver folder(g_include_folder);
  g_run_resolver = g_resolver ? g_resolver : &folder;

  release_files();
  McppFile main_file{};
  snprintf(main_file.path, sizeof(main_file.path), "%s", g_input_name);
  main_file.handle = 4096;
  main_file.data = block;
  main_file.size = input_size;
  g_files.add(1, &main_file);

  mcpp_set_out_func(out_char, out_text, out_format);

  // The library wants writable argument texts.
  static char program[] = "<mcpp>";
  static char warnings[] = "-W 2";
  int argc = 0;
  argv_storage[argc++] = program;
  argv_storage[argc++] = warnings;
  for (int i = 0; i < argument_count; ++i) argv_storage[argc++] = const_cast<char*>(arguments[i]);
  argv_storage[argc++] = g_input_name;
  argv_storage[argc] = nullptr;

  mcpp_messages = collector;
  mcpp_output.clear();
  g_running = true;
  int rc = mcpp_lib_main(argc, argv_storage);
  g_running = false;
  mcpp_reset_def_out_func();
  if (output && mcpp_output.written) append_output(output, mcpp_output.data, mcpp_output.written);

  release_files();
  mem::tmp_mem().free(block);
  mcpp_messages = nullptr;
  g_run_resolver = nullptr;
  return rc == 0;
}

} // namespace sl

using sl::McppFile;

// The preprocessor library's file access, renamed to these at build time.
extern "C" {

FILE* sl_mcpp_fopen(const char* path, const char* mode)
{
  (void)mode;
  if (!path || !sl::g_running) return nullptr;
  if (sl::is_main_input(path)) return reinterpret_cast<FILE*>(uintptr_t(sl::g_files[0].handle));
  const char* relative = sl::include_path(path);
  if (!relative || !sl::g_run_resolver) return nullptr;
  McppFile f{};
  if (!sl::g_run_resolver->load(relative, &f.data, &f.size)) return nullptr;
  snprintf(f.path, sizeof(f.path), "%s", path);
  f.handle = 4096 + 32 * sl::g_files.count();
  f.owned = true;
  if (sl::g_files.add(1, &f) == ArrayFailed) {
    mem::tmp_mem().free(f.data);
    return nullptr;
  }
  return reinterpret_cast<FILE*>(uintptr_t(f.handle));
}

int sl_mcpp_fclose(FILE* handle)
{
  for (uint32_t i = 0; i < sl::g_files.count(); ++i) {
    if (uintptr_t(sl::g_files[i].handle) != uintptr_t(handle)) continue;
    // The main input's text belongs to the run; it is only rewound here.
    if (i == 0) {
      sl::g_files[0].position = 0;
      return 0;
    }
    if (sl::g_files[i].owned) mem::tmp_mem().free(sl::g_files[i].data);
    sl::g_files.remove(i);
    return 0;
  }
  return -1;
}

char* sl_mcpp_fgets(char* buffer, int size, FILE* handle)
{
  McppFile* f = sl::find_file(handle);
  if (!f || !buffer || size <= 1) return nullptr;
  if (f->position >= f->size) return nullptr;
  int n = 0;
  while (n < size - 1 && f->position < f->size) {
    char c = f->data[f->position++];
    buffer[n++] = c;
    if (c == '\n') break;
  }
  // The last line of a file gets its line end, as every line before it has one.
  if (f->position >= f->size && n > 0 && buffer[n - 1] != '\n' && n < size - 1) buffer[n++] = '\n';
  buffer[n] = 0;
  return buffer;
}

int sl_mcpp_ferror(FILE* handle)
{
  McppFile* f = sl::find_file(handle);
  return f ? int(f->state) : 0;
}

long sl_mcpp_ftell(FILE* handle)
{
  McppFile* f = sl::find_file(handle);
  return f ? long(f->position) : -1;
}

int sl_mcpp_fseek(FILE* handle, long offset, int whence)
{
  McppFile* f = sl::find_file(handle);
  if (!f) return -1;
  long base = whence == SEEK_CUR ? long(f->position) : whence == SEEK_END ? long(f->size) : 0;
  long to = base + offset;
  if (to < 0 || to > long(f->size)) return -1;
  f->position = size_t(to);
  return 0;
}

static int stat_virtual(const char* path, struct stat* record)
{
  if (!path || !record) return -1;
  bool found = sl::is_main_input(path);
  if (!found && sl::g_run_resolver) {
    const char* relative = sl::include_path(path);
    found = relative && sl::g_run_resolver->exists(relative);
  }
  if (!found) return -1;
  memset(record, 0, sizeof(*record));
  record->st_mode = S_IFREG | 0444;
  return 0;
}

int sl_mcpp_xstat(int version, const char* path, struct stat* record)
{
  (void)version;
  return stat_virtual(path, record);
}

int sl_mcpp_stat(const char* path, struct stat* record) { return stat_virtual(path, record); }

char* sl_mcpp_getcwd(char* buffer, size_t size)
{
  if (!buffer || size < 2) return nullptr;
  snprintf(buffer, size, "%s", sl::kVirtualRoot);
  return buffer;
}

ssize_t sl_mcpp_readlink(const char* path, char* buffer, size_t size)
{
  (void)path;
  (void)buffer;
  (void)size;
  return -1; // no links in the virtual file system
}

// The library reads the locale from the environment; the translator's output must not depend on it.
char* sl_mcpp_getenv(const char* name)
{
  (void)name;
  return nullptr;
}
}
