#include "Core/core_SystemInfo.h"

#include "Core/mem_Allocator.h"
#include "Platform/os/os_SystemInfo.h"

#include <cstdio>
#include <cstring>

void SystemInfo::format_features(uint32_t bits, char* out, size_t size)
{
  std::snprintf(out, size, "%s %s %s %s", bits & os::CpuMMX ? "MMX" : "", bits & os::CpuSSE ? "SSE" : "",
                bits & os::CpuSSE2 ? "SSE2" : "", bits & os::CpuSSE3 ? "SSE3" : "");
}

void SystemInfo::query(SystemInfo& out)
{
  out = SystemInfo{};
  char release[64] = {}, distribution[96] = {};
  os::kernel_name(out.os_name, sizeof out.os_name, release, sizeof release);
  bool has_distribution = os::distribution_name(distribution, sizeof distribution);
  if (has_distribution && release[0])
    std::snprintf(out.extra, sizeof out.extra, "%s, kernel %s", distribution, release);
  else if (release[0])
    std::snprintf(out.extra, sizeof out.extra, "kernel %s", release);
  else if (has_distribution)
    std::snprintf(out.extra, sizeof out.extra, "%s", distribution);
  os::cpu_brand(out.cpu_name, sizeof out.cpu_name);
  format_features(os::cpu_features(), out.cpu_features, sizeof out.cpu_features);
}

const char* get_command_line()
{
  static const char* const text = [] {
    size_t len = os::command_line(nullptr, 0);
    char* t = static_cast<char*>(mem::str_mem().alloc(len + 1));
    if (t) os::command_line(t, len + 1);
    return t;
  }();
  return text ? text : "";
}
