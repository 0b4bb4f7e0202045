#include "Platform/debug/debug_Crash.h"

#include "Platform/debug/debug_StackWalk.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sys/prctl.h>
#include <ucontext.h>
#include <unistd.h>

namespace osdbg {

namespace {
constexpr int Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// Symbolizing a crash walks debug information on this stack: give it room.
constexpr size_t AltStackSize = 2 * 1024 * 1024;

CrashHandler g_handler = nullptr;
const char* g_reentry_text = "";
int g_reentry_exit = 13;
std::atomic<int> g_in_handler{0};
struct sigaction g_previous[sizeof Signals / sizeof Signals[0]];
bool g_installed = false;
CrashInfo g_info; // static: the alternate stack is small and this is not async to anything else
std::atomic<VoidHook> g_pure_call{nullptr};

uint32_t exception_code(int sig, int code, const siginfo_t* si, const ucontext_t* uc, int& access)
{
  switch (sig) {
  case SIGSEGV:
  case SIGBUS: {
    if (sig == SIGBUS && code == BUS_ADRALN) return 0x80000002; // DATATYPE_MISALIGNMENT
    uintptr_t addr = uintptr_t(si->si_addr);
    uintptr_t sp = uintptr_t(uc->uc_mcontext.gregs[REG_RSP]);
    uintptr_t ip = uintptr_t(uc->uc_mcontext.gregs[REG_RIP]);
    // A fault just below the stack pointer is the guard page of an exhausted stack.
    if (addr + 65536 >= sp && addr < sp + 256) return 0xC00000FD; // STACK_OVERFLOW
    if (addr == ip) access = 8;
    else access = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
    return 0xC0000005; // ACCESS_VIOLATION
  }
  case SIGFPE:
    switch (code) {
    case FPE_INTDIV: return 0xC0000094;
    case FPE_INTOVF: return 0xC0000095;
    case FPE_FLTDIV: return 0xC000008E;
    case FPE_FLTOVF: return 0xC0000091;
    case FPE_FLTUND: return 0xC0000093;
    case FPE_FLTRES: return 0xC000008F;
    case FPE_FLTINV: return 0xC0000090;
    case FPE_FLTSUB: return 0xC000008C;
    default: return 0xC0000090;
    }
  case SIGILL: return (code == ILL_PRVOPC || code == ILL_PRVREG) ? 0xC0000096 : 0xC000001D;
  case SIGTRAP: return code == TRAP_TRACE ? 0x80000004 : 0x80000003;
  default: return 0;
  }
}

void on_signal(int sig, siginfo_t* si, void* context)
{
  if (g_in_handler.fetch_add(1) != 0) {
    write_stderr(g_reentry_text);
    exit_now(g_reentry_exit);
  }
  const auto* uc = static_cast<const ucontext_t*>(context);
  CrashInfo& info = g_info;
  info = CrashInfo{};
  info.signal = sig;
  info.code = si ? si->si_code : 0;
  info.data_address = si ? uintptr_t(si->si_addr) : 0;
  info.code_address = uc ? uintptr_t(uc->uc_mcontext.gregs[REG_RIP]) : 0;
  info.exception_code = si && uc ? exception_code(sig, info.code, si, uc, info.access) : 0;
  // Raw frames only here; naming them is the handler's business once the stack is known.
  info.frame_count = capture_from_context(context, info.frames, 64);
  if (info.frame_count == 0) info.frames[info.frame_count++] = info.code_address;
  prctl(PR_GET_NAME, info.thread_name, 0, 0, 0);
  if (g_handler) g_handler(info);

  // Hand the signal to its default action: a fault re-executes and ends the process, a raised
  // signal is raised again.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigaction(sig, &dfl, nullptr);
  g_in_handler.store(0);
  if (!si || si->si_code <= 0) raise(sig);
}
} // namespace

void prepare_thread()
{
  stack_t ss;
  if (sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE) && ss.ss_sp) return;
  // Deliberately never freed: the stack must outlive every signal this thread may take.
  void* mem = std::malloc(AltStackSize);
  if (!mem) return;
  ss.ss_sp = mem;
  ss.ss_size = AltStackSize;
  ss.ss_flags = 0;
  sigaltstack(&ss, nullptr);
}

bool install_crash_handler(CrashHandler handler, const char* reentry_text, int reentry_exit)
{
  g_handler = handler;
  g_reentry_text = reentry_text ? reentry_text : "";
  g_reentry_exit = reentry_exit;
  if (g_installed) return true;
  prepare_thread();
  // Walking from a signal context must not take the unwinder's first-use locks inside a crash.
  uintptr_t warm[4];
  capture(warm, 4, 0);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  bool ok = true;
  for (size_t i = 0; i < sizeof Signals / sizeof Signals[0]; ++i)
    ok = sigaction(Signals[i], &sa, &g_previous[i]) == 0 && ok;
  g_installed = true;
  return ok;
}

void uninstall_crash_handler()
{
  if (!g_installed) return;
  for (size_t i = 0; i < sizeof Signals / sizeof Signals[0]; ++i) sigaction(Signals[i], &g_previous[i], nullptr);
  g_installed = false;
  g_handler = nullptr;
}

void exit_now(int code) { _exit(code); }

void write_stderr(const char* text)
{
  if (!text) return;
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t w = write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

VoidHook set_terminate_handler(VoidHook hook) { return std::set_terminate(hook); }

void set_pure_call_handler(VoidHook hook) { g_pure_call.store(hook); }

} // namespace osdbg

// The run-time calls this for a pure virtual call; the engine reports it before the process ends.
extern "C" void __cxa_pure_virtual()
{
  if (osdbg::VoidHook hook = osdbg::g_pure_call.load()) hook();
  osdbg::write_stderr("pure virtual method called\n");
  std::terminate();
}
