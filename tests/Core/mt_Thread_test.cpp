/*
 * Runs a probe on real threads and compares what it saw of its own thread with what the Thread
 * object had been told. The probe records name, policy, nice value, affinity and stack size, then
 * signals started. With hold set it waits at gate, so a test can act on a thread known to be
 * running, and looks at name and policy again afterwards. Tests read the probe's results after
 * join, so the thread has finished writing them. The check that needs an unprivileged process runs
 * in a child and answers through its exit code.
 */
#include "Core/mt_Thread.h"

#include "Core/dbg_Error.h"
#include "Core/mt_Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// Records SystemError reports while it lives (and keeps them from the log).
struct ErrorRecorder : ErrorHandler {
  ErrorRecorder() { add_error_handler(mt::SystemError, this); }
  ~ErrorRecorder() override { remove_error_handler(this); }
  // The text is copied into a string, so an entry does not depend on the reporter's buffer.
  int error(const char*, const char* text) override
  {
    texts.push_back(text);
    return Handled;
  }
  int fatal(const char*, const char*) override { return NotHandled; }
  std::vector<std::string> texts;
};

// A runnable that tells what it saw of its own thread, then waits for the gate when it has one.
struct ThreadProbe : mt::Runnable {
  Event started{false};
  Event gate{false};
  // Must be set before start, because run reads it without a lock once it has signalled started.
  bool hold = false;
  Thread* current = nullptr;
  std::string os_name;
  // -1 is no scheduling policy, so a probe that never ran cannot be mistaken for one that saw
  // SCHED_OTHER.
  int policy = -1;
  int nice = 0;
  uint64_t affinity = 0;
  size_t stack_size = 0;
  std::atomic<int> runs{0};
  std::string later_os_name;
  int later_policy = -1;

  void run() override
  {
    current = Thread::current();
    // Linux limits a thread name to 16 bytes with its terminator, and pthread_getname_np fails on
    // a smaller buffer.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    os_name = name;
    // On Linux an id of 0 means the calling thread, both here and for getpriority and
    // sched_getaffinity below.
    policy = sched_getscheduler(0);
    nice = getpriority(PRIO_PROCESS, 0);
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    affinity = 0;
    // Folds the set into one word, one bit per processor: processors 0 and 2 give binary 101,
    // which is 5.
    for (int i = 0; i < 64; ++i)
      if (CPU_ISSET(i, &set)) affinity |= uint64_t(1) << i;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack_size);
      pthread_attr_destroy(&attr);
    }
    ++runs;
    // Signalled after the first set of fields is written, so whoever waits on it finds them
    // complete.
    started.signal();
    if (!hold) return;
    gate.wait();
    // Second look, after the gate: it shows changes another thread made while this one was held.
    pthread_getname_np(pthread_self(), name, sizeof name);
    later_os_name = name;
    later_policy = sched_getscheduler(0);
  }
};

// Counts destructions, to see that a thread's context owns what it holds.
struct Owned : mt::Object {
  explicit Owned(int* counter) : destroyed(counter) {}
  ~Owned() override { ++*destroyed; }
  int* destroyed;
};

} // namespace

TEST(Thread, NumbersNamesAndTheCurrentThread)
{
  Thread a("first");
  Thread b("a-name-longer-than-eleven");
  EXPECT_EQ(b.number(), a.number() + 1);
  // The 25 characters are cut to the first 11.
  EXPECT_STREQ(b.name().c_str(), "a-name-long");
  // A null name leaves the present one in place.
  b.set_name(nullptr);
  EXPECT_STREQ(b.name().c_str(), "a-name-long");
  EXPECT_EQ(a.priority(), Thread::Normal);
  EXPECT_EQ(a.stack_size(), 0u);
  EXPECT_FALSE(a.is_running());
  EXPECT_EQ(Thread::current(), nullptr); // the main thread was not started through Thread

  ThreadProbe probe;
  ASSERT_TRUE(a.start(&probe));
  EXPECT_TRUE(a.join());
  EXPECT_EQ(probe.current, &a);
  EXPECT_EQ(probe.os_name, "first");
  EXPECT_FALSE(a.is_running());

  // An ended thread may be started again.
  a.set_name("again");
  ASSERT_TRUE(a.start(&probe));
  a.join();
  EXPECT_EQ(probe.runs.load(), 2);
  EXPECT_EQ(probe.os_name, "again");
}

TEST(Thread, StartingARunningThreadIsRefusedAndLeavesItRunning)
{
  ErrorRecorder errors;
  Thread t("busy");
  ThreadProbe first, second;
  first.hold = true;
  ASSERT_TRUE(t.start(&first));
  // Without this wait the second start could come before the first probe has reached its gate.
  first.started.wait();
  EXPECT_FALSE(t.start(&second));
  ASSERT_EQ(errors.texts.size(), 1u);
  EXPECT_EQ(errors.texts[0], "thread already running");
  EXPECT_TRUE(t.is_running());
  // The gate must open before join, or join would wait forever for the held probe.
  first.gate.signal();
  t.join();
  EXPECT_EQ(second.runs.load(), 0);
  EXPECT_EQ(first.runs.load(), 1);
}

TEST(Thread, NameAndPriorityChangesReachARunningThread)
{
  Thread t("before");
  ThreadProbe probe;
  probe.hold = true;
  ASSERT_TRUE(t.start(&probe));
  probe.started.wait();
  t.set_name("after");
  t.set_priority(Thread::Lowest);
  EXPECT_STREQ(t.name().c_str(), "after");
  EXPECT_EQ(t.priority(), Thread::Lowest);
  probe.gate.signal();
  t.join();
  EXPECT_EQ(probe.later_os_name, "after");
  EXPECT_EQ(probe.later_policy, SCHED_BATCH);
}

TEST(Thread, PriorityAffinityAndStackSizeApplyAtStart)
{
  // The nice value is compared with this one to show that Low changes the policy and leaves nice
  // alone.
  int base_nice = getpriority(PRIO_PROCESS, 0);
  Thread t("tuned");
  ThreadProbe probe;
  t.set_priority(Thread::Low);
  EXPECT_EQ(t.priority(), Thread::Low);
  t.set_stack_size(4u << 20);
  cpu_set_t set;
  sched_getaffinity(0, sizeof set, &set);
  // The lowest permitted processor is looked up, since the process may be barred from processor 0.
  // If 2 and 3 are permitted, the mask names 2 and 63, and the probe must report just bit 2, which
  // is 4.
  int first_cpu = 0;
  while (!CPU_ISSET(first_cpu, &set)) ++first_cpu;
  // A mask that also names a processor the process may not use keeps only the allowed one.
  t.set_affinity((uint64_t(1) << first_cpu) | (uint64_t(1) << 63));
  ASSERT_TRUE(t.start(&probe));
  t.join();
  EXPECT_EQ(probe.policy, SCHED_BATCH);
  EXPECT_EQ(probe.nice, base_nice);
  EXPECT_EQ(probe.affinity, uint64_t(1) << first_cpu);
  // At least 4 MiB: the system may give more than was asked.
  EXPECT_GE(probe.stack_size, size_t(4u << 20));

  t.set_priority(Thread::Normal);
  t.set_affinity(0);
  ASSERT_TRUE(t.start(&probe));
  t.join();
  EXPECT_EQ(probe.policy, SCHED_OTHER);
  EXPECT_NE(probe.affinity, 0u);
}

// Runs in a child without the privilege to raise priorities; the exit code tells what went wrong.
[[noreturn]] void raise_without_privilege()
{
  // With a limit of 0 an unprivileged process cannot lower its nice value. The group is changed
  // before the user below, because giving up user 0 also gives up the right to change groups.
  rlimit none{0, 0};
  setrlimit(RLIMIT_NICE, &none);
  if (getuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) std::_Exit(3);
  ErrorRecorder errors;
  ThreadProbe a, b;
  Thread ta("raise-a"), tb("raise-b");
  ta.set_priority(Thread::Highest);
  tb.set_priority(Thread::High);
  if (!ta.start(&a) || !tb.start(&b)) std::_Exit(4);
  ta.join();
  tb.join();
  if (a.runs != 1 || b.runs != 1) std::_Exit(5);
  // Two refused priorities must leave a single report.
  if (errors.texts.size() != 1 || errors.texts[0] != "cannot set thread priority") std::_Exit(6);
  if (!ta.is_valid() || !tb.is_valid()) std::_Exit(7);
  std::_Exit(0);
}

// The refusal is reported once for the whole process, and the threads run on.
TEST(ThreadDeathTest, RefusedPriorityIsReportedOnceAndTheThreadRuns)
{
  // The child takes the lowered limit and changed user with it, so later tests keep their
  // privileges.
  EXPECT_EXIT(raise_without_privilege(), ::testing::ExitedWithCode(0), "");
}

TEST(Thread, ContextOwnsItsObjects)
{
  // Declared outside the block because the objects still count into it when the thread object is
  // destroyed.
  int destroyed = 0;
  {
    Thread t("ctx");
    EXPECT_EQ(t.context(), nullptr);
    mt::ThreadContext* c = t.ensure_context();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(t.ensure_context(), c);
    Owned* one = mem::std_mem().make<Owned>(&destroyed);
    EXPECT_TRUE(c->set(1, one));
    EXPECT_TRUE(c->set(2, mem::std_mem().make<Owned>(&destroyed)));
    EXPECT_EQ(c->find(1), one);
    EXPECT_EQ(c->find(3), nullptr);
    // Replacing an entry destroys the object it held.
    EXPECT_TRUE(c->set(1, mem::std_mem().make<Owned>(&destroyed)));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(c->count(), 2u);
    t.destroy_context();
    EXPECT_EQ(t.context(), nullptr);
    // One object went by replacement, and the two still held under keys 1 and 2 go with the
    // context: 1 + 2 = 3.
    EXPECT_EQ(destroyed, 3);
    // After destroy_context a new context is made on demand; this fourth object is left for the
    // thread's destructor.
    t.ensure_context()->set(7, mem::std_mem().make<Owned>(&destroyed));
  }
  EXPECT_EQ(destroyed, 4); // destroyed with the thread object
}

TEST(Thread, PriorityNamesForTheEnumRegistry)
{
  std::string joined;
  // Joining the items into one string checks names, values, order and number in a single
  // comparison.
  for (const Thread::PriorityItem& i : Thread::PriorityItems) joined += std::string(i.name) + "=" + std::to_string(i.value) + " ";
  EXPECT_EQ(joined, "lowest=-2 low=-1 normal=0 high=1 highest=2 ");
  EXPECT_STREQ(Thread::PriorityEnumName, "Thread.Priority");
}
