/*
 * Sets up the engine lock's spin count and handles a refused wait by reporting it, yielding and
 * trying again until it succeeds.
 */
#include "Core/mt_CriticalSection.h"

#include "Platform/os/os_Debug.h"
#include "Platform/os/os_Thread.h"

namespace {
constexpr uint32_t SpinCount = 4000;
}

CriticalSection::CriticalSection() : _section(SpinCount) {}

CriticalSection::~CriticalSection() {}

void CriticalSection::lock_refused()
{
  do {
    os::debug_output("cannot lock mutex\n");
    os::yield_thread();
  } while (!_section.lock());
}
