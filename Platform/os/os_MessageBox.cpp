/*
 * Sends three kinds of message box through atomic function pointers, one per kind. Each starts
 * with a standard-error version that prints the text and, where an answer is due, returns a fixed
 * one. Installing a function swaps the pointer atomically, so a call on another thread uses either
 * the old box or the new one.
 */
#include "Platform/os/os_MessageBox.h"

#include <atomic>
#include <cstdio>

namespace os {
namespace {

void stderr_box(const char* title, const char* text)
{
  std::fprintf(stderr, "%s\n%s\n", title ? title : "", text ? text : "");
  std::fflush(stderr);
}

std::atomic<MessageBoxFn> g_box{&stderr_box};

} // namespace

void error_box(const char* title, const char* text) { g_box.load()(title, text); }

// Null never reaches the pointer, so error_box can call it unchecked; the returned function lets a
// caller put the earlier box back.
MessageBoxFn set_error_box(MessageBoxFn fn) { return g_box.exchange(fn ? fn : &stderr_box); }

} // namespace os

namespace os {
namespace {

// Headless: the text goes to standard error and the answer is the one that lets the program go on.
BoxChoice stderr_choice(const char* title, const char* text)
{
  stderr_box(title, text);
  return BoxChoice::None;
}

std::atomic<ChoiceBoxFn> g_choice{&stderr_choice};
std::atomic<bool> g_suppressed{false};

} // namespace

BoxChoice choice_box(const char* title, const char* text) { return g_choice.load()(title, text); }

ChoiceBoxFn set_choice_box(ChoiceBoxFn fn) { return g_choice.exchange(fn ? fn : &stderr_choice); }

void set_message_boxes_suppressed(bool on) { g_suppressed.store(on); }
bool message_boxes_suppressed() { return g_suppressed.load(); }

} // namespace os

namespace os {
namespace {

ConfirmChoice stderr_confirm(const char* title, const char* text)
{
  stderr_box(title, text);
  // Nobody can answer here, so the result is never Ok.
  return ConfirmChoice::Cancel;
}

std::atomic<ConfirmBoxFn> g_confirm{&stderr_confirm};

} // namespace

ConfirmChoice confirm_box(const char* title, const char* text) { return g_confirm.load()(title, text); }

ConfirmBoxFn set_confirm_box(ConfirmBoxFn fn) { return g_confirm.exchange(fn ? fn : &stderr_confirm); }

} // namespace os
