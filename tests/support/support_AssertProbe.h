#pragma once
// Tells whether an assertion was reported while it was alive, by watching what the reporter writes to
// stderr. Only a positive finding is trusted: a reporter that writes elsewhere reads as "none".
#include <gtest/gtest.h>

#include <string>

namespace support {

class AssertProbe {
public:
  AssertProbe() { testing::internal::CaptureStderr(); }
  ~AssertProbe()
  {
    if (!_done) testing::internal::GetCapturedStderr();
  }
  AssertProbe(const AssertProbe&) = delete;
  AssertProbe& operator=(const AssertProbe&) = delete;

  // Ends the capture; true when the text of the given expression was reported.
  bool reported(const char* expression)
  {
    if (!_done) {
      _text = testing::internal::GetCapturedStderr();
      _done = true;
    }
    return _text.find(expression) != std::string::npos;
  }

private:
  std::string _text;
  bool _done = false;
};

} // namespace support
