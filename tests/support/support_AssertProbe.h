#pragma once
// Tells whether an assertion was reported while it was alive, by watching the log the reporter prints to.
#include <string>

#include "tests/support/support_CaptureLog.h"

namespace support {

class AssertProbe {
public:
  AssertProbe() = default;
  AssertProbe(const AssertProbe&) = delete;
  AssertProbe& operator=(const AssertProbe&) = delete;

  // True when the text of the given expression was reported.
  bool reported(const char* expression) const { return _log.contains(expression); }

private:
  CaptureLog _log;
};

} // namespace support
