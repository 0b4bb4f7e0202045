#include "audio/audio_AudioSource.h"

#include "Core/core_Array.h"
#include "Core/mt_CriticalSection.h"
#include "Core/mt_ScopedLock.h"
#include "audio/audio_AudioSystem.h"

namespace audio_sources {

struct InstanceList {
  Array<AudioSource*> sources{&mem::tmp_mem()};
  CriticalSection lock;
};

// Never destroyed: sources may still leave the list while the process ends.
InstanceList& instances()
{
  static InstanceList* list = new InstanceList;
  return *list;
}

} // namespace audio_sources

AudioSource::AudioSource() = default;

void AudioSource::list()
{
  audio_sources::InstanceList& l = audio_sources::instances();
  ScopedLock<CriticalSection> hold(l.lock);
  AudioSource* self = this;
  l.sources.add(1, &self);
}

AudioSource::~AudioSource() { unlist(); }

void AudioSource::unlist()
{
  audio_sources::InstanceList& l = audio_sources::instances();
  ScopedLock<CriticalSection> hold(l.lock);
  for (uint32_t i = 0; i < l.sources.count(); ++i) {
    if (l.sources[i] == this) {
      l.sources.remove(i);
      return;
    }
  }
}

float AudioSource::group_factor(int32_t group)
{
  switch (group) {
  case GroupEffects:
  case GroupEffects2: return AudioSystem::get_master_volume() * AudioSystem::get_sfx_volume();
  case GroupMusic: return AudioSystem::get_master_volume() * AudioSystem::get_music_volume();
  default: return 1.0f;
  }
}

void AudioSource::set_gain_group(int32_t group)
{
  ScopedLock<CriticalSection> hold(audio_sources::instances().lock);
  _gain_group = group;
}

// Under the list's lock: a volume change on the game's thread re-applies every listed source's gain
// while a music stream sets its own on the worker's.
bool AudioSource::set_group_gain(float gain)
{
  ScopedLock<CriticalSection> hold(audio_sources::instances().lock);
  float f = group_factor(_gain_group);
  _requested_a = _requested_b = gain;
  _applied_a = _applied_b = f * gain;
  return set_gain(_applied_a);
}

bool AudioSource::set_group_gain_pair(float a, float b)
{
  ScopedLock<CriticalSection> hold(audio_sources::instances().lock);
  float f = group_factor(_gain_group);
  _requested_a = a;
  _requested_b = b;
  _applied_a = f * a;
  _applied_b = f * b;
  return set_gain_pair(_applied_a, _applied_b);
}

void refresh_group_gains()
{
  audio_sources::InstanceList& l = audio_sources::instances();
  ScopedLock<CriticalSection> hold(l.lock);
  for (AudioSource* s : l.sources) {
    float f = AudioSource::group_factor(s->_gain_group);
    s->_applied_a = f * s->_requested_a;
    s->_applied_b = f * s->_requested_b;
    // A source is listed from its construction, before its OpenAL source exists (a music stream makes
    // its own when it opens); one made later starts from its group's factor.
    if (s->is_valid()) s->set_gain_pair(s->_applied_a, s->_applied_b);
  }
}

uint32_t listed_source_count()
{
  audio_sources::InstanceList& l = audio_sources::instances();
  ScopedLock<CriticalSection> hold(l.lock);
  return l.sources.count();
}
