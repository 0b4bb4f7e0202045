#pragma once
// Operating-system threads: start, wait for the end, name, priority and processor affinity.
#include <cstddef>
#include <cstdint>

namespace os {

struct NativeThread;
using ThreadEntry = void (*)(void* arg);

// Starts a thread running entry(arg). A stack size of 0 takes the system default; others are rounded up to
// what the system accepts. Null on failure (errno tells why).
NativeThread* thread_create(ThreadEntry entry, void* arg, size_t stack_size);
// Forgets the thread without waiting for it; it runs on and cleans up after itself.
void thread_release(NativeThread* t);
// Waits until the thread has ended, then forgets it. Must not be called by the thread itself.
void thread_join(NativeThread* t);

// True from creation until entry has returned.
bool thread_running(const NativeThread* t);
bool thread_is_current(const NativeThread* t);
// The kernel's id of the thread.
uint32_t thread_id(const NativeThread* t);

// Names are cut to the 15 characters the kernel keeps.
bool thread_set_name(NativeThread* t, const char* name);
bool thread_get_name(const NativeThread* t, char* out, size_t size);

// Priorities -2 (lowest) to 2 (highest), 0 being normal. The two low ones use the batch policy, which an
// unprivileged thread can leave again; the high ones lower the nice value below the thread's starting one,
// which needs privileges (false, errno EACCES or EPERM, without them).
bool thread_set_priority(NativeThread* t, int priority);
// The priority the system reports for the thread, mapped back to -2..2.
int thread_get_priority(const NativeThread* t);

// The processors the process may run on (bit i: processor i, for the first 64).
bool process_affinity(uint64_t* mask);
bool thread_set_affinity(NativeThread* t, uint64_t mask);
bool thread_get_affinity(const NativeThread* t, uint64_t* mask);

} // namespace os
