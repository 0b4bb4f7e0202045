#include "audio/audio_MusicStream.h"

#include "audio/audio_MusicWorker.h"

MusicStream::MusicStream() { music_worker::enter(this); }

MusicStream::~MusicStream() { music_worker::leave(this); }

void MusicStream::set_volume(float v)
{
  _volume = v;
  apply_volume(v);
}
