#pragma once
// Error message boxes. Where a display exists the window layer installs its dialog; until then the
// message goes to standard error.

namespace os {

using MessageBoxFn = void (*)(const char* title, const char* text);

// Shows a task-modal error box with the title and text and returns when it is dismissed.
void error_box(const char* title, const char* text);
// Installs the box (null restores the standard-error one); returns the previous one.
MessageBoxFn set_error_box(MessageBoxFn fn);

} // namespace os
