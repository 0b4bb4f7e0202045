/*
 * Prints the allocator statistics as fixed-width text through a DumpOut. Both tables walk the
 * registered allocators by index, skip null slots and add up the counters on the way; the
 * overloads without a sink write to the log.
 */
#include "Core/mem_Dump.h"

#include "Core/core_Format.h"
#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace mem {

namespace {

class LogDumpOut final : public DumpOut {
public:
  // The text is passed as an argument, not as the format, so a percent sign in it prints as it is.
  void print(const char* text) override { Log::print("%s", text); }
};

void line(DumpOut& out, char c)
{
  char l[98];
  std::memset(l, c, 96);
  l[96] = '\n';
  l[97] = 0;
  out.print(l);
}

template <class... Args>
void put(DumpOut& out, const char* fmt, Args... args)
{
  // Longer text is cut at 1023 characters. The string pointers in args stay valid because the
  // caller's temporaries live until its whole statement ends.
  char text[1024];
  std::snprintf(text, sizeof text, fmt, args...);
  out.print(text);
}

int listed() { return allocator_count() < kMaxAllocators ? allocator_count() : kMaxAllocators; }

} // namespace

void dump_usage() { LogDumpOut out; dump_usage(out); }

void dump_usage(DumpOut& out)
{
  const char* fmt = "%-15s %-15s %-15s  %-10s %-10s %-10s\n";
  line(out, '=');
  put(out, fmt, "name", "peak", "current", "alloc()", "free()", "realloc()");
  line(out, '=');
  // The sums are 64-bit because adding several 32-bit counters can exceed 32 bits.
  int64_t current = 0, allocs = 0, frees = 0, reallocs = 0;
  for (int i = 0; i < listed(); ++i) {
    const Allocator* a = allocator_at(i);
    if (!a) continue;
    const AllocStats& s = a->stats();
    put(out, fmt, a->name(), format_number(s.peak).c_str(), format_number(s.current).c_str(), format_number(s.alloc_count).c_str(),
        format_number(s.free_count).c_str(), format_number(s.realloc_count).c_str());
    current += s.current;
    allocs += s.alloc_count;
    frees += s.free_count;
    reallocs += s.realloc_count;
  }
  line(out, '-');
  // Peaks are not summed: allocators may reach them at different times, so the sum would not be a
  // peak of the whole.
  put(out, fmt, "TOTAL", "<no-use>", format_number(current).c_str(), format_number(allocs).c_str(), format_number(frees).c_str(),
      format_number(reallocs).c_str());
  line(out, '=');
}

void dump_stats(bool details) { LogDumpOut out; dump_stats(details, out); }

void dump_stats(bool details, DumpOut& out)
{
  line(out, '=');
  put(out, "%-15s %-15s %-10s %-10s %-10s %-10s %-10s %-10s\n", "name", "peak", "alloc()", "free()", "realloc()",
      "resize()", "expand()", "shrink()");
  line(out, '=');
  uint32_t allocs = 0, frees = 0, reallocs = 0, resizes = 0, expands = 0, shrinks = 0;
  for (int i = 0; i < listed(); ++i) {
    const Allocator* a = allocator_at(i);
    if (!a) continue;
    const AllocStats& s = a->stats();
    put(out, "%-15s %-15s %-10s %-10s %-10s %-10s %-10s %-10s\n", a->name(), format_number(s.peak).c_str(),
        format_number(s.alloc_count).c_str(), format_number(s.free_count).c_str(), format_number(s.realloc_count).c_str(),
        format_number(s.resize_count).c_str(), format_number(s.expand_count).c_str(), format_number(s.shrink_count).c_str());
    allocs += s.alloc_count;
    frees += s.free_count;
    reallocs += s.realloc_count;
    resizes += s.resize_count;
    expands += s.expand_count;
    shrinks += s.shrink_count;
  }
  line(out, '-');
  put(out, "%-15s %-15s %-10u %-10u %-10u %-10u %-10u %-10u\n", "TOTAL", "(no use)", allocs, frees, reallocs, resizes,
      expands, shrinks);
  line(out, '-');
  if (!details) return;
  for (int i = 0; i < listed(); ++i) {
    const Allocator* a = allocator_at(i);
    if (!a) continue;
    char text[4096];
    // Zeroing first and terminating after the call means that an allocator that writes nothing
    // prints as empty text, and one that fills the buffer still ends in a terminator.
    std::memset(text, 0, sizeof text);
    a->dump_stats(sizeof text, text);
    text[sizeof text - 1] = 0;
    out.print(text);
  }
}

} // namespace mem
