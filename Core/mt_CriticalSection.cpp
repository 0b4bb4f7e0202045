#include "Core/mt_CriticalSection.h"

#include "Platform/os/os_Debug.h"
#include "Platform/os/os_Thread.h"

namespace {
constexpr uint32_t SpinCount = 4000;
}

CriticalSection::CriticalSection() : _section(SpinCount) {}

CriticalSection::~CriticalSection() {}

void CriticalSection::lock()
{
  // Returning without the lock would let the caller run unprotected; a refused wait is retried instead.
  while (!_section.lock()) {
    os::debug_output("cannot lock mutex\n");
    os::yield_thread();
  }
}

void CriticalSection::unlock() { _section.unlock(); }
