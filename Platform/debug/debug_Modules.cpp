/*
 * Lists the loaded ELF modules and tells whether the process is being traced. list_modules hands a
 * Walk to dl_iterate_phdr, which calls visit once per module; visit fills the next slot of the
 * caller's array with paths, address span and build id, and the count in Walk carries over between
 * calls. The tracer check is separate and reads the process status from /proc.
 */
#include "Platform/debug/debug_Modules.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace osdbg {

namespace {
struct Walk {
  Module* out;
  int capacity;
  int count;
};

void copy_module_text(char* dst, size_t cap, const char* src)
{
  size_t n = src ? std::strlen(src) : 0;
  // Longer text is cut to leave room for the terminator, so cap must be at least 1.
  if (n >= cap) n = cap - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

// The GNU build-id note of a loaded module, read from its mapped program headers.
void read_build_id(const dl_phdr_info* info, Module& m)
{
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    const auto* p = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    const uint8_t* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      const auto* n = reinterpret_cast<const ElfW(Nhdr)*>(p);
      const uint8_t* name = p + sizeof(ElfW(Nhdr));
      // Name and descriptor are each padded to 4 bytes: a namesz of 5 advances by 8. The sizes
      // come from the note itself, hence the check of next against end before anything is read.
      const uint8_t* desc = name + ((n->n_namesz + 3) & ~3u);
      const uint8_t* next = desc + ((n->n_descsz + 3) & ~3u);
      if (next > end) break;
      if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
        m.build_id_size = n->n_descsz < sizeof m.build_id ? n->n_descsz : uint32_t(sizeof m.build_id);
        std::memcpy(m.build_id, desc, m.build_id_size);
        return;
      }
      p = next;
    }
  }
}

int visit(dl_phdr_info* info, size_t, void* data)
{
  auto* w = static_cast<Walk*>(data);
  if (w->count >= w->capacity) return 1;
  Module& m = w->out[w->count];
  // The slot is only claimed by the count increment at the end, so a module that returns early has
  // its entry overwritten by the next one.
  m = Module{};
  const char* path = info->dlpi_name;
  char exe[256];
  if (!path || !*path) {
    // The program itself comes without a name.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink does not terminate its result; a failure leaves an empty path.
    exe[n > 0 ? n : 0] = 0;
    path = exe;
  }
  copy_module_text(m.path, sizeof m.path, path);
  const char* slash = std::strrchr(m.path, '/');
  copy_module_text(m.name, sizeof m.name, slash ? slash + 1 : m.path);
  uint64_t lo = UINT64_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uint64_t a = info->dlpi_addr + ph.p_vaddr;
    if (a < lo) lo = a;
    if (a + ph.p_memsz > hi) hi = a + ph.p_memsz;
  }
  if (hi == 0) return 0; // nothing mapped (the vdso's siblings without segments)
  m.base = lo;
  m.size = uint32_t(hi - lo);
  read_build_id(info, m);
  ++w->count;
  return 0;
}
} // namespace

int list_modules(Module* out, int capacity)
{
  if (!out || capacity <= 0) return 0;
  Walk w{out, capacity, 0};
  dl_iterate_phdr(visit, &w);
  return w.count;
}

bool debugger_attached()
{
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  long tracer = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      tracer = std::strtol(line + 10, nullptr, 10);
      break;
    }
  std::fclose(f);
  return tracer != 0;
}

} // namespace osdbg
