#pragma once
// A streamed music track. Every operation but the two state reads posts a command to the music worker,
// which does all decoding and OpenAL work of music streams on one pool thread.
#include <cstdint>

namespace io {
class InStream;
}

class MusicStream {
public:
  // A stream enters the registry (and the worker's list of newcomers) at the end of its own
  // constructor and leaves it at the start of its destructor: the worker must never see it half made
  // or half gone.
  MusicStream();
  virtual ~MusicStream();
  MusicStream(const MusicStream&) = delete;
  MusicStream& operator=(const MusicStream&) = delete;

  // Stores the requested volume and applies it.
  virtual void set_volume(float v);
  virtual bool is_playing() const = 0;
  virtual bool is_open() const = 0;
  virtual void play() = 0;
  virtual void stop() = 0;
  virtual void pause() = 0;
  virtual void open(io::InStream* file) = 0;
  virtual void close() = 0;
  virtual void restart() = 0;
  virtual void apply_volume(float v) = 0;

  float volume() const { return _volume; }
  // Set on the main thread once the stream's destruction is posted: nothing may be posted for it after.
  bool doomed() const { return _doomed; }
  void set_doomed() { _doomed = true; }

protected:
  float _volume = 1.0f;
  bool _doomed = false;
};

// Starts and stops the worker that feeds every music stream; the audio system calls them.
void start_music_streams();
void stop_music_streams();
// Re-applies every stream's requested volume (after a volume change).
void refresh_music_volumes();
