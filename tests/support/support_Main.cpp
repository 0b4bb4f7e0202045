// The main of every test binary.
#include <gtest/gtest.h>

#include "Platform/net/sock_Socket.h"

// The shader preprocessor library keeps one normalised path per run that it never frees: its business,
// not a leak of ours (the leak checker reads this hook).
extern "C" const char* __lsan_default_suppressions() { return "leak:xmalloc\n"; }

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  // Tests talk to peers they start on this machine, never to anything else.
  sock::set_loopback_only(true);
  // Death tests fork after threads may exist (thread pool, log); re-exec is the safe style.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
