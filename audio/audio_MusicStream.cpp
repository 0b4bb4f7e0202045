/*
 * Keeps the requested volume and passes it on to the concrete stream.
 */
#include "audio/audio_MusicStream.h"

MusicStream::MusicStream() = default;

MusicStream::~MusicStream() = default;

void MusicStream::set_volume(float v)
{
  _volume = v;
  apply_volume(v);
}
