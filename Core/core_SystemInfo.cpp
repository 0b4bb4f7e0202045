/*
 * Collects facts about the machine and the running program from the os layer. SystemInfo::query
 * fills a struct owned by the caller afresh each time, while BuildInfo keeps one process-wide
 * record that its constructor fills, partly through that same query. Every BuildInfo getter goes
 * through data(), so whichever is called first builds the record.
 */
#include "Core/core_SystemInfo.h"

#include "Core/core_Array.h"
#include "Core/core_Hash.h"
#include "Core/mem_Allocator.h"
#include "Platform/os/os_SystemInfo.h"

#include <cstdio>
#include <cstring>
#include <mutex>

void SystemInfo::format_features(uint32_t bits, char* out, size_t size)
{
  // The three separating blanks are printed even for missing bits: SSE and SSE3 alone give " SSE
  // SSE3", and no bits give three blanks.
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
  // The initializer of a function-local static runs once even when several threads arrive
  // together; the others wait for it.
  static const char* const text = [] {
    // The first call only measures; the second fills a block one byte longer, for the terminator.
    // A failed allocation leaves null, which the return turns into an empty text.
    size_t len = os::command_line(nullptr, 0);
    char* t = static_cast<char*>(mem::str_mem().alloc(len + 1));
    if (t) os::command_line(t, len + 1);
    return t;
  }();
  return text ? text : "";
}

#ifndef TARNIS_INTERNAL_NAME
#define TARNIS_INTERNAL_NAME ""
#endif
#ifndef TARNIS_SPECIAL_BUILD
#define TARNIS_SPECIAL_BUILD ""
#endif

namespace {

struct BuildInfoData {
  FixedString<123> os_name;
  Array<char> program_path{&mem::str_mem()};
  FixedString<27> title_id;
  bool has_title_id = false;
  FixedString<251> computer_id;
  FixedString<295> user_id;
  std::mutex lock;

  BuildInfoData()
  {
    SystemInfo sys;
    SystemInfo::query(sys);
    os_name.set(sys.os_name[0] ? sys.os_name : "Unknown OS");

    char path[4096];
    // The terminator is stored with the path, so program_path() can hand out the array's start as
    // a C string; without a path the array stays empty.
    if (os::executable_path(path, sizeof path)) program_path.add(uint32_t(std::strlen(path)) + 1, path);

    BuildInfo::default_title_id(TARNIS_INTERNAL_NAME, TARNIS_SPECIAL_BUILD, title_id);
    has_title_id = !(title_id == BuildInfo::NoTitleId);

    char name[256] = "";
    os::host_name(name, sizeof name);
    computer_id.set_256("pc-%x", calc_hash(name));
    // Cleared so that a user lookup that writes nothing hashes an empty text, not the computer's
    // name left in the buffer.
    name[0] = 0;
    os::user_name(name, sizeof name);
    user_id.set_256("usr-%x", calc_hash(name));
  }
};

BuildInfoData& data()
{
  static BuildInfoData d;
  return d;
}

// The text without blanks, cut to fit.
void copy_without_blanks(char* out, size_t size, const char* text)
{
  size_t used = 0;
  // The + 1 keeps a byte for the terminator, so size must be at least 1. Null text gives an empty
  // result.
  for (; text && *text && used + 1 < size; ++text)
    if (*text != ' ' && *text != '\t') out[used++] = *text;
  out[used] = 0;
}

} // namespace

void BuildInfo::default_title_id(const char* internal_name, const char* special_build, FixedString<27>& out)
{
  char a[256], b[256];
  copy_without_blanks(a, sizeof a, internal_name);
  copy_without_blanks(b, sizeof b, special_build);
  // "My Game" and "beta 2" give "MyGame.beta2"; a single piece stands alone without the dot.
  if (a[0] && b[0])
    out.set_256("%s.%s", a, b);
  else
    out.set(a[0] ? a : b[0] ? b : NoTitleId);
}

const char* BuildInfo::os_name() { return data().os_name.c_str(); }

const char* BuildInfo::program_path()
{
  const Array<char>& p = data().program_path;
  return p.count() ? p.begin() : "";
}

const char* BuildInfo::title_id() { return data().title_id.c_str(); }
bool BuildInfo::has_title_id() { return data().has_title_id; }
const char* BuildInfo::computer_id() { return data().computer_id.c_str(); }
const char* BuildInfo::user_id() { return data().user_id.c_str(); }

void BuildInfo::set_title_id(const char* name, int number)
{
  BuildInfoData& d = data();
  d.lock.lock();
  d.title_id.set_256("%s.%d", name ? name : "", number);
  // The flag follows the text, so name "TITLEID" with number 0 counts as having no title id.
  d.has_title_id = !(d.title_id == NoTitleId);
  d.lock.unlock();
}
