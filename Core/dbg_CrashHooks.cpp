/*
 * Holds the installed assert callback and call-stack printers in atomics and forwards calls to
 * them. The printers start as do-nothing functions and null restores these, so the forwarders call
 * them without a null test.
 */
#include "Core/dbg_CrashHooks.h"

#include <atomic>

namespace dbg {
namespace {

void print_nothing(uint32_t, uint32_t, bool) {}

size_t format_nothing(char* buf, size_t size, uint32_t)
{
  if (buf && size) buf[0] = 0;
  return 0;
}

std::atomic<AssertCallback> g_assert_callback{nullptr};
std::atomic<void*> g_assert_user{nullptr};
std::atomic<PrintCallStackFn> g_print{&print_nothing};
std::atomic<FormatCallStackFn> g_format{&format_nothing};

} // namespace

AssertHook set_assert_callback(AssertCallback callback, void* user_data)
{
  AssertHook previous = assert_callback();
  // User data is stored before the callback and assert_callback() loads them in reverse, so a
  // thread that sees the new callback does not get the user data it replaced.
  g_assert_user.store(user_data);
  g_assert_callback.store(callback);
  return previous;
}

AssertHook assert_callback()
{
  AssertHook h;
  h.callback = g_assert_callback.load();
  h.user_data = g_assert_user.load();
  return h;
}

void set_call_stack_printers(PrintCallStackFn print, FormatCallStackFn format)
{
  g_print.store(print ? print : &print_nothing);
  g_format.store(format ? format : &format_nothing);
}

void print_call_stack(uint32_t max_frames, uint32_t skip_frames, bool with_locals)
{
  // One more frame to skip: this forwarder is not the caller's business.
  g_print.load()(max_frames, skip_frames + 1, with_locals);
}

size_t format_call_stack(char* buf, size_t size, uint32_t skip_frames)
{
  return g_format.load()(buf, size, skip_frames + 1);
}

} // namespace dbg
