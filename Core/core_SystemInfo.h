#pragma once
// What the program reports about the machine it runs on.
#include <cstddef>
#include <cstdint>

struct SystemInfo {
  char os_name[128] = {};
  char extra[128] = {};
  char cpu_name[64] = {};
  char cpu_features[64] = {};

  // OS name: the kernel's name ("Linux"); extra: the distribution's name and the kernel release.
  static void query(SystemInfo& out);
  // "%s %s %s %s" of MMX, SSE, SSE2 and SSE3, each empty when the os::CpuFeature bit is missing.
  static void format_features(uint32_t bits, char* out, size_t size);
};

// The process command line as the system gives it (the empty text when there is none); made on first request.
const char* get_command_line();
