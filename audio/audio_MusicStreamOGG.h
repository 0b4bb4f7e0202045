#pragma once
// A music stream of an Ogg Vorbis file: one source of the music gain group and two 64 KiB buffers that
// the worker refills in turn; at the end of the file the decoder starts again from the beginning.
#include <atomic>
#include <cstdint>

#include "audio/audio_MusicStream.h"
#include "audio/audio_MusicWorker.h"
#include "audio/audio_OggStream.h"

class AudioBuffer;
class AudioSource;

class MusicStreamOGG final : public MusicStream {
public:
  enum State : uint32_t { Idle = 0, Prime = 1, Streaming = 2, Paused = 3, Resume = 4 };
  static constexpr uint32_t ChunkSize = 65536;

  // Enters the stream registry once every member is in place.
  MusicStreamOGG();
  // Leaves the registry first; the worker learns of it before its next pass over the streams.
  ~MusicStreamOGG() override;

  bool is_playing() const override { return _state.load(std::memory_order_acquire) == Streaming; }
  bool is_open() const override { return _open.load(std::memory_order_acquire) != 0; }
  void play() override;
  void stop() override;
  void pause() override;
  void open(io::InStream* file) override;
  void close() override;
  void restart() override;
  void apply_volume(float v) override;

  // Worker side.
  void execute(music_worker::Command code, music_worker::Argument arg);
  // One pass: prime, resume or refill at most one buffer.
  void service();
  // False while a pass would do nothing for it (no source: not played yet, or stopped; or paused).
  bool needs_service() const
  {
    const uint32_t st = _state.load(std::memory_order_acquire);
    return _source && (st == Prime || st == Streaming || st == Resume);
  }
  // Stops the source, unqueues and destroys the buffers, gives the source back, rewinds.
  void release_playback();

  // Read by tests once the worker is known to be idle or from the worker itself.
  uint32_t state() const { return _state.load(std::memory_order_acquire); }
  AudioSource* source() const { return _source; }
  AudioBuffer* buffer(int i) const { return i == 1 ? _buffer1 : _buffer2; }
  float applied_volume() const { return _applied_volume; }

private:
  // Decodes the next chunk (rewinding at the end of the file) into the buffer.
  bool fill_from_decoder(AudioBuffer* b);
  bool open_decoder(io::InStream* file);
  void start_playback();

  OggStream _decoder;
  io::InStream* _file = nullptr;
  uint32_t _next_buffer = 0;
  AudioSource* _source = nullptr;
  AudioBuffer* _buffer1 = nullptr;
  AudioBuffer* _buffer2 = nullptr;
  float _applied_volume = 0.5f;
  std::atomic<uint32_t> _state{Idle};
  std::atomic<uint8_t> _open{0};
};
