/*
 * Describes the fields of the music configuration, with their offsets and defaults, to the data
 * description system; the float defaults go in as raw bits.
 */
#include "audio/a_MusicPlayerConfig.h"

#include <cstring>

namespace a_music_player_config {

// Copies the bits, as reading a float through an integer pointer is undefined: 0.8f gives
// 0x3F4CCCCD.
uint32_t float_bits(float f)
{
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

} // namespace a_music_player_config

void track::da_describe(da::TypeDesc& d)
{
  d.add_string32("semantics", DA_OFFSET(track, semantics), "");
  d.add_string256("file", DA_OFFSET(track, file), "");
  d.add_float("fadein_duration", DA_OFFSET(track, fadein_duration), a_music_player_config::float_bits(0.0f));
}

void a_MusicPlayerConfig::da_describe(da::TypeDesc& d)
{
  d.add_float("crossfade_duration", DA_OFFSET(a_MusicPlayerConfig, crossfade_duration),
              a_music_player_config::float_bits(0.8f));
  d.add_array<track, a_MusicPlayerConfig::MaxTracks>(DA_OFFSET(a_MusicPlayerConfig, tracks));
}

DA_DESCRIBE_TYPE(track, "track", "track")
DA_DESCRIBE_TYPE(a_MusicPlayerConfig, "a_MusicPlayerConfig", "a_MusicPlayerConfig")
