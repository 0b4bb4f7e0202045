#pragma once
// The game's common data layer in one include: catalogs, switches, save data, progression and the
// leaderboard tables.
#include "App/Data/qw_Catalogs.h"
#include "App/Data/qw_MotionDescs.h"
#include "App/Data/qw_Progression.h"
#include "App/Data/qw_RankTables.h"
#include "App/Data/qw_SaveDataStore.h"
#include "App/Data/qw_Switches.h"
#include "App/Data/qw_TrophySet.h"
