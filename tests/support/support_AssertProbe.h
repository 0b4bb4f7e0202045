#pragma once
// Records the assertions reported while it lives (expression and message), through the assert
// callback; the previous callback is put back afterwards. Not for use across threads.
#include <string>
#include <vector>

#include "Core/dbg_CrashHooks.h"

namespace support {

class AssertProbe {
public:
  AssertProbe() { _prev = dbg::set_assert_callback(&AssertProbe::record, this); }
  ~AssertProbe() { dbg::set_assert_callback(_prev.callback, _prev.user_data); }
  AssertProbe(const AssertProbe&) = delete;
  AssertProbe& operator=(const AssertProbe&) = delete;

  // True when a reported expression, message or file contains the text.
  bool reported(const char* text) const
  {
    for (const std::string& r : _reports)
      if (r.find(text) != std::string::npos) return true;
    return false;
  }
  size_t count() const { return _reports.size(); }
  // The first report, empty when none came.
  std::string first() const { return _reports.empty() ? std::string() : _reports.front(); }

private:
  static int record(const char* expression, const char* message, const char* file, int, bool, void* self)
  {
    static_cast<AssertProbe*>(self)->_reports.push_back(std::string(expression ? expression : "") + " | " +
                                                         (message ? message : "") + " | " + (file ? file : ""));
    return 0;
  }

  std::vector<std::string> _reports;
  dbg::AssertHook _prev;
};

} // namespace support
