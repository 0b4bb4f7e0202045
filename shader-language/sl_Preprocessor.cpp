#include "shader-language/sl_Preprocessor.h"

#include "Core/dbg_Assert.h"
#include "Core/io_MemStream.h"
#include "Core/mem_Allocator.h"
#include "shader-language/sl_McppCapture.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/types.h>

extern "C" {
#include <mcpp_lib.h>

// The library's own lists of include folders and file names (made reachable at build time).
extern void* sl_mcpp_incdir;
extern void* sl_mcpp_incend;
extern int sl_mcpp_max_inc;
extern void* sl_mcpp_fnamelist;
extern void* sl_mcpp_fname_end;
extern int sl_mcpp_max_fnamelist;
extern void* sl_mcpp_once_list;
}

namespace sl {

namespace {

// An include file read whole; the record's stream, released when the library closes the file.
struct IncludeStream {
  IncludeStream(char* bytes, size_t size) : stream(bytes, uint32_t(size)), data(bytes) {}
  InMemStream stream;
  char* data;
};

// Every block the library takes from the heap, linked in front of its bytes with the run that took it.
// The library loses some in each run (the normalised paths of the working folder and of each include,
// an include's name as written) and has no call that frees them; others it keeps in its statics and
// frees when the next run starts. So a run ends by freeing what earlier runs left and this one did not
// free, and what the last run left goes at exit.
struct McppBlock {
  McppBlock* prev;
  McppBlock* next;
  uint64_t run;
  uint64_t pad; // keeps the library's bytes on malloc's 16-byte alignment
};
McppBlock g_mcpp_blocks = {&g_mcpp_blocks, &g_mcpp_blocks, 0, 0};
size_t g_mcpp_block_count = 0;
uint64_t g_mcpp_run = 0;

void link_block(McppBlock* b)
{
  b->prev = &g_mcpp_blocks;
  b->next = g_mcpp_blocks.next;
  g_mcpp_blocks.next->prev = b;
  g_mcpp_blocks.next = b;
  ++g_mcpp_block_count;
}

void unlink_block(McppBlock* b)
{
  b->prev->next = b->next;
  b->next->prev = b->prev;
  --g_mcpp_block_count;
}

// Blocks taken before run `before`.
void free_blocks_before(uint64_t before)
{
  for (McppBlock* b = g_mcpp_blocks.next; b != &g_mcpp_blocks;) {
    McppBlock* next = b->next;
    if (b->run < before) {
      unlink_block(b);
      std::free(b);
    }
    b = next;
  }
}

struct McppHeapAtExit {
  ~McppHeapAtExit() { free_blocks_before(~uint64_t(0)); }
} g_mcpp_heap_at_exit;

char g_input_name[252] = "<input>";
IncludeResolver* g_resolver = nullptr;
IncludeResolver* g_run_resolver = nullptr;
bool g_running = false;
char* g_last_argv[128];
int g_last_argc = 0;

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
  if (path[0] == '/') {
    // A source named by its absolute path has its includes looked up under the run's folder, which
    // the preprocessor puts in front of them: the rest is the resolver's relative path.
    const char* base = mcpp_base_dir.c_str();
    size_t n = strlen(base);
    while (n > 1 && base[n - 1] == '/') --n;
    if (n > 1 && strncmp(path, base, n) == 0 && path[n] == '/') return path + n + 1;
    return nullptr;
  }
  return path;
}

McppFile* find_file(const void* handle)
{
  for (McppFile& f : mcpp_files)
    if (uintptr_t(f.handle) == uintptr_t(handle)) return &f;
  return nullptr;
}

void close_include(McppFile& f)
{
  auto* include = reinterpret_cast<IncludeStream*>(f.stream);
  if (!include) return;
  mem::tmp_mem().free(include->data);
  mem::tmp_mem().destroy(include);
  f.stream = nullptr;
}

// Files the library left open when a run ended; the main input's stream belongs to the run.
void release_files()
{
  for (uint32_t i = 1; i < mcpp_files.count(); ++i) close_include(mcpp_files[i]);
  mcpp_files.clear();
}

// The library writes a diagnostic in pieces (head, message, a quoted source line, then a line end by
// itself). The pieces are joined into whole lines, and indented lines go with the message before them,
// so that each diagnostic reaches the collector as one entry; warnings are told apart from errors.
char g_diagnostic[4096];
size_t g_diagnostic_used = 0;
size_t g_line_start = 0;

void deliver_diagnostic()
{
  // Trailing blank lines carry nothing.
  while (g_diagnostic_used && g_diagnostic[g_diagnostic_used - 1] == '\n') --g_diagnostic_used;
  if (!g_diagnostic_used) return;
  g_diagnostic[g_diagnostic_used] = 0;
  g_diagnostic_used = 0;
  g_line_start = 0;
  // Files are named as the virtual file system sees them ("//name"); messages name them as written.
  const char* text = g_diagnostic;
  if (text[0] == '/' && text[1] == '/') text += 2;
  if (!mcpp_messages) return;
  // "file:line: warning: ..." on the diagnostic's first line.
  const char* warning = strstr(text, ": warning: ");
  const char* line_end = strchr(text, '\n');
  if (warning && (!line_end || warning < line_end)) {
    char buffer[4096 + 2];
    snprintf(buffer, sizeof(buffer), "%s\n", text);
    mcpp_messages->add_warning(buffer);
    return;
  }
  mcpp_output_text(text, 1);
}

void add_diagnostic_text(const char* s)
{
  for (; *s; ++s) {
    bool at_line_start = g_diagnostic_used == g_line_start;
    // A new line that is not indented starts the next diagnostic.
    if (at_line_start && g_diagnostic_used && *s != ' ' && *s != '\t' && *s != '\n') deliver_diagnostic();
    if (g_diagnostic_used < sizeof(g_diagnostic) - 1) g_diagnostic[g_diagnostic_used++] = *s;
    if (*s == '\n') g_line_start = g_diagnostic_used;
  }
}

int out_char(int c, OUTDEST od)
{
  if (int(od) == 1) {
    char text[2] = {char(c), 0};
    add_diagnostic_text(text);
    return 0;
  }
  return mcpp_output_char(c, int(od));
}

int out_text(const char* s, OUTDEST od)
{
  if (int(od) == 1) {
    if (s) add_diagnostic_text(s);
    return 0;
  }
  return mcpp_output_text(s, int(od));
}

int out_format(OUTDEST od, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  char local[2048];
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(local, sizeof(local), format, args);
  va_end(args);
  if (n >= 0 && size_t(n) < sizeof(local)) {
    va_end(again);
    return out_text(local, od);
  }
  // Too long for the local buffer: format once more in a block of the right size, so nothing is cut.
  int result = 0;
  if (n >= 0) {
    auto* big = static_cast<char*>(mem::tmp_mem().alloc(size_t(n) + 1));
    if (big) {
      vsnprintf(big, size_t(n) + 1, format, again);
      result = out_text(big, od);
      mem::tmp_mem().free(big);
    }
  }
  va_end(again);
  return result;
}

// Line directives name files as the virtual file system sees them ("//lib/a.h"); the source and messages
// should name them as written, so the virtual root is taken off.
void write_output(io::OutStream& output, const char* data, size_t size)
{
  size_t start = 0;
  const char* head = "#line ";
  for (size_t i = 0; i < size; ++i) {
    bool line_start = i == 0 || data[i - 1] == '\n';
    if (!line_start || size - i < 6 || memcmp(data + i, head, 6) != 0) continue;
    size_t j = i + 6;
    while (j < size && data[j] >= '0' && data[j] <= '9') ++j;
    if (j + 4 <= size && data[j] == ' ' && data[j + 1] == '"' && data[j + 2] == '/' && data[j + 3] == '/') {
      output.write(data + start, uint32_t(j + 2 - start));
      start = j + 4;
    }
  }
  output.write(data + start, uint32_t(size - start));
}

} // namespace

void mcpp_set_input_name(const char* name) { snprintf(g_input_name, sizeof(g_input_name), "%s", name ? name : "<input>"); }
const char* mcpp_input_name() { return g_input_name; }
void mcpp_set_include_resolver(IncludeResolver* resolver) { g_resolver = resolver; }

int mcpp_last_argument_count() { return g_last_argc; }
const char* mcpp_last_argument(int index) { return index >= 0 && index < g_last_argc ? g_last_argv[index] : nullptr; }

bool mcpp_run(io::InStream& input, const char* include_folder, const char* const* arguments, int argument_count,
              io::OutStream& output, MessageCollector* collector)
{
  char* argv[128];
  size_t arg_count = argument_count > 0 ? size_t(argument_count) : 0;
  TASSERT(arg_count<(sizeof(argv)/sizeof(argv[0]))-2);
  if (argument_count < 0 || arg_count >= sizeof(argv) / sizeof(argv[0]) - 2) return false;
  // The library keeps process-wide state: a run from inside a run is refused.
  if (g_running) return false;

  uint32_t input_size = input.size() - input.tell();
  auto* block = static_cast<char*>(mem::tmp_mem().alloc(size_t(input_size) + 1));
  if (!block) return false;
  uint32_t got = input_size ? input.read(input_size, block) : 0;
  block[got] = 0;

  mcpp_base_dir.set(include_folder ? include_folder : "");
  FolderIncludeResolver folder(mcpp_base_dir.c_str());
  g_run_resolver = g_resolver ? g_resolver : &folder;

  release_files();
  InMemStream main_stream(block, got);
  McppFile main_file{};
  main_file.path.set(g_input_name);
  main_file.handle = 4096;
  main_file.state = 0;
  main_file.stream = &main_stream;
  mcpp_files.add(1, &main_file);

  mcpp_set_out_func(out_char, out_text, out_format);

  // The library wants writable argument texts.
  static char program[] = "<mcpp>";
  static char warnings[] = "-W 2";
  int argc = 0;
  argv[argc++] = program;
  argv[argc++] = warnings;
  for (int i = 0; i < argument_count; ++i) argv[argc++] = const_cast<char*>(arguments[i]);
  argv[argc++] = g_input_name;
  argv[argc] = nullptr;
  memcpy(g_last_argv, argv, sizeof(char*) * size_t(argc));
  g_last_argc = argc;

  // The library frees these lists at the end of a run but leaves the pointers; a run that fails on its
  // options would free them a second time. Each run starts as the first one did.
  sl_mcpp_incdir = sl_mcpp_incend = nullptr;
  sl_mcpp_max_inc = 0;
  sl_mcpp_fnamelist = sl_mcpp_fname_end = nullptr;
  sl_mcpp_max_fnamelist = 0;
  sl_mcpp_once_list = nullptr;

  mcpp_messages = collector;
  mcpp_output.clear();
  g_diagnostic_used = g_line_start = 0;
  g_running = true;
  ++g_mcpp_run;
  int rc = mcpp_lib_main(argc, argv);
  g_running = false;
  deliver_diagnostic();
  mcpp_reset_def_out_func();
  if (mcpp_output.size()) write_output(output, reinterpret_cast<const char*>(mcpp_output.data()), mcpp_output.size());

  // The table keeps only the main input's record between runs; its stream goes with this run, and so
  // does what earlier runs took from the library's heap and this one did not give back.
  release_files();
  free_blocks_before(g_mcpp_run);
  mem::tmp_mem().free(block);
  mcpp_messages = nullptr;
  g_run_resolver = nullptr;
  return rc == 0;
}

size_t mcpp_heap_blocks() { return g_mcpp_block_count; }

bool mcpp_run(const char* input, size_t input_size, const char* include_folder, const char* const* arguments,
              int argument_count, Text* output, MessageCollector* collector)
{
  InMemStream in(input, uint32_t(input_size));
  OutMemStream out(mem::tmp_mem());
  bool ok = mcpp_run(in, include_folder, arguments, argument_count, out, collector);
  if (output && out.size()) output->append(reinterpret_cast<const char*>(out.data()), out.size());
  return ok;
}

} // namespace sl

using sl::McppFile;

// The preprocessor library's file access, renamed to these at build time.
extern "C" {

FILE* mcpp_file_open(const char* path, const char* mode)
{
  (void)mode;
  if (!path || !sl::g_running || sl::mcpp_files.count() == 0) return nullptr;
  if (sl::is_main_input(path)) return reinterpret_cast<FILE*>(uintptr_t(sl::mcpp_files[0].handle));
  const char* relative = sl::include_path(path);
  if (!relative || !sl::g_run_resolver) return nullptr;
  char* data = nullptr;
  size_t size = 0;
  if (!sl::g_run_resolver->load(relative, &data, &size)) return nullptr;
  auto* include = mem::tmp_mem().make<sl::IncludeStream>(data, size);
  if (!include) {
    mem::tmp_mem().free(data);
    return nullptr;
  }
  McppFile f{};
  f.path.set(path);
  f.handle = 4096 + 32 * sl::mcpp_files.count();
  f.state = 0;
  f.stream = &include->stream;
  if (sl::mcpp_files.add(1, &f) == ArrayFailed) {
    sl::close_include(f);
    return nullptr;
  }
  return reinterpret_cast<FILE*>(uintptr_t(f.handle));
}

int mcpp_file_close(FILE* handle)
{
  for (uint32_t i = 0; i < sl::mcpp_files.count(); ++i) {
    if (uintptr_t(sl::mcpp_files[i].handle) != uintptr_t(handle)) continue;
    // The main input's stream belongs to the run; it is only rewound here.
    if (i == 0) {
      sl::mcpp_files[0].stream->seek(0);
      return 0;
    }
    sl::close_include(sl::mcpp_files[i]);
    sl::mcpp_files.remove(i);
    return 0;
  }
  return -1;
}

// Lines keep their line end (the library expects what fgets gives), and the last line of a file gets one
// too; an empty text means the end of the file.
char* mcpp_file_gets(char* buffer, int size, FILE* handle)
{
  McppFile* f = sl::find_file(handle);
  if (!f || !f->stream || !buffer || size <= 1) return nullptr;
  io::InStream& s = *f->stream;
  uint32_t left = s.size() - s.tell();
  if (left == 0) return nullptr;
  const auto* at = reinterpret_cast<const char*>(s.data_at(0));
  if (!at) return nullptr;
  uint32_t n = 0;
  while (n < uint32_t(size - 1) && n < left) {
    char c = at[n++];
    if (c == '\n') break;
  }
  memcpy(buffer, at, n);
  s.skip(n);
  if (n == left && buffer[n - 1] != '\n' && n < uint32_t(size - 1)) buffer[n++] = '\n';
  buffer[n] = 0;
  return buffer;
}

int mcpp_file_error(FILE* handle)
{
  McppFile* f = sl::find_file(handle);
  return f ? int(f->state) : 0;
}

long sl_mcpp_ftell(FILE* handle)
{
  McppFile* f = sl::find_file(handle);
  return f && f->stream ? long(f->stream->tell()) : -1;
}

int sl_mcpp_fseek(FILE* handle, long offset, int whence)
{
  McppFile* f = sl::find_file(handle);
  if (!f || !f->stream) return -1;
  long size = long(f->stream->size());
  long base = whence == SEEK_CUR ? long(f->stream->tell()) : whence == SEEK_END ? size : 0;
  long to = base + offset;
  if (to < 0 || to > size) return -1;
  f->stream->seek(uint32_t(to));
  return 0;
}

// The main input and every include file the resolver serves are regular files; nothing else exists.
int mcpp_file_stat(const char* path, struct stat* record)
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

int mcpp_file_xstat(int version, const char* path, struct stat* record)
{
  (void)version;
  return mcpp_file_stat(path, record);
}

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

// The library's heap calls, renamed to these at build time.
void* sl_mcpp_malloc(size_t size)
{
  auto* b = static_cast<sl::McppBlock*>(std::malloc(sizeof(sl::McppBlock) + size));
  if (!b) return nullptr;
  b->run = sl::g_mcpp_run;
  sl::link_block(b);
  return b + 1;
}

void* sl_mcpp_realloc(void* bytes, size_t size)
{
  if (!bytes) return sl_mcpp_malloc(size);
  sl::McppBlock* b = static_cast<sl::McppBlock*>(bytes) - 1;
  sl::unlink_block(b);
  auto* moved = static_cast<sl::McppBlock*>(std::realloc(b, sizeof(sl::McppBlock) + size));
  if (!moved) {
    sl::link_block(b);
    return nullptr;
  }
  moved->run = sl::g_mcpp_run;
  sl::link_block(moved);
  return moved + 1;
}

void sl_mcpp_free(void* bytes)
{
  if (!bytes) return;
  sl::McppBlock* b = static_cast<sl::McppBlock*>(bytes) - 1;
  sl::unlink_block(b);
  std::free(b);
}
}
