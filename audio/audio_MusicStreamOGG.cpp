#include "audio/audio_MusicStreamOGG.h"

#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "Core/io_Stream.h"
#include "audio/audio_AudioBuffer.h"
#include "audio/audio_AudioDevice.h"
#include "audio/audio_AudioSource.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_Clamp.h"

namespace music_stream_ogg {

constexpr const char* Channel = "MusicStreamOGG";

music_worker::Argument no_argument()
{
  music_worker::Argument a;
  a.pointer = nullptr;
  return a;
}

} // namespace music_stream_ogg

MusicStreamOGG::MusicStreamOGG() { music_worker::enter(this); }

MusicStreamOGG::~MusicStreamOGG()
{
  music_worker::leave(this);
  _decoder.close();
}

void MusicStreamOGG::play() { music_worker::post(this, music_worker::CmdPlay, music_stream_ogg::no_argument()); }

void MusicStreamOGG::stop() { music_worker::post(this, music_worker::CmdStop, music_stream_ogg::no_argument()); }

void MusicStreamOGG::pause() { music_worker::post(this, music_worker::CmdPause, music_stream_ogg::no_argument()); }

void MusicStreamOGG::close() { music_worker::post(this, music_worker::CmdClose, music_stream_ogg::no_argument()); }

void MusicStreamOGG::restart() { music_worker::post(this, music_worker::CmdRestart, music_stream_ogg::no_argument()); }

void MusicStreamOGG::open(io::InStream* file)
{
  music_worker::Argument a;
  a.pointer = file;
  music_worker::post(this, music_worker::CmdOpen, a);
}

void MusicStreamOGG::apply_volume(float v)
{
  music_worker::Argument a;
  a.pointer = nullptr;
  a.volume = v;
  music_worker::post(this, music_worker::CmdVolume, a);
}

void MusicStreamOGG::release_playback()
{
  if (!_source) return;
  AudioDevice* d = AudioSystem::instance().device();
  _source->stop();
  // Whatever is still queued comes off first: OpenAL does not delete a buffer a source holds.
  if (_source->queued_buffers()) _source->unqueue_all();
  delete _buffer1;
  delete _buffer2;
  _buffer1 = _buffer2 = nullptr;
  if (!d || !d->destroy_source(_source)) delete _source;
  _source = nullptr;
  _state.store(Idle, std::memory_order_release);
  _decoder.rewind();
}

bool MusicStreamOGG::open_decoder(io::InStream* file)
{
  file->seek(0);
  if (_decoder.open(file, ChunkSize)) return true;
  Log::error(music_stream_ogg::Channel, "failed to initialize OGG stream\n");
  return false;
}

void MusicStreamOGG::start_playback()
{
  if (_state.load(std::memory_order_relaxed) == Streaming || !_open.load(std::memory_order_relaxed)) return;
  AudioDevice* d = AudioSystem::instance().device();
  if (!_source) {
    _source = d ? d->create_source() : nullptr;
    if (!_source) return;
  }
  _source->set_gain_group(AudioSource::GroupMusic);
  if (!d) return;
  bool ok = _source->set_group_gain(_applied_volume);
  ok = _source->set_looping(false) && ok;
  // The buffers take the file's own rate (OpenAL resamples); the device's would play other rates off
  // pitch.
  const char* names[2] = {"MusicStreamOGG:MusicBuffer1", "MusicStreamOGG:MusicBuffer2"};
  AudioBuffer** slots[2] = {&_buffer1, &_buffer2};
  for (int i = 0; i < 2; ++i) {
    if (*slots[i]) continue;
    AudioBuffer* b = d->create_buffer(names[i]);
    if (!b) {
      ok = false;
      continue;
    }
    *slots[i] = b;
    ok = b->set_format(_decoder.sample_rate(), d->bits_per_sample(), 2, ChunkSize) && ok;
  }
  if (!ok) return;
  _state.store(_state.load(std::memory_order_relaxed) == Paused ? Resume : Prime, std::memory_order_release);
}

void MusicStreamOGG::execute(music_worker::Command code, music_worker::Argument arg)
{
  using namespace music_worker;
  switch (code) {
  case CmdOpen: {
    auto* f = static_cast<io::InStream*>(arg.pointer);
    if (!f) return;
    if (_open.load(std::memory_order_relaxed)) {
      // Released whenever a source is held, playing or not: a paused source keeps its queue, which
      // the next prime would queue a second time.
      release_playback();
      _decoder.close();
      _file = nullptr;
      _next_buffer = 0;
      _state.store(Idle, std::memory_order_release);
      _open.store(0, std::memory_order_release);
    }
    if (!open_decoder(f)) return;
    _file = f;
    _state.store(Prime, std::memory_order_release);
    _open.store(1, std::memory_order_release);
    return;
  }
  case CmdClose:
    release_playback();
    _decoder.close();
    _file = nullptr;
    _next_buffer = 0;
    _state.store(Idle, std::memory_order_release);
    _open.store(0, std::memory_order_release);
    return;
  case CmdPlay: start_playback(); return;
  case CmdStop: release_playback(); return;
  case CmdPause:
    // A real pause: the source keeps its place in the queue, so playing again goes on from there.
    if (_source) {
      _source->pause();
      _state.store(Paused, std::memory_order_release);
    }
    return;
  case CmdRestart:
    if (!_open.load(std::memory_order_relaxed) || !_file) return;
    release_playback();
    _decoder.close();
    _state.store(Idle, std::memory_order_release);
    if (!open_decoder(_file)) {
      _open.store(0, std::memory_order_release);
      return;
    }
    start_playback();
    return;
  case CmdDestroy: {
    auto* f = static_cast<io::InStream*>(arg.pointer);
    release_playback();
    delete this;
    io::close_data_file(f);
    return;
  }
  case CmdVolume: {
    float v = audio_clamp(arg.volume, 0.0f, 1.0f);
    _applied_volume = v;
    if (_source && _source->is_valid()) _source->set_group_gain(v);
    return;
  }
  }
}

bool MusicStreamOGG::fill_from_decoder(AudioBuffer* b)
{
  if (!b || !_decoder.is_open()) return false;
  // A file that ends inside the chunk loops: the chunk keeps its last samples and silence after them,
  // and the next chunk starts from the beginning. This also lets a file shorter than two chunks play.
  if (!_decoder.decode_chunk()) _decoder.rewind();
  return b->fill(_decoder.data(), b->data_size());
}

void MusicStreamOGG::service()
{
  uint32_t st = _state.load(std::memory_order_relaxed);
  if (st == Prime && _source) {
    if (!fill_from_decoder(_buffer1) || !fill_from_decoder(_buffer2)) return;
    _next_buffer = 1;
    if (!_source->queue_buffer(_buffer1) || !_source->queue_buffer(_buffer2) || !_source->play()) return;
    _state.store(Streaming, std::memory_order_release);
    st = Streaming;
  } else if (st == Resume && _source) {
    _source->play();
    _state.store(Streaming, std::memory_order_release);
    st = Streaming;
  }
  if (st != Streaming || !_source || _source->processed_buffers() == 0) return;
  AudioBuffer* b = _next_buffer == 1 ? _buffer1 : _buffer2;
  if (!_source->unqueue_buffer(b)) return;
  fill_from_decoder(b);
  _source->queue_buffer(b);
  _next_buffer = _next_buffer == 1 ? 0 : 1;
  // A source that ran dry (the worker was held up longer than two chunks) has been stopped by OpenAL;
  // with fresh data queued it must be started again, or it stays silent while it reports playing.
  if (_source->state() != AudioSource::StatePlaying) _source->play();
}
