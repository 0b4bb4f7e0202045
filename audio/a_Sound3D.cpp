/*
 * Runs sounds that have a place in the world. A sound goes from Stopped to Pending in play, which
 * reserves and sets up a source, and to Playing in update_all, which walks the registry of living
 * sounds. The source stays with the sound until stop or set_buffer gives it back, or until
 * update_all finds that a sound without looping has run out. Setters called while no source is
 * held store their value for the next play.
 */
#include "audio/a_Sound3D.h"

#include "Core/core_Array.h"
#include "Core/core_HString.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "Engine/Render2D/dbg_DrawEx.h"
#include "audio/audio_AudioBuffer.h"
#include "audio/audio_AudioSource.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_AudioWorld3D.h"

namespace a_sound3d {

constexpr const char* Channel = "Sound3D";

// gain_boost is added to 1 in update_all: 0 changes nothing, 0.5 makes playing sounds 1.5 times as
// loud.
struct Registry {
  Array<a_Sound3D*> sounds{&mem::tmp_mem()};
  float gain_boost = 0.0f;
};

Registry& registry()
{
  // Never freed, so a sound destroyed late at exit can still take itself off the list.
  static Registry* r = new Registry;
  return *r;
}

} // namespace a_sound3d

a_Sound3D::a_Sound3D()
{
  a_Sound3D* self = this;
  a_sound3d::registry().sounds.add(1, &self);
}

a_Sound3D::~a_Sound3D()
{
  Array<a_Sound3D*>& list = a_sound3d::registry().sounds;
  for (uint32_t i = 0; i < list.count(); ++i) {
    if (list[i] == this) {
      list.remove(i);
      break;
    }
  }
}

const HString& a_Sound3D::type_name() const
{
  static const HString name("Sound3D");
  return name;
}

// update_all writes the sphere from the node's position and _max_distance, so a move shows here
// after the next update.
void a_Sound3D::get_bounding_sphere(Sphere* out) const { *out = _bsphere; }

// Gives back the source of the old buffer first, so a sound that was playing is Stopped afterwards
// and needs a new play. Returns true only for a loaded mono buffer, the kind OpenAL can place in
// space.
bool a_Sound3D::set_buffer(const char* name)
{
  if (_source) {
    if (_state == Playing) _source->stop();
    _source->detach_buffer();
    // If the detach did not take, the sound keeps the source rather than hand the pool one with a
    // buffer on it.
    if (!_source->has_buffer()) {
      AudioSourceManager::instance().release(_source);
      _source = nullptr;
    }
    _state = Stopped;
  }
  // No name is no buffer, quietly: a sound chosen later (from a set) starts without one.
  if (!name || !*name) {
    _buffer = 0;
    return false;
  }
  _buffer = AudioSystem::find_buffer(name);
  AudioBuffer* b = AudioBuffer::from_handle(_buffer);
  if (!b) return false;
  if (b->channels() == 1) return true;
  Log::error(a_sound3d::Channel, "can't create 3d-sound from non-mono buffer \"%s\" (%u channels)\n", b->name().c_str(),
             b->channels());
  TASSERT_MSG(false, "_buffer->channel_count() == 1");
  return false;
}

bool a_Sound3D::prepare_source()
{
  float m = AudioWorld3D::instance().master_gain();
  _source->attach_buffer_handle(_buffer);
  _source->set_position(get_world_xform().translation());
  _source->set_velocity(_velocity);
  _source->set_direction(_direction);
  _source->set_reference_distance(_min_distance);
  _source->set_max_distance(_max_distance);
  _source->set_group_gain(_volume * m);
  // The limits are scaled with the master gain like the volume, or they would clamp at the wrong
  // level: a _max_gain of 6 at a master of 0.5 becomes 3.
  _source->set_min_gain(_min_gain * m);
  _source->set_max_gain(m * _max_gain);
  _source->set_pitch(_pitch);
  _source->set_looping(_looped);
  _source->set_rolloff_factor(1.0f);
  return _source->has_buffer();
}

// Refused while Playing or without a loaded buffer. A Pending sound may be played again, which
// sets its source up anew with the current values.
bool a_Sound3D::play()
{
  if (_state == Playing || !AudioBuffer::from_handle(_buffer)) return false;
  if (!_source) {
    _source = AudioSourceManager::instance().reserve();
    if (!_source) return false;
  }
  _source->set_gain_group(AudioSource::GroupEffects);
  if (!prepare_source()) return false;
  _state = Pending;
  return true;
}

// True only when the source went back to the pool. If the buffer does not come off, the sound is
// Stopped but keeps the source.
bool a_Sound3D::stop()
{
  if (!_source) return false;
  if (_state == Playing) _source->stop();
  _source->detach_buffer();
  if (_source->has_buffer()) {
    _state = Stopped;
    return false;
  }
  bool released = AudioSourceManager::instance().release(_source);
  _source = nullptr;
  _state = Stopped;
  return released;
}

void a_Sound3D::fade_in(float seconds)
{
  if (_source) {
    _source->fade_in(seconds);
    return;
  }
  // Without a source the fade waits in this flag until update_all starts the sound.
  _flags = uint8_t(_flags | FlagFadeIn);
  _fade_in_time = seconds;
}

void a_Sound3D::fade_out(float seconds)
{
  if (_source) _source->fade_out(seconds);
}

// A sound without a source counts as faded out, so a caller waiting for silence does not wait
// forever.
bool a_Sound3D::is_faded_out() { return _source ? _source->fade_finished() : true; }

void a_Sound3D::set_pitch(float pitch)
{
  _pitch = pitch;
  if (_source) _source->set_pitch(pitch);
}

void a_Sound3D::set_static(bool on)
{
  if (on) _flags = uint8_t(_flags | FlagStatic);
  else _flags = uint8_t(_flags & ~FlagStatic);
}

// FlagMoved keeps the next update from taking the jump for a movement: 100 units within a dt of
// 0.02 would give a speed of 5000 and a false Doppler shift.
void a_Sound3D::set_transform(const Matrix4& m)
{
  set_local_xform(m);
  _flags = uint8_t(_flags | FlagMoved);
}

uint32_t a_Sound3D::debug_spheres(DebugSphere out[2]) const
{
  // A sound holding a source shows its minimum distance in blue and its maximum in cyan; otherwise
  // only the maximum is drawn, in dark blue.
  if (_source) {
    out[0] = DebugSphere{_min_distance, 0xFFFF0000u};
    out[1] = DebugSphere{_max_distance, 0xFFFFFF00u};
    return 2;
  }
  out[0] = DebugSphere{_max_distance, 0xFF7F0000u};
  return 1;
}

void a_Sound3D::draw_immediate(void*, uint32_t kind)
{
  if (kind != DebugDrawKind) return;
  DebugSphere spheres[2];
  uint32_t n = debug_spheres(spheres);
  // Around the position only: a scaled or turned node does not change what the distances mean.
  Matrix4 at = Matrix4::translation_matrix(get_world_xform().translation());
  for (uint32_t i = 0; i < n; ++i) rhi::DbgDraw::sphere(at, spheres[i].radius, spheres[i].color);
}

void a_Sound3D::set_gain_boost(float boost) { a_sound3d::registry().gain_boost = boost; }

float a_Sound3D::gain_boost() { return a_sound3d::registry().gain_boost; }

void a_Sound3D::update_all(float dt, const Vector3& listener)
{
  a_sound3d::Registry& r = a_sound3d::registry();
  // A dt near zero gives a velocity of 0 instead of a huge one.
  float k = dt > 1e-6f ? 1.0f / dt : 0.0f;
  float master = AudioWorld3D::instance().master_gain();
  for (uint32_t i = 0; i < r.sounds.count(); ++i) {
    a_Sound3D* s = r.sounds[i];
    Vector3 c = s->get_world_xform().translation();
    s->_bsphere.centre = c;
    s->_bsphere.radius = s->_max_distance;
    s->_bsphere.radius_sq = s->_max_distance * s->_max_distance;
    // Squared lengths are compared, which saves the root: a _max_distance of 2000 is tested as
    // 4000000.
    if (s->_state == Pending && s->_source && (c - listener).length_sq() < s->_bsphere.radius_sq) {
      // Once the source reports that it plays, the code below replaces this gain with the one that
      // includes boost and master.
      s->_source->set_group_gain(s->_volume);
      s->_source->set_looping(s->_looped);
      if (s->_flags & FlagFadeIn) {
        s->_source->fade_in(s->_fade_in_time);
        s->_flags = uint8_t(s->_flags & ~FlagFadeIn);
      }
      s->_source->play();
      s->_state = Playing;
    }
    if (!s->_source) continue;
    if (s->_source->is_playing()) {
      // The source still holds the position of the last update, so it is read before being
      // overwritten: 2 units moved in a dt of 0.1 give a speed of 20.
      Vector3 p0 = s->_source->position();
      s->_source->set_position(c);
      if (!(s->_flags & (FlagStatic | FlagMoved))) s->_source->set_velocity((c - p0) * k);
      s->_source->set_group_gain((r.gain_boost + 1.0f) * master * s->_volume);
      // The state test spares a Pending sound, whose source is silent because it has not started
      // yet.
      s->_flags = uint8_t(s->_flags & ~FlagMoved);
    } else if (!s->_looped && s->_state == Playing) {
      s->_source->detach_buffer();
      AudioSourceManager::instance().release(s->_source);
      s->_source = nullptr;
      s->_state = Stopped;
    }
  }
}

uint32_t a_Sound3D::sound_count() { return a_sound3d::registry().sounds.count(); }
