/*
 * Collects facts from system calls, CPUID and text files into buffers the caller owns.
 * read_small_file ends its data with a zero so the parsers can use string functions, and copy_text
 * does most of the bounded copying. Cut text is still terminated, but only some functions report
 * the cut: host_name and user_name return false, while kernel_name, os_release_value and cpu_brand
 * do not.
 */
#include "Platform/os/os_SystemInfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define TARNIS_HAS_CPUID 1
#endif

namespace os {
namespace {

// Copies at most size - 1 bytes and returns false when text was lost: "Linux" into 4 bytes leaves
// "Lin".
bool copy_text(char* out, size_t size, const char* text, size_t len)
{
  if (!out || size == 0) return false;
  size_t n = len < size - 1 ? len : size - 1;
  std::memcpy(out, text, n);
  out[n] = 0;
  return n == len;
}

void trim_in_place(char* s)
{
  size_t start = 0, len = std::strlen(s);
  while (start < len && (s[start] == ' ' || s[start] == '\t')) ++start;
  while (len > start && (s[len - 1] == ' ' || s[len - 1] == '\t' || s[len - 1] == '\n')) --len;
  // Source and target overlap, which memcpy does not allow.
  std::memmove(s, s + start, len - start);
  s[len - start] = 0;
}

// Reads a small text file whole; empty on failure.
std::vector<char> read_small_file(const char* path, size_t limit)
{
  std::vector<char> text;
  FILE* f = std::fopen(path, "rb");
  if (!f) return text;
  char buf[4096];
  // The limit is tested before each block, so the result can pass it by up to 4095 bytes.
  size_t n;
  while (text.size() < limit && (n = std::fread(buf, 1, sizeof buf, f)) > 0) text.insert(text.end(), buf, buf + n);
  std::fclose(f);
  // Even an empty file yields this one zero, so an empty vector means the file could not be
  // opened.
  text.push_back(0);
  return text;
}

} // namespace

bool kernel_name(char* name, size_t name_size, char* release, size_t release_size)
{
  utsname u;
  if (uname(&u) != 0) return false;
  // copy_text skips a null or zero-sized buffer, so a caller may ask for just one of the two
  // texts.
  copy_text(name, name_size, u.sysname, std::strlen(u.sysname));
  copy_text(release, release_size, u.release, std::strlen(u.release));
  return true;
}

bool os_release_value(const char* text, const char* key, char* out, size_t size)
{
  if (!text || !key || !out || size == 0) return false;
  size_t key_len = std::strlen(key);
  for (const char* line = text; *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    // The '=' must follow the key directly, or "VERSION" would match "VERSION_ID=". The length
    // test keeps that look-up inside the line.
    if (size_t(end - line) > key_len && std::strncmp(line, key, key_len) == 0 && line[key_len] == '=') {
      const char* v = line + key_len + 1;
      const char* v_end = end;
      if (v_end > v && v_end[-1] == '\r') --v_end;
      // Only a matching pair of quotes is removed; a lone quote stays, and escapes inside the
      // value are copied as they stand.
      if (v_end - v >= 2 && (*v == '"' || *v == '\'') && v_end[-1] == *v) {
        ++v;
        --v_end;
      }
      copy_text(out, size, v, size_t(v_end - v));
      return true;
    }
    // A last line without a newline leaves end on the terminator, which stops the loop.
    line = *end ? end + 1 : end;
  }
  return false;
}

bool distribution_name(char* out, size_t size)
{
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::vector<char> text = read_small_file(path, 65536);
    if (!text.empty() && os_release_value(text.data(), "PRETTY_NAME", out, size)) return true;
  }
  return false;
}

bool cpu_brand(char* out, size_t size)
{
  if (!out || size == 0) return false;
  out[0] = 0;
#ifdef TARNIS_HAS_CPUID
  unsigned a, b, c, d;
  // The first leaf reports the highest extended leaf; the brand needs all up to 0x80000004. Three
  // leaves of four 4-byte registers give 48 characters, which may lack a terminator, hence the
  // 49th byte.
  if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000004u) {
    unsigned regs[12];
    for (unsigned i = 0; i < 3; ++i) __get_cpuid(0x80000002u + i, &regs[i * 4], &regs[i * 4 + 1], &regs[i * 4 + 2], &regs[i * 4 + 3]);
    char brand[49];
    std::memcpy(brand, regs, 48);
    brand[48] = 0;
    trim_in_place(brand);
    if (brand[0]) {
      copy_text(out, size, brand, std::strlen(brand));
      return true;
    }
  }
#endif
  std::vector<char> info = read_small_file("/proc/cpuinfo", 1 << 20);
  if (info.empty()) return false;
  for (const char* line = info.data(); *line;) {
    const char* end = std::strchr(line, '\n');
    if (!end) end = line + std::strlen(line);
    // The file repeats this line for each processor; the first one with a colon decides.
    if (std::strncmp(line, "model name", 10) == 0) {
      const char* colon = static_cast<const char*>(std::memchr(line, ':', size_t(end - line)));
      if (colon) {
        copy_text(out, size, colon + 1, size_t(end - colon - 1));
        trim_in_place(out);
        return out[0] != 0;
      }
    }
    line = *end ? end + 1 : end;
  }
  return false;
}

uint32_t cpu_features()
{
  uint32_t bits = 0;
#ifdef TARNIS_HAS_CPUID
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    // CPUID's scattered bits are mapped to the header's own flags, so callers do not depend on the
    // register layout.
    if (d & (1u << 23)) bits |= CpuMMX;
    if (d & (1u << 25)) bits |= CpuSSE;
    if (d & (1u << 26)) bits |= CpuSSE2;
    if (c & (1u << 0)) bits |= CpuSSE3;
  }
#endif
  return bits;
}

bool host_name(char* out, size_t size)
{
  char buf[256];
  if (gethostname(buf, sizeof buf) != 0) return false;
  // A name that was cut may come back without a terminator.
  buf[sizeof buf - 1] = 0;
  return copy_text(out, size, buf, std::strlen(buf));
}

bool user_name(char* out, size_t size)
{
  passwd pw;
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  // A missing entry is not an error: the call returns 0 and leaves found null. The name points
  // into buf, so it must be copied before returning.
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
    return copy_text(out, size, found->pw_name, std::strlen(found->pw_name));
  // Containers often run as a uid without a passwd entry; the environment is the next best witness.
  const char* env = getenv("USER");
  if (!env || !*env) env = getenv("LOGNAME");
  return env && *env && copy_text(out, size, env, std::strlen(env));
}

bool executable_path(char* out, size_t size)
{
  if (!out || size == 0) return false;
  // Offering the whole buffer exposes a cut: with size 8 a 7-byte path leaves room for the
  // terminator, while a result of 8 is refused.
  ssize_t n = readlink("/proc/self/exe", out, size);
  if (n < 0 || size_t(n) >= size) {
    out[0] = 0;
    return false;
  }
  out[n] = 0;
  return true;
}

size_t command_line(char* out, size_t size)
{
  std::vector<char> args = read_small_file("/proc/self/cmdline", 1 << 20);
  std::vector<char> text;
  if (!args.empty()) args.pop_back(); // the terminator read_small_file adds
  // Each argument ends in a zero byte. The arguments a, "b c" and an empty one become a "b c" "",
  // which returns 10. Quotes inside an argument are not escaped.
  for (size_t i = 0; i < args.size();) {
    const char* arg = args.data() + i;
    size_t len = strnlen(arg, args.size() - i);
    bool quote = len == 0 || std::strpbrk(arg, " \t\r\n") != nullptr;
    if (!text.empty()) text.push_back(' ');
    if (quote) text.push_back('"');
    text.insert(text.end(), arg, arg + len);
    if (quote) text.push_back('"');
    i += len + 1;
  }
  if (out && size) copy_text(out, size, text.data(), text.size());
  return text.size();
}

} // namespace os
