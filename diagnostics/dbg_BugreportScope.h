#pragma once
// While the one scope lives, failed assertions and crashes are filed as bug reports: it hooks the crash
// handler's assertion and crash callbacks and adds the process list to every report.
#include <cstdint>

#include "Core/dbg_CrashHooks.h"
#include "diagnostics/dbg_AutoBugReport.h"

class BugreportScope {
public:
  // server_host: the report server setting, read at the first construction only; empty sends nothing.
  explicit BugreportScope(const char* server_host);
  ~BugreportScope();
  BugreportScope(const BugreportScope&) = delete;
  BugreportScope& operator=(const BugreportScope&) = delete;

  static int on_assert(const char* expression, const char* message, const char* file, int line, bool silent,
                       void* hooks);
  static int on_exception(const char* summary, const char* description, const uintptr_t* addresses, uint32_t count,
                          const dbg::ExceptionRecord* record, void* hooks);
  static void write_process_list(AutoBugReport& report);

  static BugReportHooks& hooks();
  static uint32_t initializations();
};
