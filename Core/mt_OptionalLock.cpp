/*
 * Forwards to a recursive mutex through a pointer that the destructor clears, turning later calls
 * into no-ops.
 */
#include "Core/mt_OptionalLock.h"

#include "Platform/os/os_Debug.h"

OptionalLock::OptionalLock(const char*) : _section(0), _active(&_section) {}

OptionalLock::~OptionalLock()
{
  _active = nullptr;
  os::debug_output("CriticalSection::~CriticalSection()\n");
}

void OptionalLock::lock()
{
  if (_active) _active->lock();
}

void OptionalLock::unlock()
{
  if (_active) _active->unlock();
}
