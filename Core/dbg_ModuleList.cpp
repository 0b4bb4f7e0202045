/*
 * Fills bug-report records in two ways: from the modules loaded in the process, and from the bytes
 * of an ELF file. The file path reads the whole file into a growing buffer and hands it to the
 * byte version, which walks the section headers for the build id and debug link, then the program
 * headers for the image span. Each offset range taken from the file's headers goes through the
 * bounds check in at before it is read.
 */
#include "Core/dbg_ModuleList.h"

#include "Core/dbg_Assert.h"
#include "Core/mem_Allocator.h"
#include "Platform/debug/debug_Modules.h"
#include "Platform/os/os_FileRead.h"

#include <cstring>
#include <elf.h>

namespace {
// Cuts to fit and terminates: with cap 32, a name of 40 characters keeps 31 and dst[31] becomes 0.
// The cap must be at least 1.
void copy(char* dst, size_t cap, const char* src, size_t n)
{
  if (n >= cap) n = cap - 1;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

// Ids shorter than 16 bytes are filled up with zeros. The integer fields take the machine's byte
// order: on a little-endian one, id bytes 01 02 03 04 become data1 0x04030201.
void guid_from(const uint8_t* id, uint32_t size, ModuleRecord& m)
{
  uint8_t g[16] = {};
  std::memcpy(g, id, size < 16 ? size : 16);
  std::memcpy(&m.guid.data1, g, 4);
  std::memcpy(&m.guid.data2, g + 4, 2);
  std::memcpy(&m.guid.data3, g + 6, 2);
  std::memcpy(m.guid.data4, g + 8, 8);
}

// Dividing the room left instead of multiplying the count keeps a huge count from overflowing.
// With size 100, offset 90 and 4-byte items, 10 / 4 allows 2.
template <class T>
const T* at(const uint8_t* data, uint64_t size, uint64_t offset, uint64_t count = 1)
{
  if (offset > size || count > (size - offset) / sizeof(T)) return nullptr;
  return reinterpret_cast<const T*>(data + offset);
}
} // namespace

uint32_t enumerate_modules(ModuleRecord* records, uint32_t capacity, bool)
{
  if (!records || capacity == 0) return 0;
  osdbg::Module mods[256];
  const int n = osdbg::list_modules(mods, 256);
  uint32_t filled = 0;
  for (int i = 0; i < n; ++i) {
    // More modules than records trips the assertion; where that returns, the first ones are kept.
    if (filled >= capacity) {
      TASSERT(filled < capacity);
      break;
    }
    ModuleRecord& m = records[filled++];
    m = ModuleRecord{};
    copy(m.module_name, sizeof m.module_name, mods[i].name, std::strlen(mods[i].name));
    copy(m.symbol_file, sizeof m.symbol_file, mods[i].path, std::strlen(mods[i].path));
    m.base_address = mods[i].base;
    m.image_size = mods[i].size;
    guid_from(mods[i].build_id, mods[i].build_id_size, m);
  }
  return filled;
}

// Leaves the list unchanged unless the data is a 64-bit ELF image with section headers and a build
// id.
void read_debug_records(const uint8_t* data, uint64_t size, const char* module_path, DebugRecordList& out)
{
  const auto* eh = at<Elf64_Ehdr>(data, size, 0);
  if (!eh || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return;
  if (eh->e_shentsize != sizeof(Elf64_Shdr)) return;
  const auto* sh = at<Elf64_Shdr>(data, size, eh->e_shoff, eh->e_shnum);
  if (!sh || eh->e_shnum == 0) return;

  const uint8_t* build_id = nullptr;
  uint32_t build_id_size = 0;
  const char* debuglink = nullptr;
  size_t debuglink_len = 0;
  // Without a valid name table the debug link cannot be recognised, but the build id is still
  // found, as notes go by section type.
  const Elf64_Shdr* names = eh->e_shstrndx < eh->e_shnum ? &sh[eh->e_shstrndx] : nullptr;
  for (uint32_t i = 0; i < eh->e_shnum; ++i) {
    const Elf64_Shdr& s = sh[i];
    // SHT_NOBITS sections take no bytes in the file, so their offset and size say nothing about
    // data to read.
    if (s.sh_type == SHT_NOBITS || !at<uint8_t>(data, size, s.sh_offset, s.sh_size)) continue;
    const uint8_t* sec = data + s.sh_offset;
    if (s.sh_type == SHT_NOTE) {
      for (uint64_t p = 0; p + sizeof(Elf64_Nhdr) <= s.sh_size;) {
        const auto* n = reinterpret_cast<const Elf64_Nhdr*>(sec + p);
        // Name and descriptor are each padded to 4 bytes. A name of 4 and a descriptor of 20 after
        // the 12-byte header give desc_at 16 and next 36.
        uint64_t name_at = p + sizeof(Elf64_Nhdr), desc_at = name_at + ((uint64_t(n->n_namesz) + 3) & ~3ull);
        uint64_t next = desc_at + ((uint64_t(n->n_descsz) + 3) & ~3ull);
        if (next > s.sh_size) break;
        if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && std::memcmp(sec + name_at, "GNU", 4) == 0) {
          build_id = sec + desc_at;
          build_id_size = n->n_descsz;
        }
        p = next;
      }
    }
    if (names && at<uint8_t>(data, size, names->sh_offset, names->sh_size) && s.sh_name < names->sh_size) {
      const char* name = reinterpret_cast<const char*>(data + names->sh_offset + s.sh_name);
      size_t room = names->sh_size - s.sh_name;
      // The strnlen test proves the name ends inside the table, which strcmp relies on.
      if (strnlen(name, room) < room && std::strcmp(name, ".gnu_debuglink") == 0 && s.sh_size > 0) {
        debuglink = reinterpret_cast<const char*>(sec);
        debuglink_len = strnlen(debuglink, s.sh_size);
        if (debuglink_len == s.sh_size) debuglink = nullptr; // unterminated
      }
    }
  }
  if (!build_id) return;
  if (out._size >= DebugRecordList::MaxSize) {
    TASSERT(out._size < DebugRecordList::MaxSize);
    return;
  }
  DebugRecord& r = out.records[out._size++];
  r = DebugRecord{};
  // The link is a bare string from the section, so its measured length is used; the module path is
  // the fallback.
  const char* path = debuglink ? debuglink : (module_path ? module_path : "");
  size_t len = debuglink ? debuglink_len : std::strlen(path);
  copy(r.path, sizeof r.path, path, len);
  // Measured after the copy, so it is the length of the possibly cut path.
  r.path_length = uint32_t(std::strlen(r.path));
  std::memcpy(r.guid, build_id, build_id_size < 16 ? build_id_size : 16);
  // The lowest loaded segment gives the image's base and span.
  const auto* ph = at<Elf64_Phdr>(data, size, eh->e_phoff, eh->e_phnum);
  // Segments at 0 of size 0x1000 and at 0x3000 of size 0x500 give base 0 and size 0x3500. With no
  // loaded segment hi stays below lo and both fields stay 0.
  uint64_t lo = UINT64_MAX, hi = 0;
  for (uint32_t i = 0; ph && i < eh->e_phnum; ++i)
    if (ph[i].p_type == PT_LOAD) {
      if (ph[i].p_vaddr < lo) lo = ph[i].p_vaddr;
      if (ph[i].p_vaddr + ph[i].p_memsz > hi) hi = ph[i].p_vaddr + ph[i].p_memsz;
    }
  if (hi > lo) {
    r.image_base = lo;
    r.image_size = uint32_t(hi - lo);
  }
}

void read_debug_records(const char* module_path, DebugRecordList& out)
{
  TASSERT(module_path);
  if (!module_path) return;
  int f = os::file_open_read(module_path);
  if (f < 0) return;
  // Module files are read whole: section headers sit at the end.
  size_t cap = 1 << 20, used = 0;
  auto* buf = static_cast<uint8_t*>(mem::tmp_mem().alloc(cap));
  // The buffer doubles when full, so a file of 3 MiB goes from 1 to 2 to 4 MiB. A read of 0 bytes
  // marks the end.
  while (buf) {
    if (used == cap) {
      auto* bigger = static_cast<uint8_t*>(mem::tmp_mem().realloc(buf, cap * 2));
      if (!bigger) break;
      buf = bigger;
      cap *= 2;
    }
    int64_t got = os::file_read(f, buf + used, cap - used);
    if (got <= 0) break;
    used += size_t(got);
  }
  os::file_close(f);
  if (buf) read_debug_records(buf, used, module_path, out);
  mem::tmp_mem().free(buf);
}
