#pragma once
// What the program reports about the machine it runs on.
#include <cstddef>
#include <cstdint>

#include "Core/core_FixedString.h"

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

// Who and what is running: the OS, the program file, the build's title id and anonymous ids of the computer
// and the user (hashes of their names). Built on the first question from whichever thread asks first.
class BuildInfo {
public:
  static constexpr const char* NoTitleId = "TITLEID.0";

  static const char* os_name();
  static const char* program_path();
  static const char* title_id();
  static bool has_title_id();
  static const char* computer_id();
  static const char* user_id();

  // "%s.%d" of name and number, cut to 27 characters.
  static void set_title_id(const char* name, int number);

  // The title id the build constants give: their pieces without blanks, joined by '.'; NoTitleId when
  // the build set neither.
  static void default_title_id(const char* internal_name, const char* special_build, FixedString<27>& out);
};
