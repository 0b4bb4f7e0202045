#pragma once
// An operating-system thread that runs a mt::Runnable, with a process-wide number, a short name, a priority,
// a processor affinity and a stack size.
#include <atomic>
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_FixedString.h"
#include "Core/mt_CriticalSection.h"
#include "Core/mt_Runnable.h"

namespace os {
struct NativeThread;
}

namespace mt {

// Objects a thread owns for its own use, by key; destroying the context destroys them all (they are made
// with mem::std_mem().make).
class ThreadContext {
public:
  ThreadContext() = default;
  ~ThreadContext();
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  // Takes ownership (an object already stored under the key is destroyed); false when memory ran out, in
  // which case the object is destroyed too.
  bool set(uint32_t key, Object* object);
  Object* find(uint32_t key) const;
  uint32_t count() const { return _items.count(); }

private:
  struct Item {
    uint32_t key;
    Object* object;
  };
  Array<Item> _items{&mem::std_mem()};
};

} // namespace mt

class Thread : public mt::Object {
public:
  enum Priority : int { Lowest = -2, Low = -1, Normal = 0, High = 1, Highest = 2 };
  static constexpr uint32_t MaxNameLength = 11;

  // The enumeration "Thread.Priority" as the enum registry takes it.
  struct PriorityItem {
    const char* name;
    int value;
  };
  static constexpr const char* PriorityEnumName = "Thread.Priority";
  static const PriorityItem PriorityItems[5];

  explicit Thread(const char* name);
  // Destroys the context and lets go of the thread without waiting for it.
  ~Thread() override;

  uint32_t number() const { return _number; }
  FixedString<MaxNameLength> name() const;
  // Cut at 11 characters; null is ignored. A running thread also carries the name in the system.
  void set_name(const char* name);

  int priority() const { return _priority.load(std::memory_order_relaxed); }
  // Stores the priority and applies it when the thread exists. A refusal (raising needs privileges here) is
  // reported once per process as the SystemError "cannot set thread priority"; the thread runs on.
  void set_priority(int priority);

  // Processors the thread may run on (bit i: processor i), ANDed with the process's at the next start;
  // 0 sets none.
  void set_affinity(uint64_t mask) { _affinity = mask; }
  uint64_t affinity() const { return _affinity; }

  // Takes effect at the next start; 0 is the system's default.
  void set_stack_size(uint32_t bytes) { _stack_size = bytes; }
  uint32_t stack_size() const { return _stack_size; }

  // Starts the thread running runnable->run(); the runnable must outlive the run. False (with a
  // SystemError) when the thread is still running or cannot be created.
  bool start(mt::Runnable* runnable);
  bool is_running() const;
  // Waits until the thread has ended (not from the thread itself); false when there was nothing to wait for.
  bool join();

  mt::ThreadContext* context() const { return _context; }
  // The context, made on first use; null when memory ran out.
  mt::ThreadContext* ensure_context();
  void destroy_context();

  // The Thread whose thread calls, or null for threads not started through Thread (the main thread).
  static Thread* current();
  static void sleep(uint32_t ms);

private:
  static void entry(void* self);
  void apply_priority(int priority);

  uint32_t _number = 0;
  FixedString<MaxNameLength> _name;
  mt::ThreadContext* _context = nullptr;
  mutable CriticalSection _lock;
  uint64_t _affinity = 0;
  mt::Runnable* _runnable = nullptr;
  std::atomic<os::NativeThread*> _handle{nullptr};
  std::atomic<int> _priority{Normal};
  uint32_t _stack_size = 0;
  // Holds the new thread back until start has stored the handle and applied priority and affinity.
  std::atomic<bool> _released{false};
};
