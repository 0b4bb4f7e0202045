#pragma once
// The debugger's side of the process: is one attached, and its output stream.

namespace os {

// True when a tracer (debugger) is attached to the process right now.
bool debugger_attached();
// Writes text to the debugger's output stream (standard error here), unconditionally.
void debug_write(const char* text);
// Writes text to the debugger's output stream only when a debugger is attached.
void debug_output(const char* text);
// Stops in the debugger (a breakpoint trap).
void breakpoint();

} // namespace os
