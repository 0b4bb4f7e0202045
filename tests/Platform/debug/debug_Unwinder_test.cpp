// Linking the stack walker must not hand C++ exceptions to libunwind's _Unwind_* entry points: its
// throws cost ~200 us (every Lua error and coroutine yield is one), the compiler's own ~5 us.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace {

TEST(Unwinder, ExceptionsGoThroughTheCompilersUnwinder)
{
  // The first definition after the program itself (the sanitizers' interceptors live in the program
  // and forward to that one).
  void* raise = dlsym(RTLD_NEXT, "_Unwind_RaiseException");
  ASSERT_NE(raise, nullptr);
  Dl_info info{};
  ASSERT_NE(dladdr(raise, &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  EXPECT_NE(std::strstr(info.dli_fname, "libgcc_s"), nullptr) << info.dli_fname;
  // And a throw still lands where it should.
  std::string caught;
  try {
    throw std::string("thrown");
  } catch (const std::string& s) {
    caught = s;
  }
  EXPECT_EQ(caught, "thrown");
}

} // namespace
