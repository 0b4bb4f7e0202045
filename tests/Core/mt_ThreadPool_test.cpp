#include "Core/mt_ThreadPool.h"

#include "Core/mt_Event.h"
#include "Core/mt_Thread.h"
#include "Platform/os/os_Thread.h"
#include "Platform/os/os_Time.h"
#include "tests/support/support_AssertProbe.h"
#include "tests/support/support_FakeClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <sched.h>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

// A job that records the worker it ran on and, when told to, waits for its gate before it returns.
struct Job : mt::Runnable {
  explicit Job(bool hold = false) : hold(hold) {}
  bool hold;
  Event started{false};
  Event gate{false};
  Event done{false};
  std::atomic<int> runs{0};
  std::string worker;

  void run() override
  {
    worker = Thread::current() ? Thread::current()->name().c_str() : "";
    ++runs;
    started.signal();
    if (hold) gate.wait();
    done.signal();
  }
};

// Returns when every worker of the pool is idle again (the worker restores itself after its job's done).
void wait_all_idle(const ThreadPool& pool, int busy = 0)
{
  uint64_t deadline = os::perf_counter() + 10 * os::perf_frequency();
  while (pool.idle_worker_count() != pool.worker_count() - busy && os::perf_counter() < deadline)
    os::yield_thread();
  ASSERT_EQ(pool.idle_worker_count(), pool.worker_count() - busy);
}

std::vector<std::string> names(const ThreadPool& pool)
{
  std::vector<std::string> out;
  for (int i = 0; i < pool.worker_count(); ++i) out.push_back(pool.worker_name(i).c_str());
  return out;
}

// Runs quick jobs one after the other, each finished before the next, until the pool has counted n
// acquisitions of them.
void run_quick_jobs(ThreadPool& pool, int n, int busy)
{
  for (int i = 0; i < n; ++i) {
    Job j;
    ASSERT_TRUE(pool.run(&j));
    j.done.wait();
    wait_all_idle(pool, busy);
  }
}

// Threads of this process that are pool workers (named "[#nnnnnn]"), by thread id: a sanitizer's or
// driver's own threads come and go as they please and are not counted.
std::set<std::string> worker_threads()
{
  std::set<std::string> ids;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char name[32] = {};
      std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
      if (FILE* f = std::fopen(path.c_str(), "r")) {
        if (!std::fgets(name, sizeof name, f)) name[0] = 0;
        std::fclose(f);
      }
      if (name[0] == '[' && name[1] == '#') ids.insert(e->d_name);
    }
    closedir(d);
  }
  return ids;
}

// Workers there now that were not there before (other pools' idle workers may leave meanwhile).
size_t new_worker_threads(const std::set<std::string>& before)
{
  size_t n = 0;
  for (const std::string& id : worker_threads()) n += before.count(id) ? 0 : 1;
  return n;
}

} // namespace

TEST(ThreadPool, WorkersAreNamedInCreationOrderAndMadeOnDemand)
{
  ThreadPool pool("test", 2, 4, 60, 0);
  EXPECT_STREQ(pool.name(), "test");
  EXPECT_EQ(names(pool), (std::vector<std::string>{"[#000001]", "[#000002]"}));
  EXPECT_EQ(pool.idle_worker_count(), 2);

  Job a(true), b(true), c(true);
  for (Job* j : {&a, &b, &c}) {
    ASSERT_TRUE(pool.run(j));
    j->started.wait();
  }
  // The first idle worker takes each job; the third concurrent job needs a new worker.
  EXPECT_EQ(a.worker, "[#000001]");
  EXPECT_EQ(b.worker, "[#000002]");
  EXPECT_EQ(c.worker, "[#000003]");
  EXPECT_EQ(pool.worker_count(), 3);
  EXPECT_EQ(pool.idle_worker_count(), 0);
  for (Job* j : {&a, &b, &c}) j->gate.signal();
  wait_all_idle(pool);
  EXPECT_EQ(pool.idle_worker_count(), 3);
}

TEST(ThreadPool, DefaultInstance)
{
  ThreadPool& pool = ThreadPool::instance();
  EXPECT_EQ(&ThreadPool::instance(), &pool);
  EXPECT_STREQ(pool.name(), "default");
  EXPECT_EQ(pool.min_workers(), 2);
  EXPECT_EQ(pool.max_workers(), 16);
  Job j;
  ASSERT_TRUE(pool.run(&j));
  j.done.wait();
  EXPECT_EQ(j.worker, "[#000001]");
  wait_all_idle(pool);

  // Destroyed on request (before the log and the allocators go); the next use makes a fresh one.
  ThreadPool::destroy_instance();
  ThreadPool& again = ThreadPool::instance();
  EXPECT_EQ(names(again), (std::vector<std::string>{"[#000001]", "[#000002]"}));
  ThreadPool::destroy_instance();
}

TEST(ThreadPool, WhenEveryWorkerIsBusyTheJobIsRefusedAndReported)
{
  // The default pool's limits: a 17th concurrent job finds no worker.
  ThreadPool pool("full", 2, 16, 60, 0);
  std::vector<std::unique_ptr<Job>> jobs;
  for (int i = 0; i < 16; ++i) {
    jobs.push_back(std::make_unique<Job>(true));
    ASSERT_TRUE(pool.run(jobs.back().get()));
  }
  EXPECT_EQ(pool.worker_count(), 16);
  Job extra;
  {
    support::AssertProbe probe;
    EXPECT_FALSE(pool.run(&extra));
    EXPECT_TRUE(probe.reported("No threads available"));
  }
  EXPECT_FALSE(pool.run(nullptr));
  for (auto& j : jobs) j->gate.signal();
  wait_all_idle(pool);
  EXPECT_EQ(extra.runs.load(), 0);
  // Once a worker is free again, jobs run.
  ASSERT_TRUE(pool.run(&extra));
  extra.done.wait();
  EXPECT_EQ(extra.runs.load(), 1);
  wait_all_idle(pool);
}

TEST(ThreadPool, IdleWorkersAreRetiredAtTheTrimAfterTheIdleTime)
{
  struct Case {
    const char* what;
    int min_workers;
    double idle_s;     // how long the clock moves after every worker was used once
    int keep_busy;     // jobs still running when the trim comes
    std::vector<std::string> expected; // workers left after the trim
  } cases[] = {
      // The quick jobs all ran on worker 1, so it is the recently used one.
      {"idle past the idle time: back to the minimum", 2, 61, 0, {"[#000001]", "[#000002]"}},
      {"idle within the idle time: all kept", 2, 30, 0,
       {"[#000001]", "[#000002]", "[#000003]", "[#000004]", "[#000005]", "[#000006]"}},
      // Worker 1 is still busy, the quick jobs ran on worker 2; busy workers go to the end.
      {"a busy worker and the recently used one are kept", 1, 61, 1, {"[#000002]", "[#000001]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::FakeClock clock;
    ThreadPool pool("trim", c.min_workers, 6, 60, 0);
    std::vector<std::unique_ptr<Job>> jobs;
    for (int i = 0; i < 6; ++i) {
      jobs.push_back(std::make_unique<Job>(true));
      ASSERT_TRUE(pool.run(jobs.back().get()));
      jobs.back()->started.wait();
    }
    ASSERT_EQ(pool.worker_count(), 6);
    for (int i = c.keep_busy; i < 6; ++i) jobs[size_t(i)]->gate.signal();
    for (int i = c.keep_busy; i < 6; ++i) jobs[size_t(i)]->done.wait();
    // The workers note their last use after the job returned: wait for that before the clock moves.
    wait_all_idle(pool, c.keep_busy);
    clock.advance_s(c.idle_s);

    // Six acquisitions so far; the 32nd trims before it takes its worker.
    run_quick_jobs(pool, 31 - 6, c.keep_busy);
    EXPECT_EQ(pool.worker_count(), 6);
    Job last;
    ASSERT_TRUE(pool.run(&last));
    last.done.wait();
    EXPECT_EQ(names(pool), c.expected);
    for (auto& j : jobs) j->gate.signal();
    wait_all_idle(pool);
  }
}

TEST(ThreadPool, AJobThatRenamesOrReprioritisesItsThreadGetsItRestored)
{
  int base_nice = getpriority(PRIO_PROCESS, 0);
  struct Meddler : mt::Runnable {
    int priority = Thread::Normal;
    Event done{false};
    void run() override
    {
      Thread* t = Thread::current();
      t->set_name("meddled");
      t->set_priority(priority);
      t->ensure_context();
      done.signal();
    }
  };
  struct Look : mt::Runnable {
    Event done{false};
    std::string name, os_name;
    int priority = 99, policy = -1, nice = 0;
    bool has_context = true;
    void run() override
    {
      Thread* t = Thread::current();
      name = t->name().c_str();
      priority = t->priority();
      has_context = t->context() != nullptr;
      char buf[16] = {};
      pthread_getname_np(pthread_self(), buf, sizeof buf);
      os_name = buf;
      policy = sched_getscheduler(0);
      nice = getpriority(PRIO_PROCESS, 0);
      done.signal();
    }
  };

  ThreadPool pool("meddle", 1, 1, 60, 0);
  for (int priority : {int(Thread::Lowest), int(Thread::High)}) {
    SCOPED_TRACE(priority);
    Meddler m;
    m.priority = priority;
    ASSERT_TRUE(pool.run(&m));
    m.done.wait();
    wait_all_idle(pool);
    Look look;
    ASSERT_TRUE(pool.run(&look));
    look.done.wait();
    wait_all_idle(pool);
    EXPECT_EQ(look.name, "[#000001]");
    EXPECT_EQ(look.os_name, "[#000001]");
    EXPECT_EQ(look.priority, Thread::Normal);
    EXPECT_EQ(look.policy, SCHED_OTHER);
    EXPECT_EQ(look.nice, base_nice);
    EXPECT_FALSE(look.has_context);
  }
}

TEST(ThreadPool, DestructionWaitsForRunningJobsAndLeavesNoThreads)
{
  const std::set<std::string> before = worker_threads();
  struct Slow : mt::Runnable {
    Event started{false};
    std::atomic<bool> finished{false};
    void run() override
    {
      started.signal();
      Thread::sleep(20);
      finished = true;
    }
  };
  // Jobs outlive the pool, as they must outlive their runs.
  Slow slow;
  Job a(true), b(true);
  {
    ThreadPool pool("shutdown", 2, 8, 60, 0);
    ASSERT_TRUE(pool.run(&a));
    ASSERT_TRUE(pool.run(&b));
    a.gate.signal();
    b.gate.signal();
    ASSERT_TRUE(pool.run(&slow));
    slow.started.wait();
    EXPECT_GT(new_worker_threads(before), 0u);
  }
  EXPECT_TRUE(slow.finished.load());
  // A joined thread's task entry goes a moment after the join returns (the kernel wakes the joiner
  // before it unlists the task), so the listing is polled; a worker left running stays listed.
  size_t left = new_worker_threads(before);
  for (int i = 0; i < 500 && left > 0; ++i) {
    Thread::sleep(10);
    left = new_worker_threads(before);
  }
  EXPECT_EQ(left, 0u);
}

// A job that runs until told to stop would hold the closing pool (and the exit of a process whose
// default pool closes at exit) for good: the pool tells it to stop. The job gives up by itself after
// a few seconds, so the test fails rather than hangs without that.
TEST(ThreadPool, ClosingTellsRunningJobsToStop)
{
  struct Endless : mt::Runnable {
    Event started{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> told{false};
    void run() override
    {
      started.signal();
      for (int i = 0; i < 500 && !stop.load(); ++i) Thread::sleep(10);
      told = stop.load();
    }
    void request_stop() override { stop = true; }
  };
  Endless endless;
  {
    ThreadPool pool("endless", 1, 2, 60, 0);
    ASSERT_TRUE(pool.run(&endless));
    endless.started.wait();
  }
  EXPECT_TRUE(endless.told.load());
}

TEST(ThreadPool, BadLimitsAreReportedAndCorrected)
{
  support::AssertProbe probe;
  ThreadPool pool("bad", 0, -3, 0, -1);
  EXPECT_TRUE(probe.reported("min_workers >= 1"));
  EXPECT_TRUE(probe.reported("stack_size >= 0"));
  EXPECT_EQ(pool.min_workers(), 1);
  EXPECT_EQ(pool.max_workers(), 1);
  EXPECT_EQ(pool.worker_count(), 1);
  Job j;
  ASSERT_TRUE(pool.run(&j));
  j.done.wait();
  EXPECT_EQ(j.runs.load(), 1);
  wait_all_idle(pool);
}
