#pragma once
// The music of a world as its description gives it: up to eight tracks, each with what it is for, its
// Ogg Vorbis file and its own fade-in time, and the fade-in time of the tracks that have none.
#include <cstdint>

#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/da_Serializable.h"
#include "Core/da_TypeDesc.h"

struct track {
  FixedName semantics;
  // Whole paths: a name cut at 59 characters would silently name a file that is not there.
  da::String256 file;
  float fadein_duration = 0.0f;  // below 0.001: the configuration's crossfade_duration
  DA_DESCRIBED(track);
};

struct a_MusicPlayerConfig : da::Described<a_MusicPlayerConfig> {
  static constexpr uint32_t MaxTracks = 8;
  float crossfade_duration = 0.8f;
  CArray<track, MaxTracks> tracks;
  DA_DESCRIBED(a_MusicPlayerConfig);
};
