// The program's entry point.
#include "Core/dbg_Log.h"

#include <cstring>

int main(int argc, char** argv)
{
  Log::open();
  Log::note("main", "starting up...\n");
  bool smoke = false;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "-smoketest") == 0) smoke = true;
  (void)smoke;
  Log::close();
  return 0;
}
