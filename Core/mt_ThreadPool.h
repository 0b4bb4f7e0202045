#pragma once
// Worker threads that run jobs one at a time each: made on demand up to a maximum, retired when they stay
// idle. The engine's default pool ("default", 2 to 16 workers) is ThreadPool::instance().
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/mt_CriticalSection.h"
#include "Core/mt_Runnable.h"

class ThreadPool {
public:
  static constexpr uint32_t MaxNameLength = 11;
  // Every this many acquisitions the pool looks for workers to retire.
  static constexpr int TrimInterval = 32;

  // Makes the minimum number of workers at once. Bad limits are reported and corrected (minimum at least 1,
  // maximum at least the minimum, idle time at least 1 s, stack size at least 0).
  ThreadPool(const char* name, int min_workers, int max_workers, int idle_time_s, int stack_size);
  // Retires every worker and waits for their threads; a job still running finishes first.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The default pool, made on first use. It is destroyed by destroy_instance (the shell calls it before
  // the log and the allocators go), or else at exit.
  static ThreadPool& instance();
  static void destroy_instance();

  // Hands the job to an idle worker, making one when all are busy. The job must stay alive until its run
  // has returned; the pool does not own it. False when every worker is busy and the maximum is reached
  // (reported as "No threads available"): the job is not run.
  bool run(mt::Runnable* job);

  const char* name() const { return _name.c_str(); }
  int min_workers() const { return _min_workers; }
  int max_workers() const { return _max_workers; }
  int worker_count() const;
  int idle_worker_count() const;
  // The name of the i-th worker ("[#%06d]" of its number); empty past the end.
  FixedString<MaxNameLength> worker_name(int i) const;

private:
  class Worker;

  Worker* acquire();
  Worker* create_worker();
  void trim();
  void retire(Worker* w);
  // The one way a worker ends: its thread is joined before its memory goes.
  static void bury(Worker* w);
  // Destroys retired workers whose threads have ended (all of them, waiting, when wait is set).
  void reap(bool wait);

  FixedString<MaxNameLength> _name;
  int _min_workers = 1;
  int _max_workers = 1;
  int _idle_time = 60;
  int _worker_number = 0;
  int _acquisitions = 0;
  int _stack_size = 0;
  Array<Worker*> _workers{&mem::std_mem()};
  // Workers told to leave whose threads may still be ending.
  Array<Worker*> _retired{&mem::std_mem()};
  bool _closing = false;
  mutable CriticalSection _lock;
};
