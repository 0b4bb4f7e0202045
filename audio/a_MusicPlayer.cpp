#include "audio/a_MusicPlayer.h"

#include "Core/core_Random.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/io_FileSystem.h"
#include "audio/audio_AudioDevice.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_MusicStream.h"

namespace a_music_player {

constexpr const char* Channel = "a.MusicPlayer";

} // namespace a_music_player

Random& a_MusicPlayer::random()
{
  static Random generator;
  return generator;
}

a_MusicPlayer::a_MusicPlayer() { _enabled = true; }

a_MusicPlayer::~a_MusicPlayer() { clear(); }

void a_MusicPlayer::set_config(const a_MusicPlayerConfig& config)
{
  // A new world's music replaces the old: keeping the earlier tracks would keep their files, sources
  // and buffers open, and let their semantics answer plays of the new world.
  clear();
  _crossfade_duration = config.crossfade_duration;
  _fade_duration = config.crossfade_duration;
  _tracks.resize(config.tracks.count());
  for (uint32_t i = 0; i < config.tracks.count(); ++i) _tracks[i] = config.tracks[i];
  if (_tracks.count() == 0) return;

  for (const track& entry : _tracks) {
    // The working folder first, then the game's archive, where the built music lives.
    const uint32_t slot = io::data_file_slot(entry.file.c_str());
    io::InStream* file = slot < io::FileSystem::kSlotCount ? io::get_file_system(slot)->open_read(entry.file.c_str()) : nullptr;
    if (!file) {
      Log::error(a_music_player::Channel, "\"%s\" track \"%s\" cannot be opened, left out\n", entry.semantics.c_str(),
                 entry.file.c_str());
      continue;
    }
    AudioDevice* d = AudioSystem::instance().device();
    MusicStream* music = d ? d->create_music_stream() : nullptr;
    if (!music) {
      io::close_data_file(file);
      continue;
    }
    Track* t = new Track{entry.semantics, entry.fadein_duration, music, file};
    _playlist.add(1, &t);
    Log::note(a_music_player::Channel, "added \"%s\" track \"%s\"\n", entry.semantics.c_str(), entry.file.c_str());
  }
}

void a_MusicPlayer::restart(Track* t)
{
  TASSERT_MSG(t->music, "_music");
  TASSERT_MSG(t->file, "_file");
  if (!t->music || !t->file) return;
  if (t->music->is_open()) t->music->close();
  // The stream's open seeks the file to its start on the music worker; a seek from here would race
  // with the worker still reading the file for the play before.
  t->music->open(t->file);
  t->music->play();
  t->music->set_volume(1.0f);
  _starting = true;
}

void a_MusicPlayer::play(const FixedName& semantics)
{
  if (!_fading && _current && _current->music->is_playing() && _current->semantics.hash() == semantics.hash()) return;
  Array<Track*> candidates(&mem::tmp_mem());
  for (Track* t : _playlist)
    if (t->semantics.hash() == semantics.hash()) candidates.add(1, &t);
  if (candidates.count() == 0) return;
  Track* pick = candidates[uint32_t(random().rand(int32_t(candidates.count())))];

  if (!_current) {
    _current = pick;
    restart(pick);
    return;
  }
  if (pick == _current) return;
  // Also while it is still starting: the worker would otherwise bring it up beside the new one.
  if (_current->music->is_playing() || _starting) {
    _current->music->stop();
    _current->music->close();
  }
  _current = pick;
  restart(pick);
  pick->music->set_volume(0.0f);
  _fading = true;
  _fade_elapsed = 0.0f;
  _fade_duration = pick->fadein_duration >= 0.001f ? pick->fadein_duration : _crossfade_duration;
}

void a_MusicPlayer::update(float elapsed_ms)
{
  if (_fading && _current) {
    _fade_elapsed += 0.001f * elapsed_ms;
    if (_fade_elapsed >= _fade_duration) {
      _current->music->set_volume(1.0f);
      _fading = false;
    } else {
      _current->music->set_volume(_fade_elapsed / _fade_duration);
    }
  }
  if (!_current) return;
  if (_current->music->is_playing()) _starting = false;
  else if (!_starting) restart(_current);
}

void a_MusicPlayer::destroy_track(Track* t)
{
  if (t->music) {
    t->music->stop();
    t->music->close();
    if (AudioDevice* d = AudioSystem::instance().device()) d->destroy_music_stream(t->music, t->file);
    else {
      delete t->music;
      io::close_data_file(t->file);
    }
  }
  t->music = nullptr;
  t->file = nullptr;
  delete t;
}

void a_MusicPlayer::clear()
{
  for (Track* t : _playlist) {
    TASSERT_MSG(t->music, "_music");
    destroy_track(t);
  }
  _playlist.clear();
  _current = nullptr;
  _fading = false;
  _starting = false;
}
