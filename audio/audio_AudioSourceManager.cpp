/*
 * Lends out sources by flagging pool entries as taken, so once the pool is filled, borrowing and
 * returning create and destroy nothing. The first reserve fills it from the device; release_all
 * empties it, so a later reserve fills it anew. Reserve and release both scan and change the
 * entries under the same lock.
 */
#include "audio/audio_AudioSourceManager.h"

#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Core/mt_ScopedLock.h"
#include "audio/audio_AudioDevice.h"
#include "audio/audio_AudioSource.h"
#include "audio/audio_AudioSystem.h"

AudioSourceManager& AudioSourceManager::instance()
{
  static AudioSourceManager* manager = new AudioSourceManager;
  return *manager;
}

AudioSource* AudioSourceManager::reserve()
{
  AudioSource* found = nullptr;
  {
    ScopedLock<CriticalSection> hold(_lock);
    if (_entries.count() == 0) {
      AudioDevice* d = AudioSystem::instance().device();
      if (!d) return nullptr;
      uint32_t n = d->mono_voices();
      for (uint32_t i = 0; i < n; ++i) {
        AudioSource* s = d->create_source();
        // A source that cannot be made is skipped: 32 voices with two failures give a pool of 30.
        if (!s) continue;
        Entry e{s, 0};
        _entries.add(1, &e);
      }
      Log::note("AudioSourceManager", "reserved %u audio-sources\n", _entries.count());
    }
    for (Entry& e : _entries) {
      if (!e.is_allocated) {
        e.is_allocated = 1;
        found = e.source;
        break;
      }
    }
  }
  // Done outside the lock: the entry is already marked taken, so no other reserve can return this
  // source.
  if (found) found->reset_fade();
  return found;
}

bool AudioSourceManager::release(AudioSource* source)
{
  ScopedLock<CriticalSection> hold(_lock);
  for (Entry& e : _entries) {
    if (e.source != source) continue;
    TASSERT_MSG(e.is_allocated, "s->is_allocated");
    e.is_allocated = 0;
    return true;
  }
  return false;
}

bool AudioSourceManager::release_all()
{
  AudioDevice* d = AudioSystem::instance().device();
  uint32_t n = _entries.count();
  for (Entry& e : _entries) {
    if (d) d->destroy_source(e.source);
  }
  if (n) Log::note("AudioSourceManager", "released %u audio-sources\n", n);
  _entries.clear();
  return true;
}
