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

MessageBoxFn set_error_box(MessageBoxFn fn) { return g_box.exchange(fn ? fn : &stderr_box); }

} // namespace os
