#pragma once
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

} // namespace os
