#pragma once
// Pauses the leak checker over a load that a library leaks by design, so the test's own leaks still fail
// it. Nothing happens in a build without a leak checker (the release and thread-sanitizer trees).
#if defined(TARNIS_SANITIZE) && !defined(TARNIS_TSAN)
#include <sanitizer/lsan_interface.h>
#define SUPPORT_LEAK_CHECKER 1
#endif

namespace support {

class LeakCheckPause {
public:
  LeakCheckPause()
  {
#if defined(SUPPORT_LEAK_CHECKER)
    __lsan_disable();
#endif
  }
  ~LeakCheckPause()
  {
#if defined(SUPPORT_LEAK_CHECKER)
    __lsan_enable();
#endif
  }
  LeakCheckPause(const LeakCheckPause&) = delete;
  LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

} // namespace support
