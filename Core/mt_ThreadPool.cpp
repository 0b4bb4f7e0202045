#include "Core/mt_ThreadPool.h"

#include "Core/dbg_Assert.h"
#include "Core/mt_Event.h"
#include "Core/mt_ScopedLock.h"
#include "Core/mt_Thread.h"
#include "Platform/os/os_Time.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

uint64_t now_s()
{
  os::Clock& c = os::clock();
  uint64_t f = c.frequency();
  return f ? c.ticks() / f : 0;
}

} // namespace

class ThreadPool::Worker final : public mt::Runnable {
public:
  Worker(int number, int stack_size) : _last_used(now_s()), _thread(nullptr)
  {
    char name[16];
    std::snprintf(name, sizeof name, "[#%06d]", number);
    _name.set(name);
    _thread.set_name(_name.c_str());
    _thread.set_stack_size(uint32_t(stack_size));
  }

  void run() override
  {
    _started.signal();
    for (;;) {
      _wake.wait();
      mt::Runnable* job;
      {
        ScopedLock<CriticalSection> hold(_lock);
        job = _target;
      }
      if (!job) break;
      {
        ScopedLock<CriticalSection> hold(_lock);
        _running = job;
      }
      job->run();
      {
        ScopedLock<CriticalSection> hold(_lock);
        _running = nullptr;
      }
      // A job may rename its thread or change its priority; the next job gets the worker as it was made.
      // Only this thread touches these, so the worker's lock is not needed for them.
      _thread.destroy_context();
      _thread.set_name(_name.c_str());
      _thread.set_priority(Thread::Normal);
      ScopedLock<CriticalSection> hold(_lock);
      _target = nullptr;
      _last_used = now_s();
      _idle = true;
      _idle_event.signal();
    }
  }

  bool _idle = true;
  uint64_t _last_used = 0;
  mt::Runnable* _target = nullptr;
  // The job inside its run, told to stop when the pool closes.
  mt::Runnable* _running = nullptr;
  FixedString<MaxNameLength> _name;
  Thread _thread;
  Event _wake{true};
  Event _idle_event{false};
  Event _started{true};
  CriticalSection _lock;
};

ThreadPool::ThreadPool(const char* name, int min_workers, int max_workers, int idle_time_s, int stack_size)
{
  TASSERT(min_workers >= 1 && max_workers >= min_workers && idle_time_s > 0);
  TASSERT(stack_size >= 0);
  _name.set(name);
  _min_workers = min_workers < 1 ? 1 : min_workers;
  _max_workers = max_workers < _min_workers ? _min_workers : max_workers;
  _idle_time = idle_time_s > 0 ? idle_time_s : 1;
  // A negative size would reach the system as an enormous one and no worker could start.
  _stack_size = stack_size > 0 ? stack_size : 0;
  ScopedLock<CriticalSection> hold(_lock);
  for (int i = 0; i < _min_workers; ++i)
    if (!create_worker()) break;
}

ThreadPool::~ThreadPool()
{
  {
    ScopedLock<CriticalSection> hold(_lock);
    _closing = true;
    // A job that runs until it is told to stop would keep its worker, and this destructor, for good.
    for (Worker* w : _workers) {
      ScopedLock<CriticalSection> hold_worker(w->_lock);
      if (w->_running) w->_running->request_stop();
    }
    for (Worker* w : _workers) retire(w);
    _workers.clear();
  }
  // Outside the lock: a job that is still running may ask this pool for a worker (and be refused).
  reap(true);
}

ThreadPool::Worker* ThreadPool::create_worker()
{
  Worker* w = mem::std_mem().make<Worker>(_worker_number + 1, _stack_size);
  if (!w) return nullptr;
  if (_workers.add(1, &w) == ArrayFailed) {
    mem::std_mem().destroy(w);
    return nullptr;
  }
  if (!w->_thread.start(w)) {
    _workers.remove(_workers.count() - 1);
    mem::std_mem().destroy(w);
    return nullptr;
  }
  ++_worker_number;
  w->_started.wait();
  return w;
}

ThreadPool::Worker* ThreadPool::acquire()
{
  if (++_acquisitions >= TrimInterval) trim();

  Worker* found = nullptr;
  for (Worker* w : _workers) {
    ScopedLock<CriticalSection> hold(w->_lock);
    if (w->_idle) {
      found = w;
      break;
    }
  }
  if (!found) {
    if (int(_workers.count()) >= _max_workers) {
      if (assert_failed("", "No threads available", __FILE__, __LINE__, false)) TARNIS_BREAK();
      return nullptr;
    }
    found = create_worker();
    if (!found) return nullptr;
  }

  ScopedLock<CriticalSection> hold(found->_lock);
  TASSERT(found->_idle);
  found->_idle = false;
  found->_idle_event.reset();
  return found;
}

bool ThreadPool::run(mt::Runnable* job)
{
  if (!job) return false;
  // The hand-over stays under the pool lock so that destruction cannot slip between taking a worker and
  // giving it the job.
  ScopedLock<CriticalSection> hold(_lock);
  if (_closing) return false;
  Worker* w = acquire();
  if (!w) return false;
  {
    ScopedLock<CriticalSection> hold_worker(w->_lock);
    TASSERT(w->_target == nullptr);
    w->_target = job;
    w->_thread.set_priority(Thread::Normal);
  }
  // Woken outside its lock, the worker does not wake into a lock that is still held.
  w->_wake.signal();
  return true;
}

void ThreadPool::trim()
{
  _acquisitions = 0;
  reap(false);
  if (int(_workers.count()) <= _min_workers) return;

  uint64_t now = now_s();
  Array<Worker*> busy{&mem::tmp_mem()}, recent{&mem::tmp_mem()}, old{&mem::tmp_mem()};
  for (Worker* w : _workers) {
    ScopedLock<CriticalSection> hold(w->_lock);
    Array<Worker*>& list = !w->_idle ? busy : now - w->_last_used < uint64_t(_idle_time) ? recent : old;
    list.add(1, &w);
  }
  int keep = int(busy.count() + recent.count());
  if (keep < _min_workers) keep = _min_workers;

  _workers.clear();
  int counted = int(busy.count());
  for (Array<Worker*>* list : {&recent, &old})
    for (Worker* w : *list) {
      if (counted < keep) {
        _workers.add(1, &w);
        ++counted;
      } else {
        retire(w);
      }
    }
  for (Worker* w : busy) _workers.add(1, &w);
}

void ThreadPool::retire(Worker* w)
{
  {
    ScopedLock<CriticalSection> hold(w->_lock);
    w->_target = nullptr;
  }
  if (!w->_thread.is_running()) {
    bury(w);
    return;
  }
  w->_wake.signal();
  // Nowhere to remember it: wait for it here rather than lose it.
  if (_retired.add(1, &w) == ArrayFailed) bury(w);
}

void ThreadPool::bury(Worker* w)
{
  w->_thread.join();
  mem::std_mem().destroy(w);
}

void ThreadPool::reap(bool wait)
{
  // When waiting this runs without the lock; no one else touches the list once the pool is closing.
  for (uint32_t i = 0; i < _retired.count();) {
    Worker* w = _retired[i];
    if (!wait && w->_thread.is_running()) {
      ++i;
      continue;
    }
    bury(w);
    _retired.remove(i);
  }
}

int ThreadPool::worker_count() const
{
  ScopedLock<CriticalSection> hold(_lock);
  return int(_workers.count());
}

int ThreadPool::idle_worker_count() const
{
  ScopedLock<CriticalSection> hold(_lock);
  int n = 0;
  for (Worker* w : _workers) {
    ScopedLock<CriticalSection> hold_worker(w->_lock);
    n += w->_idle ? 1 : 0;
  }
  return n;
}

FixedString<ThreadPool::MaxNameLength> ThreadPool::worker_name(int i) const
{
  ScopedLock<CriticalSection> hold(_lock);
  return i >= 0 && uint32_t(i) < _workers.count() ? _workers[uint32_t(i)]->_name : FixedString<MaxNameLength>();
}

namespace {
std::mutex g_instance_lock;
ThreadPool* g_instance = nullptr;
bool g_exit_hook = false;

void destroy_at_exit() { ThreadPool::destroy_instance(); }
} // namespace

ThreadPool& ThreadPool::instance()
{
  std::lock_guard<std::mutex> hold(g_instance_lock);
  if (!g_instance) {
    g_instance = mem::std_mem().make<ThreadPool>("default", 2, 16, 60, 0);
    // Registered after the allocators and the log exist, so it runs before their own teardown.
    if (!g_exit_hook) g_exit_hook = std::atexit(destroy_at_exit) == 0;
  }
  return *g_instance;
}

void ThreadPool::destroy_instance()
{
  ThreadPool* pool;
  {
    std::lock_guard<std::mutex> hold(g_instance_lock);
    pool = g_instance;
    g_instance = nullptr;
  }
  mem::std_mem().destroy(pool);
}
