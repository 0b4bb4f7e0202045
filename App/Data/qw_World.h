#pragma once
// One world or zone as its file "world-*.tc*" describes it: identity, package, the level of each game
// mode, leaderboard stem, trophies, menu look and one music set per music style.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"
#include "audio/a_MusicPlayerConfig.h"

namespace world_rec {

struct Ui {
  uint32_t score_color = 0xFFFFFFFFu;
  FixedName atlas{""};
  DA_DESCRIBED(Ui);
};

// Entry i of a world's music list is its music for music style i.
struct Music {
  a_MusicPlayerConfig player_config;
  DA_DESCRIBED(Music);
};

} // namespace world_rec

struct qw_World : da::Described<qw_World> {
  int32_t uid = 0;
  da::String64 display_name;
  uint8_t is_hidden = 0;
  uint8_t is_zone = 0;
  da::String64 package;
  da::String256 arcade_level;     // also every other mode's fallback
  da::String256 challenge_level;
  da::String256 darkflight_level;
  da::String256 zen_level;
  da::String64 scoreboard;
  da::String64 trophy;
  da::String64 darkflight_trophy1;
  da::String64 darkflight_trophy2;
  world_rec::Ui ui;
  CArray<world_rec::Music, 4> music;
  DA_DESCRIBED(qw_World);
};
