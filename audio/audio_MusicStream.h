#pragma once
// A streamed music track, played by the music worker through a source of the music gain group. The
// worker and its streams arrive with the streamed-music back end; until then the device makes none and
// the worker calls below do nothing.

class MusicStream {
public:
  virtual ~MusicStream() = default;
};

// Starts and stops the worker that feeds every music stream; the audio system calls them.
void start_music_streams();
void stop_music_streams();
// Re-applies the music volume to every stream (after a volume change).
void refresh_music_volumes();
