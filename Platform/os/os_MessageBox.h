#pragma once
// Error message boxes. Where a display exists the window layer installs its dialog; until then the
// message goes to standard error.

namespace os {

using MessageBoxFn = void (*)(const char* title, const char* text);

// Shows a task-modal error box with the title and text and returns when it is dismissed.
void error_box(const char* title, const char* text);
// Installs the box (null restores the standard-error one); returns the previous one.
MessageBoxFn set_error_box(MessageBoxFn fn);

// What the user answered an Abort / Retry / Ignore box; None when no one could be asked.
enum class BoxChoice { None, Abort, Retry, Ignore };
using ChoiceBoxFn = BoxChoice (*)(const char* title, const char* text);

// Shows a task-modal error box with Abort, Retry and Ignore; without a display nobody answers.
BoxChoice choice_box(const char* title, const char* text);
ChoiceBoxFn set_choice_box(ChoiceBoxFn fn);

// What the user answered an OK / Cancel box; Cancel when no one could be asked.
enum class ConfirmChoice { Ok, Cancel };
using ConfirmBoxFn = ConfirmChoice (*)(const char* title, const char* text);

// Shows a task-modal error box with OK and Cancel; without a display the text goes to standard error and
// the answer is Cancel, which lets the program go on.
ConfirmChoice confirm_box(const char* title, const char* text);
ConfirmBoxFn set_confirm_box(ConfirmBoxFn fn);

// Non-interactive runs (smoke tests, headless tools) show no boxes at all.
void set_message_boxes_suppressed(bool on);
bool message_boxes_suppressed();

} // namespace os
