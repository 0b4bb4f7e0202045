#include "Platform/os/os_Event.h"

#include <climits>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace os {

namespace {
long event_futex(std::atomic<uint32_t>* word, int op, uint32_t value)
{
  return syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), op, value, nullptr, nullptr, 0);
}
} // namespace

Event::~Event() { destroy(); }

bool Event::create(bool auto_reset)
{
  _auto_reset = auto_reset;
  _signalled.store(0, std::memory_order_relaxed);
  _sleepers.store(0, std::memory_order_relaxed);
  _created = true;
  return true;
}

void Event::destroy() { _created = false; }

bool Event::signal()
{
  if (!_created) return false;
  // Sequentially consistent on both sides: either the waiter sees the signal, or the signaller sees the
  // waiter and wakes it.
  _signalled.store(1, std::memory_order_seq_cst);
  if (_sleepers.load(std::memory_order_seq_cst))
    event_futex(&_signalled, FUTEX_WAKE_PRIVATE, _auto_reset ? 1 : INT_MAX);
  return true;
}

bool Event::reset()
{
  if (!_created) return false;
  _signalled.store(0, std::memory_order_release);
  return true;
}

bool Event::try_pass()
{
  if (!_auto_reset) return _signalled.load(std::memory_order_acquire) != 0;
  uint32_t one = 1;
  return _signalled.compare_exchange_strong(one, 0, std::memory_order_acquire, std::memory_order_relaxed);
}

bool Event::wait()
{
  if (!_created) return false;
  if (try_pass()) return true;
  _sleepers.fetch_add(1, std::memory_order_seq_cst);
  // An auto-reset event woken for one waiter may be taken by a running thread first; sleep again then.
  while (!try_pass()) event_futex(&_signalled, FUTEX_WAIT_PRIVATE, 0);
  _sleepers.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

} // namespace os
