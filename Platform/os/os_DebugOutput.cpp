/*
 * Writes text straight to descriptor 2 and routes error boxes through a replaceable atomic
 * function pointer, which starts out as the standard-error version.
 */
#include "Platform/os/os_DebugOutput.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace os {

void debug_output(const char* text)
{
  if (!text) return;
  size_t left = std::strlen(text);
  while (left > 0) {
    // write may take only part of the text, so the loop goes on from the first unwritten byte.
    ssize_t n = ::write(2, text, left);
    if (n <= 0) return;
    text += n;
    left -= size_t(n);
  }
}

static void stderr_box(const char* title, const char* text)
{
  debug_output("[");
  debug_output(title);
  debug_output("] ");
  debug_output(text);
}

static std::atomic<ErrorBoxFn> g_box{&stderr_box};

void error_box(const char* title, const char* text) { g_box.load()(title ? title : "", text ? text : ""); }

ErrorBoxFn set_error_box(ErrorBoxFn fn) { return g_box.exchange(fn ? fn : &stderr_box); }

void abort_process() { std::abort(); }

} // namespace os
