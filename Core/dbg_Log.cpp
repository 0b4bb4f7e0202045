/*
 * Formats log messages and hands them to a list of outputs, which are built by factories looked up
 * by class hash. A levelled message first passes the session and verbosity check, then is
 * formatted into one shared line buffer and given to the enabled outputs, all under the log lock.
 * The usual order is add_output(), open(), logging, close(); close() also destroys the outputs, so
 * a new session has to add them again. Fatal messages take their own path, which shows a box and
 * ends the process even without a session.
 */
#include "Core/dbg_Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Core/core_ExitCode.h"
#include "Core/dbg_CrashHooks.h"
#include "Core/dbg_DebugLogOutput.h"
#include "Core/dbg_FileLogOutput.h"
#include "Core/dbg_StdLogOutput.h"
#include "Core/mem_Allocator.h"
#include "Core/mt_CriticalSection.h"
#include "Platform/os/os_LocalTime.h"
#include "Platform/os/os_MessageBox.h"
#include "Platform/os/os_Process.h"
#include "Platform/os/os_Report.h"

namespace Log {
namespace {

struct OutputClass {
  uint32_t hash;
  LogOutputFactory factory;
};

// Sorted by hash; searched by bisection. Lives from first use to static destruction.
struct OutputClassRegistry {
  OutputClass* entries = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  bool builtins = false;

  ~OutputClassRegistry()
  {
    mem::tmp_mem().free(entries);
    entries = nullptr;
    count = capacity = 0;
  }

  // Gives the first index whose hash is not below the one sought, or count if there is none;
  // insert() uses it as the place for a new entry. With hashes 10, 20, 30, both 20 and 15 give 1,
  // and 40 gives 3.
  uint32_t lower_bound(uint32_t hash) const
  {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (entries[mid].hash < hash)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }

  void insert(uint32_t hash, LogOutputFactory factory)
  {
    uint32_t at = lower_bound(hash);
    // A known hash gets the new factory in place, so a hash occurs once and find() needs to look
    // at a single entry.
    if (at < count && entries[at].hash == hash) {
      entries[at].factory = factory;
      return;
    }
    if (count == capacity) {
      uint32_t cap = capacity ? capacity * 2 : 8;
      // The result goes into p first, so a failed allocation leaves the old table in use and the
      // new class unregistered.
      void* p = mem::tmp_mem().realloc(entries, cap * sizeof(OutputClass));
      if (!p) return;
      entries = static_cast<OutputClass*>(p);
      capacity = cap;
    }
    // Opens a gap at the sorted position. The ranges overlap, hence memmove; at the end of the
    // table it moves zero bytes.
    std::memmove(entries + at + 1, entries + at, (count - at) * sizeof(OutputClass));
    entries[at] = {hash, factory};
    ++count;
  }

  LogOutputFactory find(uint32_t hash) const
  {
    uint32_t at = lower_bound(hash);
    return at < count && entries[at].hash == hash ? entries[at].factory : nullptr;
  }
};

OutputClassRegistry g_classes;

// Slots below g_output_count hold outputs owned by the log until close() destroys them.
LogOutput* g_outputs[MaxOutputs];
std::atomic<uint32_t> g_output_count{0};
// The log lock exists from first use to the end of the process, not only during a session: prints before
// the session (assertions on worker threads among them) and a close while another thread logs would
// otherwise share the line buffer, or a freed lock, unprotected.
CriticalSection& log_lock()
{
  alignas(CriticalSection) static unsigned char storage[sizeof(CriticalSection)];
  // Placement new into static storage registers no destructor, so the lock is still usable during
  // static destruction.
  static CriticalSection* lock = new (storage) CriticalSection;
  return *lock;
}
// Shared by all threads; write and read it only while holding the log lock.
char g_line[LineBufferSize];
std::atomic<bool> g_open{false};
std::atomic<uint32_t> g_verbosity{4};
std::atomic<bool> g_stack_on_error{false};
std::atomic<bool> g_stack_on_warning{false};

constexpr uint32_t ErrorStackFrames = 16;
constexpr uint32_t FatalStackFrames = 64;
constexpr size_t FatalStackTextSize = 2048;
constexpr size_t FatalBoxTextSize = 4096;

class Guard {
public:
  Guard() { log_lock().lock(); }
  ~Guard() { log_lock().unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
};

// A lower threshold means a more severe message. At the default verbosity 4, notes (4) pass and
// traces (5) are dropped; at 0 even fatal messages skip the outputs.
inline bool produced(uint32_t threshold)
{
  return g_open.load(std::memory_order_relaxed) && g_verbosity.load(std::memory_order_relaxed) >= threshold;
}

// The caller must hold the log lock, as this fills g_line. A null format or a formatting error
// gives an empty line.
void format_line(const char* fmt, va_list ap)
{
  // vsnprintf cuts a longer text at LineBufferSize - 1 and always terminates.
  if (std::vsnprintf(g_line, sizeof g_line, fmt ? fmt : "", ap) < 0) g_line[0] = 0;
}

// Hands the line buffer to every enabled output; the count is read again after each call, as an
// output may be added from inside one.
void hand_out(LogLevel level, const char* channel)
{
  for (uint32_t i = 0; i < g_output_count.load(std::memory_order_relaxed); ++i) {
    LogOutput* o = g_outputs[i];
    if (!o || !o->is_enabled()) continue;
    switch (level) {
    case LogLevel::Print: o->print(g_line); break;
    // Trace lines go out through note(), so an output cannot tell them from notes.
    case LogLevel::Trace:
    case LogLevel::Note: o->note(channel, g_line); break;
    case LogLevel::Warning: o->warning(channel, g_line); break;
    case LogLevel::Error: o->error(channel, g_line); break;
    case LogLevel::Fatal: o->fatal(channel, g_line); break;
    }
  }
}

void emit(LogLevel level, const char* channel, const char* fmt, va_list ap)
{
  // Held until the call stack is printed too, so that lines from other threads do not come between
  // a message and its stack.
  Guard g;
  format_line(fmt, ap);
  hand_out(level, channel);
  if ((level == LogLevel::Error && g_stack_on_error.load(std::memory_order_relaxed)) ||
      (level == LogLevel::Warning && g_stack_on_warning.load(std::memory_order_relaxed)))
    dbg::print_call_stack(ErrorStackFrames, 1, true);
}

[[noreturn]] void fatal_exit(const char* message)
{
  char stack[FatalStackTextSize];
  dbg::format_call_stack(stack, sizeof stack, 0);
  char box[FatalBoxTextSize];
  // The message stands before the stack, so when the text exceeds the box buffer, it is the end of
  // the stack that is cut first.
  std::snprintf(box, sizeof box,
                "FATAL error occured :\n%s\nProgram will be terminated, see log for more details.\ncall stack:\n%s",
                message, stack);
  os::error_box("FATAL ERROR", box);
  os::exit_process(exit_code::Fatal);
}

[[noreturn]] void fatal_v(const char* channel, const char* fmt, va_list ap)
{
  if (!produced(1)) {
    // No session to record it: the box (standard error until a display exists) is all that tells why
    // the process ends, and it must end all the same.
    char message[LineBufferSize];
    if (std::vsnprintf(message, sizeof message, fmt ? fmt : "", ap) < 0) message[0] = 0;
    fatal_exit(message);
  }
  char message[LineBufferSize];
  {
    // The inner scope gives the lock back before fatal_exit(), so other threads can still log
    // while the box is up.
    Guard g;
    format_line(fmt, ap);
    hand_out(LogLevel::Fatal, channel);
    dbg::print_call_stack(FatalStackFrames, 2, true);
    std::memcpy(message, g_line, sizeof message);
  }
  fatal_exit(message);
}

void register_builtins()
{
  // Runs before a caller's own class is inserted, so a factory registered under a built-in hash
  // replaces the built-in one and is not overwritten later.
  if (g_classes.builtins) return;
  g_classes.builtins = true;
  g_classes.insert(StdLogOutput::class_hash_value(), &StdLogOutput::create);
  g_classes.insert(FileLogOutput::class_hash_value(), &FileLogOutput::create);
  g_classes.insert(DebugLogOutput::class_hash_value(), &DebugLogOutput::create);
}

} // namespace

// The check comes before va_start, so a dropped message costs no formatting and no lock; its
// arguments are still evaluated by the caller.
#define TARNIS_LOG_LEVEL(fn, level, threshold)                                                              \
  void fn(const char* channel, const char* fmt, ...)                                                        \
  {                                                                                                         \
    if (!produced(threshold)) return;                                                                       \
    va_list ap;                                                                                             \
    va_start(ap, fmt);                                                                                      \
    emit(level, channel, fmt, ap);                                                                          \
    va_end(ap);                                                                                             \
  }
TARNIS_LOG_LEVEL(trace, LogLevel::Trace, 5)
TARNIS_LOG_LEVEL(note, LogLevel::Note, 4)
TARNIS_LOG_LEVEL(warning, LogLevel::Warning, 3)
TARNIS_LOG_LEVEL(error, LogLevel::Error, 2)
#undef TARNIS_LOG_LEVEL

void fatal(const char* channel, const char* fmt, ...)
{
  // No va_end follows, because fatal_v() does not return.
  va_list ap;
  va_start(ap, fmt);
  fatal_v(channel, fmt, ap);
}

// The text is passed as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void fatal_noreturn(const char* channel, const char* text) { fatal(channel, "%s", text ? text : ""); }

// Skips the session and verbosity check, so the text reaches enabled outputs as soon as they are
// listed, even before open().
void print(const char* fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  emit(LogLevel::Print, nullptr, fmt, ap);
  va_end(ap);
}

void printf(const char* fmt, ...)
{
  // Formatting into a local buffer keeps the lock free until the finished text is copied to
  // g_line. Like print(), this ignores session and verbosity.
  char text[LineBufferSize];
  va_list ap;
  va_start(ap, fmt);
  if (std::vsnprintf(text, sizeof text, fmt ? fmt : "", ap) < 0) text[0] = 0;
  va_end(ap);
  Guard g;
  std::memcpy(g_line, text, std::strlen(text) + 1);
  hand_out(LogLevel::Print, nullptr);
}

// Prints eight bytes a row, as hex and then as characters. Null data or a zero count prints just
// the closing newline.
void dump_hex(const void* data, size_t count)
{
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  static const char digits[] = "0123456789ABCDEF";
  for (size_t at = 0; bytes && at < count; at += 8) {
    char line[64];
    std::memset(line, ' ', sizeof line);
    size_t n = count - at < 8 ? count - at : 8;
    for (size_t i = 0; i < n; ++i) {
      unsigned char b = bytes[at + i];
      // Three columns a byte, with a gap of two more after the fourth: byte 3 starts at column 9,
      // byte 4 at 14 and byte 7 at 23, which ends before the bar at 27. Bytes missing from a short
      // last row stay blank, so the character column still lines up.
      size_t col = 3 * i + (i >= 4 ? 2 : 0);
      line[col] = digits[b >> 4];
      line[col + 1] = digits[b & 15];
      line[29 + i] = (b >= 0x21 && b <= 0xAE) ? char(b) : '.';
    }
    line[27] = '|';
    line[29 + n] = 0;
    print("%s\n", line);
  }
  print("\n");
}

// Values above 5, the threshold of trace(), are cut to 5.
void set_verbosity(uint32_t v) { g_verbosity.store(v > 5 ? 5 : v); }
uint32_t verbosity() { return g_verbosity.load(); }
void set_trace_call_stack_on_error(bool on) { g_stack_on_error.store(on); }
void set_trace_call_stack_on_warning(bool on) { g_stack_on_warning.store(on); }

void register_output_class(uint32_t class_hash, LogOutputFactory factory)
{
  register_builtins();
  if (factory) g_classes.insert(class_hash, factory);
}

// Returns null for an unknown hash or a failed creation. The output is listed but not opened;
// open() or enable_output() does that.
LogOutput* add_output(uint32_t class_hash)
{
  register_builtins();
  LogOutputFactory factory = g_classes.find(class_hash);
  if (!factory) return nullptr;
  LogOutput* out = log_attach_class(factory(), class_hash);
  if (!out) return nullptr;
  uint32_t n = g_output_count.load();
  if (n < MaxOutputs) {
    // The slot is filled before the count grows, because hand_out() reads the count again while it
    // loops and would otherwise meet an empty slot.
    g_outputs[n] = out;
    g_output_count.store(n + 1);
  }
  return out;
}

void enable_output(uint32_t class_hash, bool on)
{
  for (uint32_t i = 0; i < g_output_count.load(); ++i) {
    LogOutput* o = g_outputs[i];
    if (o->class_hash() != class_hash) continue;
    // Opened before it is enabled, so it gets no line too early. Switching off leaves the output
    // open, and switching on again calls open() once more, which an output must tolerate.
    if (on) o->open();
    o->set_enabled(on);
  }
}

void set_frame(uint32_t frame)
{
  for (uint32_t i = 0; i < g_output_count.load(); ++i) g_outputs[i]->set_frame(frame);
}

void notify_exit()
{
  for (uint32_t i = 0; i < g_output_count.load(); ++i) g_outputs[i]->on_exit();
}

// Call it with null outputs to learn the count; the array must then have room for that many
// pointers.
void get_outputs(LogOutput** outputs, uint32_t* count)
{
  uint32_t n = g_output_count.load();
  if (outputs)
    for (uint32_t i = 0; i < n; ++i) outputs[i] = g_outputs[i];
  if (count) *count = n;
}

bool is_open() { return g_open.load(); }

void open()
{
  // Outputs are opened before g_open is set, so that the first note finds them ready.
  for (uint32_t i = 0; i < g_output_count.load(); ++i) g_outputs[i]->open();
  g_open.store(true);
  os::LocalTime t = os::local_time();
  note("Log", "[%s] session open at %02i:%02i:%02i'%03i on %04u-%02u-%02u\n", "dev", t.hour, t.minute, t.second,
       t.millisecond, t.year, t.month, t.day);
  print("Tarnis alive and kicking!\n");
}

void close()
{
  os::LocalTime t = os::local_time();
  // Must come while g_open is still true, or the check in note() would drop it. It also comes
  // before the guard, as note() takes the lock itself.
  note("Log", "closed at %02i:%02i:%02i'%03i\n", t.hour, t.minute, t.second, t.millisecond);
  Guard g;
  bool was_open = g_open.load();
  uint32_t n = g_output_count.load();
  // With the count at zero, anything logged while an output closes or is destroyed finds no
  // outputs, instead of one already gone.
  g_output_count.store(0);
  // Outputs that never saw a session are still ours to destroy; only opened ones are closed first.
  for (uint32_t i = 0; i < n; ++i) {
    if (was_open) g_outputs[i]->close();
    mem::tmp_mem().destroy(g_outputs[i]);
    g_outputs[i] = nullptr;
  }
  g_open.store(false);
}

} // namespace Log

namespace Log {
namespace {
// The operating-system layer cannot include the log; its reports reach the log's outputs from the start.
void forward_os_report(os::ReportLevel level, const char* channel, const char* text)
{
  // Reports of other levels go out as warnings. Both calls still apply the session and verbosity
  // check.
  if (level == os::ReportLevel::Error)
    error(channel, "%s", text);
  else
    warning(channel, "%s", text);
}
// The comma expression installs the hook during static initialization and yields true; the
// constant exists only for that effect.
[[maybe_unused]] const bool g_os_report_forwarded = (os::set_report_hook(&forward_os_report), true);
} // namespace
} // namespace Log
