// Dispatch latency of an empty job: handed to the engine's thread pool against a plain queue served by one
// thread that waits on a condition variable. Both sides end the same way, so the figures differ only in
// the hand-over: the job sets an atomic flag the caller waits on.
#include "Core/mt_ThreadPool.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct EmptyJob : mt::Runnable {
  std::atomic<bool> done{false};
  void run() override
  {
    done.store(true, std::memory_order_release);
    done.notify_one();
  }
  void wait()
  {
    done.wait(false, std::memory_order_acquire);
    done.store(false, std::memory_order_relaxed);
  }
};

// The peer: one thread, a mutex, a condition variable and a queue of jobs.
class PlainQueue {
public:
  PlainQueue() : _thread([this] { serve(); }) {}
  ~PlainQueue()
  {
    {
      std::lock_guard<std::mutex> hold(_mutex);
      _stop = true;
    }
    _ready.notify_one();
    _thread.join();
  }
  void push(mt::Runnable* job)
  {
    {
      std::lock_guard<std::mutex> hold(_mutex);
      _jobs.push_back(job);
    }
    _ready.notify_one();
  }

private:
  void serve()
  {
    std::unique_lock<std::mutex> hold(_mutex);
    for (;;) {
      _ready.wait(hold, [this] { return _stop || !_jobs.empty(); });
      if (_jobs.empty()) return;
      mt::Runnable* job = _jobs.front();
      _jobs.pop_front();
      hold.unlock();
      job->run();
      hold.lock();
    }
  }

  std::mutex _mutex;
  std::condition_variable _ready;
  std::deque<mt::Runnable*> _jobs;
  bool _stop = false;
  std::thread _thread;
};

void BM_ThreadPoolDispatch(benchmark::State& state)
{
  ThreadPool pool("bench", 2, 16, 60, 0);
  EmptyJob job;
  for (auto _ : state) {
    // A worker is idle again only once it has restored itself after the previous job; the pool then takes
    // the first idle one or makes another (bounded by the maximum).
    if (!pool.run(&job)) state.SkipWithError("no worker");
    job.wait();
  }
}
BENCHMARK(BM_ThreadPoolDispatch)->UseRealTime();

void BM_ConditionVariableQueueDispatch(benchmark::State& state)
{
  PlainQueue queue;
  EmptyJob job;
  for (auto _ : state) {
    queue.push(&job);
    job.wait();
  }
}
BENCHMARK(BM_ConditionVariableQueueDispatch)->UseRealTime();

} // namespace
