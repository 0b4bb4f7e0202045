#include "Core/mem_Dump.h"

#include "Core/dbg_Log.h"
#include "Core/mem_Allocator.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace mem {

namespace {

class LogDumpOut final : public DumpOut {
public:
  void print(const char* text) override { Log::print("%s", text); }
};

// Decimal with an apostrophe between groups of three digits (65'536).
const char* grouped(int64_t v, char (&buf)[32])
{
  char digits[24];
  uint64_t m = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  int n = 0;
  do {
    digits[n++] = char('0' + m % 10);
    m /= 10;
  } while (m);
  int o = 0;
  if (v < 0) buf[o++] = '-';
  for (int i = n - 1; i >= 0; --i) {
    buf[o++] = digits[i];
    if (i > 0 && i % 3 == 0) buf[o++] = '\'';
  }
  buf[o] = 0;
  return buf;
}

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
  char text[512];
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
  int64_t current = 0, allocs = 0, frees = 0, reallocs = 0;
  char b[5][32];
  for (int i = 0; i < listed(); ++i) {
    const Allocator* a = allocator_at(i);
    if (!a) continue;
    const AllocStats& s = a->stats();
    put(out, fmt, a->name(), grouped(s.peak, b[0]), grouped(s.current, b[1]), grouped(s.alloc_count, b[2]),
        grouped(s.free_count, b[3]), grouped(s.realloc_count, b[4]));
    current += s.current;
    allocs += s.alloc_count;
    frees += s.free_count;
    reallocs += s.realloc_count;
  }
  line(out, '-');
  put(out, fmt, "TOTAL", "<no-use>", grouped(current, b[0]), grouped(allocs, b[1]), grouped(frees, b[2]),
      grouped(reallocs, b[3]));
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
  char b[7][32];
  for (int i = 0; i < listed(); ++i) {
    const Allocator* a = allocator_at(i);
    if (!a) continue;
    const AllocStats& s = a->stats();
    put(out, "%-15s %-15s %-10s %-10s %-10s %-10s %-10s %-10s\n", a->name(), grouped(s.peak, b[0]),
        grouped(s.alloc_count, b[1]), grouped(s.free_count, b[2]), grouped(s.realloc_count, b[3]),
        grouped(s.resize_count, b[4]), grouped(s.expand_count, b[5]), grouped(s.shrink_count, b[6]));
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
    std::memset(text, 0, sizeof text);
    a->dump_stats(sizeof text, text);
    text[sizeof text - 1] = 0;
    out.print(text);
  }
}

} // namespace mem
