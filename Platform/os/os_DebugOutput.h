#pragma once
// The debugger's text channel, the last-resort error box, and ending the process from deep inside the engine.

namespace os {

// Text for a developer watching the process (stderr here); never allocates.
void debug_output(const char* text);

// An error box with the given title; the window layer installs a real one, until then it is a stderr line.
using ErrorBoxFn = void (*)(const char* title, const char* text);
void error_box(const char* title, const char* text);
ErrorBoxFn set_error_box(ErrorBoxFn fn);

// Ends the process at once, as after corruption; no destructors run.
[[noreturn]] void abort_process();

} // namespace os
