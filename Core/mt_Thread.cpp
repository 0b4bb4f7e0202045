/*
 * Runs a Runnable on a native thread that can be started again once it has ended, and keeps
 * per-thread objects in a context. Name and priority may be set before the start: they are stored,
 * and start applies them to the new thread. The new thread waits in entry on the _released flag
 * until start has finished its set-up, then publishes itself as the current thread and runs the
 * work. The handle is atomic and is swapped for null when it is joined or released.
 */
#include "Core/mt_Thread.h"

#include <cstring>

#include "Core/dbg_Log.h"
#include "Core/mt_ScopedLock.h"
#include "Platform/os/os_Error.h"
#include "Platform/os/os_NativeThread.h"
#include "Platform/os/os_Time.h"

namespace mt {

ThreadContext::~ThreadContext()
{
  for (Item& i : _items) mem::std_mem().destroy(i.object);
  _items.clear();
}

// Takes ownership of the object whether it succeeds or not: on false the object is already
// destroyed and must not be used.
bool ThreadContext::set(uint32_t key, Object* object)
{
  for (Item& i : _items)
    if (i.key == key) {
      // Setting the same object again must not destroy it.
      if (i.object != object) mem::std_mem().destroy(i.object);
      i.object = object;
      return true;
    }
  Item item{key, object};
  if (_items.add(1, &item) == ArrayFailed) {
    mem::std_mem().destroy(object);
    return false;
  }
  return true;
}

Object* ThreadContext::find(uint32_t key) const
{
  for (const Item& i : _items)
    if (i.key == key) return i.object;
  return nullptr;
}

} // namespace mt

namespace {

const char* const Channel = "Thread";

// Set only while entry runs the work, so current gives null on threads not started here.
thread_local Thread* t_current = nullptr;

std::atomic<uint32_t> g_thread_count{0};
// Without the privilege to raise priorities every raise fails the same way; one report says it all.
std::atomic<bool> g_priority_reported{false};

// False when the system refuses; the object stays valid, the thread runs on at its old priority.
bool set_native_priority(os::NativeThread* t, int priority)
{
  if (os::thread_set_priority(t, priority)) return true;
  // The exchange lets only the first refusal through, even when several threads fail at once.
  if (!g_priority_reported.exchange(true)) mt::raise_error(mt::SystemError, "cannot set thread priority");
  return false;
}

void report_system_failure(const char* what)
{
  char text[256];
  os::error_text(os::last_error(), text, sizeof text);
  Log::error(Channel, "%s failed : %s\n", what, text);
}

} // namespace

const Thread::PriorityItem Thread::PriorityItems[5] = {
    {"lowest", Lowest}, {"low", Low}, {"normal", Normal}, {"high", High}, {"highest", Highest}};

// fetch_add returns the old count, so the first thread gets number 1.
Thread::Thread(const char* name) : _number(g_thread_count.fetch_add(1, std::memory_order_relaxed) + 1)
{
  _name.set(name);
}

Thread::~Thread()
{
  destroy_context();
  // No wait here: an owner that needs the thread ended joins it first.
  os::thread_release(_handle.exchange(nullptr));
}

FixedString<Thread::MaxNameLength> Thread::name() const
{
  ScopedLock<CriticalSection> hold(_lock);
  return _name;
}

void Thread::set_name(const char* name)
{
  if (!name) return;
  ScopedLock<CriticalSection> hold(_lock);
  // Workers restore their name after every job: an unchanged name needs no system call.
  if (std::strcmp(_name.c_str(), name) == 0) return;
  _name.set(name);
  if (os::NativeThread* t = _handle.load(std::memory_order_acquire)) os::thread_set_name(t, _name.c_str());
}

void Thread::apply_priority(int priority)
{
  os::NativeThread* t = _handle.load(std::memory_order_acquire);
  // Before a start there is nothing to change; start reads the stored priority itself.
  if (t && os::thread_running(t)) set_native_priority(t, priority);
}

void Thread::set_priority(int priority)
{
  if (priority < Lowest) priority = Lowest;
  if (priority > Highest) priority = Highest;
  // The exchange returns the old value, so an unchanged priority costs no system call.
  if (_priority.exchange(priority, std::memory_order_relaxed) == priority) return;
  apply_priority(priority);
}

// The runnable is not owned and must live until its run has ended.
bool Thread::start(mt::Runnable* runnable)
{
  os::NativeThread* old = _handle.load(std::memory_order_acquire);
  if (old && os::thread_running(old)) {
    raise_error(mt::SystemError, "thread already running");
    return false;
  }
  // The earlier run has ended; it is joined here before a new handle takes its place.
  if (old) os::thread_join(_handle.exchange(nullptr));

  _runnable = runnable;
  // Must be cleared before the thread is created, or a true left from an earlier run would let
  // entry go ahead during the set-up.
  _released.store(false, std::memory_order_relaxed);
  os::NativeThread* t = os::thread_create(&Thread::entry, this, _stack_size);
  if (!t) {
    raise_error(mt::SystemError, "cannot create thread");
    return false;
  }
  _handle.store(t, std::memory_order_release);
  {
    ScopedLock<CriticalSection> hold(_lock);
    os::thread_set_name(t, _name.c_str());
  }

  int priority = _priority.load(std::memory_order_relaxed);
  bool priority_set = priority == Normal || set_native_priority(t, priority);
  // Skipped when the priority was refused. The mask is cut to the processors the process may use:
  // 1100 with a process mask of 0110 gives 0100. A failure is raised, but the thread still starts
  // and start returns true.
  if (priority_set && _affinity) {
    uint64_t process_mask = 0;
    if (!os::process_affinity(&process_mask)) {
      report_system_failure("GetProcessAffinityMask");
      raise_error(mt::SystemError, "cannot set thread affinity");
    } else if (!os::thread_set_affinity(t, _affinity & process_mask)) {
      report_system_failure("SetThreadAffinityMask");
      raise_error(mt::SystemError, "cannot set thread affinity");
    }
  }

  // Only now may the runnable begin: it sees the handle, the name, the priority and the affinity.
  _released.store(true, std::memory_order_release);
  _released.notify_all();
  return true;
}

void Thread::entry(void* self)
{
  Thread* thread = static_cast<Thread*>(self);
  // Pairs with the release store in start, so what start wrote before it is visible here.
  thread->_released.wait(false, std::memory_order_acquire);
  t_current = thread;
  thread->_runnable->run();
  // The runnable may have destroyed the thread object; it is not touched again.
  t_current = nullptr;
}

bool Thread::is_running() const { return os::thread_running(_handle.load(std::memory_order_acquire)); }

bool Thread::join()
{
  os::NativeThread* t = _handle.load(std::memory_order_acquire);
  // A thread waiting for its own end would not return. False also means it was not started or is
  // already joined.
  if (!t || os::thread_is_current(t)) return false;
  os::thread_join(_handle.exchange(nullptr));
  return true;
}

mt::ThreadContext* Thread::ensure_context()
{
  if (!_context) _context = mem::std_mem().make<mt::ThreadContext>();
  return _context;
}

void Thread::destroy_context()
{
  mem::std_mem().destroy(_context);
  // Cleared so that the next ensure_context builds a new one.
  _context = nullptr;
}

Thread* Thread::current() { return t_current; }

void Thread::sleep(uint32_t ms) { os::sleep_ms(ms); }
