#pragma once
#include <cstddef>

// Pinning the calling thread to one processor, over the full processor set (any number of processors).
namespace os {

// Number of processors the process may run on; 0 when the system does not say (errno tells why).
int allowed_processor_count();
// The processor the calling thread runs on now, or -1.
int current_processor();
// Pins the calling thread to the processor it runs on (to the first allowed one when that one is not in
// the process's set). Returns the processor, or -1 with errno set.
int pin_current_thread();
// Lets the calling thread run on every processor of the process's set again.
bool unpin_current_thread();

// On this system a new thread inherits its creator's processor set, so after a pin every later thread
// would share the pinned processor. The set the process had before the pin is kept: threads made through
// thread_create start on it, and release_other_threads hands it back to every other thread of the
// process (those a library started), leaving only the pinned thread pinned. Returns the threads changed,
// or -1 when the threads cannot be listed.
bool pinned_free_set(void* set, size_t size);
int release_other_threads();
// The kernel id of the pinned thread, 0 when none is pinned.
int pinned_thread_id();

} // namespace os
