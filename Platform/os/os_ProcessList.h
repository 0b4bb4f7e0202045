#pragma once
// The programs that run on this machine, by the path of their executable.

namespace os {

using ProcessImageFn = void (*)(void* context, const char* image_path);

// Calls fn once per running process whose executable can be read (others' processes usually cannot and
// are skipped); false when the process list itself cannot be read.
bool for_each_process_image(ProcessImageFn fn, void* context);

} // namespace os
