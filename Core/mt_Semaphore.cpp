/*
 * Wraps a system counting semaphore and raises a SystemError when an operation is refused. After a
 * failed creation, signal and wait return silently and try_wait gives false, which then does not
 * mean a time-out.
 */
#include "Core/mt_Semaphore.h"

#include "Core/dbg_Assert.h"

// Starts full: with n = 3, three waits pass and a fourth blocks until a signal.
Semaphore::Semaphore(int32_t n) : Semaphore(n, n) {}

Semaphore::Semaphore(int32_t n, int32_t max)
{
  TASSERT(n >= 0 && max > 0 && n <= max);
  if (!_handle.create(n, max))
    raise_error(mt::SystemError, "cannot create semaphore");
}

Semaphore::~Semaphore() { _handle.destroy(); }

void Semaphore::signal(int32_t count)
{
  if (!_handle.is_created()) return;
  if (!_handle.signal(count))
    raise_error(mt::SystemError, "cannot signal semaphore");
}

void Semaphore::wait()
{
  if (!_handle.is_created()) return;
  if (!_handle.wait())
    raise_error(mt::SystemError, "wait for semaphore failed");
}

bool Semaphore::try_wait(uint32_t milliseconds)
{
  if (!_handle.is_created()) return false;
  // The extra millisecond keeps a zero wait a real, if short, wait; the longest wait stays the longest.
  switch (_handle.wait_for(milliseconds == UINT32_MAX ? milliseconds : milliseconds + 1)) {
  case os::Semaphore::WaitResult::Taken: return true;
  case os::Semaphore::WaitResult::TimedOut: return false;
  // Leaves the switch so that the error is raised below.
  case os::Semaphore::WaitResult::Failed: break;
  }
  raise_error(mt::SystemError, "wait for semaphore failed");
  return false;
}
