// mission_shotcheck FILE CHECK... : runs the checks of mission_ShotCheck.cpp on one screenshot and
// prints each; exits 0 when all pass, 1 when one fails, 2 when the shot or a check cannot be read.
#include "Engine/Utility/Image/rhi_Image32.h"
#include "tests/mission/mission_ShotCheck.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE CHECK...\n", argv[0]);
    return 2;
  }
  Image32 shot;
  std::string why;
  if (!mission::load_shot(argv[1], shot, why)) {
    std::fprintf(stderr, "shotcheck: %s\n", why.c_str());
    return 2;
  }
  int failed = 0;
  for (int i = 2; i < argc;) {
    int used = 0;
    const bool ok = mission::run_check(shot, argc - i, argv + i, used, why);
    std::printf("shotcheck: %s %s: %s\n", argv[1], ok ? "ok" : "FAILED", why.c_str());
    if (!ok) ++failed;
    i += used > 0 ? used : 1;
  }
  return failed ? 1 : 0;
}
