#include "App/Data/qw_TrophySet.h"

#include "Core/dbg_Log.h"

TrophySet::TrophySet() : _unlocked(&mem::std_mem()) {}

void TrophySet::unlock(uint32_t trophy_id)
{
  for (uint32_t id : _unlocked)
    if (id == trophy_id) return;
  _unlocked.add(1, &trophy_id);
  Log::note("TrophySet", "unlocked achievement %08X\n", trophy_id);
}
