#pragma once
// The game's common data layer in one include: catalogs, switches, save data, progression and the
// leaderboard tables.
#include "App/qw_Catalogs.h"
#include "App/qw_MotionDescs.h"
#include "App/qw_Progression.h"
#include "App/qw_RankTables.h"
#include "App/qw_SaveDataStore.h"
#include "App/qw_Switches.h"
#include "App/qw_TrophySet.h"
