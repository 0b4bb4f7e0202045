#pragma once
// Facts about the machine, the operating system, the user and this process.
#include <cstddef>
#include <cstdint>

namespace os {

// The kernel's name and release (uname); false when they cannot be read.
bool kernel_name(char* name, size_t name_size, char* release, size_t release_size);

// The distribution's PRETTY_NAME from /etc/os-release (or /usr/lib/os-release); false when neither has it.
bool distribution_name(char* out, size_t size);
// The value of key in the text of an os-release file (KEY=value lines, value optionally quoted).
bool os_release_value(const char* text, const char* key, char* out, size_t size);

// Processor brand text (CPUID leaves 0x80000002-4, else /proc/cpuinfo "model name"), blanks trimmed.
bool cpu_brand(char* out, size_t size);

enum CpuFeature : uint32_t {
  CpuMMX = 1u << 0,
  CpuSSE = 1u << 1,
  CpuSSE2 = 1u << 2,
  CpuSSE3 = 1u << 3,
};
// CpuFeature bits from CPUID leaf 1; 0 on processors without CPUID.
uint32_t cpu_features();

// Host and user names; false when the system does not tell them.
bool host_name(char* out, size_t size);
bool user_name(char* out, size_t size);

// Full path of the running executable; false when it cannot be read or does not fit.
bool executable_path(char* out, size_t size);

// The process's arguments joined by blanks, each argument holding white space put in double quotes;
// returns the length needed (may exceed size - 1, in which case the text is cut).
size_t command_line(char* out, size_t size);

} // namespace os
