#pragma once
// Background music chosen by what it is for: a play of a semantics picks one of its tracks at random,
// stops the current one and fades the new one in; a track that ends starts again from the beginning.
#include <cstdint>

#include "Core/core_Array.h"
#include "Core/core_CArray.h"
#include "Core/core_FixedName.h"
#include "Core/core_Updatable.h"
#include "audio/a_MusicPlayerConfig.h"

class MusicStream;
class Random;

namespace io {
class InStream;
}

class a_MusicPlayer : public Updatable {
public:
  struct Track {
    FixedName semantics;
    float fadein_duration;
    MusicStream* music;
    io::InStream* file;
  };

  a_MusicPlayer();
  ~a_MusicPlayer() override;

  // Replaces the playlist with the configuration's tracks whose files open.
  void set_config(const a_MusicPlayerConfig& config);
  void play(const FixedName& semantics);
  void clear();
  void update(float elapsed_ms) override;

  const Array<Track*>& playlist() const { return _playlist; }
  const Track* current() const { return _current; }
  bool fading() const { return _fading; }
  float fade_duration() const { return _fade_duration; }
  float fade_elapsed() const { return _fade_elapsed; }
  // The one generator of every player.
  static Random& random();

private:
  void restart(Track* t);
  void destroy_track(Track* t);

  float _crossfade_duration = 0.8f;
  CArray<track, a_MusicPlayerConfig::MaxTracks> _tracks;
  Array<Track*> _playlist{&mem::std_mem()};
  Track* _current = nullptr;
  bool _fading = false;
  float _fade_duration = 0.8f;
  float _fade_elapsed = 0.0f;
  // A restart is carried out by the music worker in its next pass; until the stream plays, the update
  // must not post another one each frame.
  bool _starting = false;
};
