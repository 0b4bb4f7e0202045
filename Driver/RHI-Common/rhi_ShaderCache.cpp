#include "Driver/RHI-Common/rhi_ShaderCache.h"

#include <cstdio>
#include <cstring>

#include "Core/core_Format.h"
#include "Core/core_Hash.h"
#include "Core/core_HashTab.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"
#include "Core/dbg_MessageLog.h"
#include "Core/io_FileSystem.h"
#include "Driver/RHI-Common/rhi_Stats.h"
#include "Platform/os/os_Thread.h"

namespace rhi {
namespace ShaderCache {

namespace {

constexpr const char* cache_channel = "rhi.ShaderCache";
constexpr const char* cache_folder = "_shader_cache";

struct CacheEntry {
  char name[256];
  uint32_t kind;
  uint32_t size;
  uint8_t* code;
};

struct CacheState {
  HashTab<CacheEntry> table{&mem::tmp_mem()};
  ShaderCompileFn compiler = nullptr;
  uint32_t platform = platformDX11;
  char folder[64] = {};
};

// Never destroyed: the binaries it holds live on the idMem heap to the end of the process.
CacheState& cache()
{
  static CacheState* s = new CacheState();
  return *s;
}

// The name as the table keeps it: cut to 251 characters.
void stored_name(const char* name, char out[256])
{
  std::strncpy(out, name, MaxName);
  out[MaxName] = 0;
}

// Program names become file names: nothing absolute, nothing that climbs out of the cache folder.
bool name_is_safe(const char* name)
{
  if (!name || !*name || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) return false;
  const char* part = name;
  while (*part) {
    size_t n = std::strcspn(part, "/\\");
    if (n == 2 && part[0] == '.' && part[1] == '.') return false;
    part += n;
    if (*part) ++part;
  }
  return true;
}

// "<folder>/<name>" and the binary's path; false when the binary's path would not fit, so that the two
// can never be cut to the same text.
bool program_paths(const char* name, char source[MaxPath + 1], char binary[MaxPath + 1])
{
  const char* folder = platform_folder(platform_code());
  if (!*folder || !name_is_safe(name)) return false;
  const int n = std::snprintf(source, MaxPath + 1, "%s/%s", folder, name);
  if (n < 0 || n + 4 > int(MaxPath)) return false;
  std::snprintf(binary, MaxPath + 1, "%s.bin", source);
  return true;
}

// Several processes (game instances, test runs) share one cache folder: a file is written whole under a
// name of this process's own and renamed into place, so a reader never sees it half written.
bool write_cache_file(io::FileSystem* fs, const char* path, const void* head, uint32_t head_size, const void* body,
                      uint32_t body_size, bool terminate)
{
  char temp[MaxPath + 32];
  std::snprintf(temp, sizeof temp, "%s.%u.tmp", path, os::current_process_id());
  io::OutStream* out = fs->open_write(temp);
  if (!out) return false;
  if (head_size) out->write(head, head_size);
  if (body_size) out->write(body, body_size);
  if (terminate) out->write_uint8(0);
  fs->close(out);
  if (fs->move_file(temp, path)) return true;
  fs->delete_files(temp);
  return false;
}

} // namespace

uint32_t platform_code() { return cache().platform; }
void set_platform_code(uint32_t code) { cache().platform = code; }

const char* platform_folder(uint32_t code)
{
  static const char* const names[] = {"pc-dx11", "pc-dx9", "gles2", "psv-gxm", "ps3-gcm", "x360"};
  char* out = cache().folder;
  out[0] = 0;
  if (code >= 1 && code <= 6) std::snprintf(out, sizeof(cache().folder), "%s/%s", cache_folder, names[code - 1]);
  return out;
}

void set_compiler(ShaderCompileFn fn) { cache().compiler = fn; }
ShaderCompileFn compiler() { return cache().compiler; }

bool find(const char* name, Array<uint8_t>& bytes)
{
  if (!name) return false;
  CacheState& s = cache();
  char kept[256];
  stored_name(name, kept);
  // The hash alone could hand over another program's binary: a hit must also carry the name.
  const auto* e = s.table.find(calc_hash(name));
  if (e && e->value.code && std::strcmp(e->value.name, kept) == 0) {
    if (!bytes.resize(e->value.size)) return false;
    std::memcpy(bytes.begin(), e->value.code, e->value.size);
    return true;
  }
  char source[MaxPath + 1], binary[MaxPath + 1];
  if (program_paths(name, source, binary)) {
    io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotDisk);
    if (io::InStream* in = fs->open_read(binary)) {
      const uint32_t size = in->size();
      Array<uint8_t> data(&mem::tmp_mem());
      const bool ok = data.resize(size) && in->read(size, data.begin()) == size;
      fs->close(in);
      if (ok && bytes.resize(size)) {
        if (size) std::memcpy(bytes.begin(), data.begin(), size);
        return true;
      }
    }
  }
  Log::warning(cache_channel, "shader \"%s\" not found in cache\n", name);
  return false;
}

void build(uint32_t kind, const char* name, const char* source_text)
{
  CacheState& s = cache();
  if (s.platform == platformBuildOff || !name || !source_text) return;
  char source[MaxPath + 1], binary[MaxPath + 1];
  if (!program_paths(name, source, binary)) {
    Log::error(cache_channel, "FAILED to build shader \"%s\" :\nthe name makes no path in the cache folder\n", name);
    return;
  }
  io::FileSystem* fs = io::get_file_system(io::FileSystem::kSlotDisk);
  fs->create_dir(platform_folder(s.platform));
  const uint32_t length = uint32_t(std::strlen(source_text));
  write_cache_file(fs, source, nullptr, 0, source_text, length, false);
  if (s.compiler) {
    MessageLog log(1024);
    Array<uint8_t> code(&mem::tmp_mem());
    if (s.compiler(s.platform, kind, name, source_text, ".", code, log)) {
      write_cache_file(fs, binary, "DX11", 4, code.begin(), code.count(), false);
    } else {
      Log::error(cache_channel, "FAILED to build shader \"%s\" :\n", name);
      log.flush("");
    }
    return;
  }
  write_cache_file(fs, binary, "DX11", 4, source_text, length, true);
}

void update(uint32_t kind, const char* name, const void* code, uint32_t size)
{
  if (!name || !*name) return;
  CacheState& s = cache();
  const uint32_t key = calc_hash(name);
  if (key == 0) return;
  CacheEntry* e = s.table.get_or_add(key);
  if (!e) return;
  if (e->code) {
    id_mem().free(e->code);
    e->code = nullptr;
    e->size = 0;
  }
  stored_name(name, e->name);
  e->kind = kind;
  e->code = static_cast<uint8_t*>(id_mem().alloc(size ? size : 1));
  if (!e->code) return;
  if (size) std::memcpy(e->code, code, size);
  e->size = size;
  Log::trace(cache_channel, "updated bin-shader \"%s\"  size= %s\n", name, format_number(size, "'").c_str());
}

bool table_entry(const char* name, uint32_t* kind, uint32_t* size)
{
  if (!name) return false;
  char kept[256];
  stored_name(name, kept);
  const auto* e = cache().table.find(calc_hash(name));
  if (!e || !e->value.code || std::strcmp(e->value.name, kept) != 0) return false;
  if (kind) *kind = e->value.kind;
  if (size) *size = e->value.size;
  return true;
}

} // namespace ShaderCache
} // namespace rhi
