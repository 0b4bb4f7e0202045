#pragma once
// Bug reports: a failed assertion or a crash becomes a sequence of XML documents sent over the report
// stream (dbg_AutobugStream.h): the report proper, the log file, attachments and one optional extra
// detail, each followed by a zero byte. The texts that never change while the process runs are built once.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/dbg_DebugManager.h"

namespace io {
class OutStream;
}
class AutoBugReport;

struct BugReportExtraStreams {
  io::OutStream* content; // letter-encoded
  io::OutStream* raw;
};

// Extension points handed back to the hooks as their user data; only attachments is set in this game.
struct BugReportHooks {
  int (*chained_assert)(const char* expression, const char* message, const char* file, int line, bool silent,
                        BugReportHooks* hooks) = nullptr;
  int (*chained_exception)(const char* summary, const char* description, const uintptr_t* addresses,
                           uint32_t count, const dbg::ExceptionRecord* record, void* data) = nullptr;
  void* chained_exception_data = nullptr;
  void (*repro_steps)(Array<char>* out, const char* expression, const char* message, const char* file,
                      int line) = nullptr;
  void (*extra_detail)(const BugReportExtraStreams& streams) = nullptr;
  void (*attachments)(AutoBugReport& report) = nullptr;
};

class AutoBugReport {
public:
  static constexpr uint32_t SilentLimit = 1000;
  static constexpr uint32_t LogWholeLimit = 10485688;
  static constexpr uint32_t LogPartSize = 5242844;
  // Module platform codes; Linux is ours, the others are the table's.
  enum Platform : int { PlatformWin32 = 1, PlatformAny = 777, PlatformLinux = 10 };

  // Builds the program information and registers the report server. An empty host registers nothing,
  // and then no report is written (the chained hooks still run).
  static void init(const char* server_host);
  // The result asks the assertion path to stop in the debugger.
  static bool file_assert(const char* expression, const char* message, const char* file, int line, bool silent,
                          BugReportHooks* hooks);
  static void file_exception(const char* summary, const char* description, const uintptr_t* addresses,
                             uint32_t count, const dbg::ExceptionRecord* record, bool append_location,
                             BugReportHooks* hooks);
  static const char* platform_name(int code);
  // The documents of an assertion report, each followed by its zero byte, written into any stream: what
  // a report sends, for checks of its form. No gate, no hook.
  static void write_assert_documents(io::OutStream* out, const char* expression, const char* message,
                                     const char* file, int line, bool silent, const char* repro,
                                     const uintptr_t* addresses, uint32_t count);
  // A new session for the filing gates: the filed flag and the silent count start again (tests).
  static void reset_session();

  // For attachment writers: each attachment between its own begin and end.
  void begin_attachment(const char* file_name);
  void end_attachment();

  io::OutStream* content = nullptr;
  io::OutStream* content2 = nullptr;
  io::OutStream* raw = nullptr;
  const dbg::ExceptionRecord* exception_record = nullptr;
  bool m_started = false;
};
