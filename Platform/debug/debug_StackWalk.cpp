/*
 * Walks stacks with libunwind and turns addresses into function, file and line with libdwfl. The
 * two capture functions only write raw addresses into the caller's array, so walking is kept apart
 * from the costlier naming. resolve then takes one address at a time, using a process-wide Session
 * that is opened on first use and guarded by its mutex. When libdwfl yields no name, dladdr is
 * tried.
 */
#include "Platform/debug/debug_StackWalk.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace osdbg {

int capture(uintptr_t* out, int max, int skip)
{
  if (max <= 0) return 0;
  unw_context_t ctx;
  unw_cursor_t cur;
  if (unw_getcontext(&ctx) != 0 || unw_init_local(&cur, &ctx) != 0) return 0;
  int n = 0, seen = 0;
  // The first step leaves capture() itself.
  while (n < max && unw_step(&cur) > 0) {
    unw_word_t ip = 0;
    if (unw_get_reg(&cur, UNW_REG_IP, &ip) != 0 || ip == 0) break;
    // Skipped frames do not use up max: with skip 1 the direct caller is dropped and out[0] is its
    // caller.
    if (seen++ < skip) continue;
    out[n++] = uintptr_t(ip);
  }
  return n;
}

int capture_from_context(const void* ucontext, uintptr_t* out, int max)
{
  if (max <= 0 || !ucontext) return 0;
  unw_cursor_t cur;
  // On x86-64 Linux the unwinder's context is the kernel's ucontext.
  auto* ctx = reinterpret_cast<unw_context_t*>(const_cast<void*>(ucontext));
  // The signal-frame flag tells libunwind that the starting address is the exact interrupted
  // instruction, not a return address to be backed up into its call. The loop below records that
  // address before its first step.
  if (unw_init_local2(&cur, ctx, UNW_INIT_SIGNAL_FRAME) != 0) return 0;
  int n = 0;
  do {
    unw_word_t ip = 0;
    if (unw_get_reg(&cur, UNW_REG_IP, &ip) != 0 || ip == 0) break;
    out[n++] = uintptr_t(ip);
  } while (n < max && unw_step(&cur) > 0);
  return n;
}

namespace {
void copy_frame_text(char* dst, size_t cap, const char* src)
{
  if (!src) src = "";
  size_t n = std::strlen(src);
  if (n >= cap) n = cap - 1;
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

// "ns::Class::run(int) const" -> "ns::Class::run": the name without its argument list.
void name_only(char* dst, size_t cap, const char* mangled)
{
  int status = -1;
  char* demangled = mangled ? abi::__cxa_demangle(mangled, nullptr, nullptr, &status) : nullptr;
  const char* name = status == 0 && demangled ? demangled : mangled;
  copy_frame_text(dst, cap, name);
  if (demangled) {
    int depth = 0;
    for (char* p = dst; *p; ++p) {
      // Parentheses inside template arguments do not end the name: "A<void (*)(int)>::go(int)"
      // becomes "A<void (*)(int)>::go".
      if (*p == '<') ++depth;
      else if (*p == '>') --depth;
      else if (*p == '(' && depth == 0 && p != dst) {
        // "(anonymous namespace)::f" keeps its parenthesis.
        if (std::strncmp(p, "(anonymous namespace)", 21) == 0) {
          // The text is 21 characters long; the loop's own increment supplies the last one.
          p += 20;
          continue;
        }
        *p = 0;
        break;
      }
    }
  }
  std::free(demangled);
}

// get and refresh do not lock, so callers must hold the mutex. The callbacks and debuginfo_path
// live here because libdwfl keeps pointers to them for as long as the session is open.
struct Session {
  std::mutex lock;
  Dwfl* dwfl = nullptr;
  Dwfl_Callbacks callbacks{};
  char* debuginfo_path = nullptr;

  Dwfl* get()
  {
    if (dwfl) return dwfl;
    callbacks.find_elf = dwfl_linux_proc_find_elf;
    callbacks.find_debuginfo = dwfl_standard_find_debuginfo;
    callbacks.debuginfo_path = &debuginfo_path;
    dwfl = dwfl_begin(&callbacks);
    if (!dwfl) return nullptr;
    if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
      dwfl_end(dwfl);
      dwfl = nullptr;
    }
    return dwfl;
  }
  // Libraries loaded since the first look are found by reporting the process again.
  void refresh()
  {
    if (dwfl) {
      // Modules not reported again before dwfl_report_end are dropped, so the whole process is
      // reported, not just the new libraries.
      dwfl_report_begin(dwfl);
      dwfl_linux_proc_report(dwfl, getpid());
      dwfl_report_end(dwfl, nullptr, nullptr);
    }
  }
};

Session& session()
{
  static Session* s = new Session; // lives to the end: crash reports run during exit
  return *s;
}
} // namespace

bool resolve(uintptr_t address, Symbol& out, bool is_return_address)
{
  out = Symbol{};
  out.address = address;
  if (address == 0) return false;
  // A call can be the last instruction of its function, and its return address then already
  // belongs to whatever follows.
  const uintptr_t look = is_return_address ? address - 1 : address;

  Session& s = session();
  std::lock_guard<std::mutex> l(s.lock);
  Dwfl* dwfl = s.get();
  Dwfl_Module* mod = dwfl ? dwfl_addrmodule(dwfl, look) : nullptr;
  if (dwfl && !mod) {
    s.refresh();
    mod = dwfl_addrmodule(dwfl, look);
  }
  bool found = false;
  if (mod) {
    Dwarf_Addr base = 0;
    const char* mname = dwfl_module_info(mod, nullptr, &base, nullptr, nullptr, nullptr, nullptr, nullptr);
    out.module_base = uintptr_t(base);
    copy_frame_text(out.module, sizeof out.module, mname);
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* name = dwfl_module_addrinfo(mod, look, &offset, &sym, nullptr, nullptr, nullptr);
    if (name) {
      name_only(out.function, sizeof out.function, name);
      // look - offset is the symbol's start, while the displacement counts from the unadjusted
      // address: return address 0x1010 in a function at 0x1000 gives look 0x100f, offset 0xf and
      // displacement 0x10.
      out.displacement = uintptr_t(address - (look - offset));
      found = true;
    }
    if (Dwfl_Line* line = dwfl_module_getsrc(mod, look)) {
      int lineno = 0;
      const char* file = dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr);
      copy_frame_text(out.file, sizeof out.file, file);
      out.line = uint32_t(lineno > 0 ? lineno : 0);
    }
  }
  if (!found) {
    // Without debug information the dynamic symbol table may still name exported functions.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(look), &info) != 0) {
      // Module details already obtained from libdwfl take precedence over those of dladdr.
      if (!out.module_base) out.module_base = uintptr_t(info.dli_fbase);
      if (!out.module[0]) copy_frame_text(out.module, sizeof out.module, info.dli_fname);
      if (info.dli_sname) {
        name_only(out.function, sizeof out.function, info.dli_sname);
        out.displacement = address - uintptr_t(info.dli_saddr);
        found = true;
      }
    }
  }
  return found;
}

} // namespace osdbg
