/*
 * Ties the sound scene to the frame loop. Start-up takes the listener from the audio system's
 * device, so that device has to exist first; without a listener start-up fails and updates only
 * step the fades. During play set_listener_at moves the listener and stores the reference point,
 * and on_update reads both: the listener's position for the Doppler zones and the sounds, the
 * reference point for the ambient parts. Shutdown drops the listener and empties the source pool.
 */
#include "audio/audio_AudioWorld3D.h"

#include "Core/core_Core.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "audio/a_Sound.h"
#include "audio/a_Sound3D.h"
#include "audio/audio_AmbientVolumes.h"
#include "audio/audio_AudioBufferSet.h"
#include "audio/audio_AudioDevice.h"
#include "audio/audio_AudioListener.h"
#include "audio/audio_AudioScene.h"
#include "audio/audio_AudioSourceAL.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_AudioSystem.h"
#include "audio/audio_Clamp.h"
#include "resources/rc_ResourceCache.h"
#include "visual3d/cam_Camera.h"

AudioWorld3D& AudioWorld3D::instance()
{
  static AudioWorld3D* world = new AudioWorld3D;
  return *world;
}

AudioWorld3D::AudioWorld3D() = default;

AudioWorld3D::~AudioWorld3D() { delete _scenes; }

bool AudioWorld3D::on_initialize(const DataNode* config)
{
  // Shutdown unregisters this pool but does not delete it, so a second start-up registers the same
  // one again.
  if (!_scenes) _scenes = new AudioScenePool;
  ResourceCache::instance().register_class(_scenes);
  AudioSourceManager::instance();
  AudioDevice* d = AudioSystem::instance().device();
  _listener = d ? d->listener() : nullptr;
  _listener_tracked = false;
  _last_position = Vector3(0.0f, 0.0f, 0.0f);

  float gain = 1.0f;
  // With no configuration, no such attribute or one that is not a number, the gain stays 1.
  if (const da::Attribute* a = config ? config->find_attribute("master_gain") : nullptr) {
    bool number = a->type() == da::typeNumber || a->type() == da::typeBinaryFloat;
    TASSERT_MSG(number, "_type == typeNumber || _type == typeBinaryFloat");
    if (number) gain = a->get_number();
  }
  if (!_listener) return false;

  _master_gain = audio_clamp(gain, 0.0f, 1.0f);
  _listener->set_gain(_master_gain);
  _listener->set_position(Vector3(0.0f, 0.0f, 0.0f));
  _listener->set_velocity(Vector3(0.0f, 0.0f, 0.0f));
  // Until the first camera arrives the listener faces +z with +y up. A zero front vector (as once
  // set here) leaves OpenAL without a direction: every source then sounds unattenuated and unpanned,
  // which is what the menus, with no camera, heard.
  _listener->set_orientation(Vector3(0.0f, 0.0f, 1.0f), Vector3(0.0f, 1.0f, 0.0f));

  d->set_doppler_factor(1.0f);
  d->set_doppler_velocity(1.0f);
  d->set_speed_of_sound(343.3f);
  d->set_distance_model(AudioDevice::ModelInverseClamped);
  d->enable_distance_model(true);

  register_ambient_sound_volume_types();
  register_ambient_music_volume_types();
  AudioBufferSet::register_class();
  return true;
}

bool AudioWorld3D::on_uninitialize()
{
  if (_scenes) ResourceCache::instance().unregister_class(_scenes);
  _listener_tracked = false;
  AudioBufferSet::unregister_class();
  // The sounds are cleared while the pooled sources still exist; release_all below destroys those.
  a_Sound::clear_all();
  _listener = nullptr;
  return AudioSourceManager::instance().release_all();
}

void AudioWorld3D::on_update(float elapsed_ms)
{
  // Stepped ahead of the test below, so the fades are moved on even when there is no device or
  // listener.
  AudioSourceAL::step_fades();
  if (!AudioSystem::instance().device() || !_listener) return;
  Vector3 l = _listener->position();
  float dt = 0.001f * elapsed_ms;
  update_doppler_zones(l);
  a_Sound3D::update_all(dt, l);
  a_Sound::update_all(dt, l);
  update_ambient_sounds(_reference_point);
  update_ambient_music(_reference_point);
}

bool AudioWorld3D::set_listener(const cam::Camera* camera, float x, float y, float z)
{
  // No camera counts as success and leaves the listener and the reference point as they were.
  if (!camera) return true;
  return set_listener_at(camera->position(), camera->dir(), camera->up(), Vector3(x, y, z));
}

bool AudioWorld3D::set_listener_at(const Vector3& position, const Vector3& front, const Vector3& top,
                                   const Vector3& reference)
{
  if (!AudioSystem::instance().device() || !_listener) return true;
  float now = float(Core::instance().total_elapsed_ms()) * 0.001f;
  // The first call after start-up takes the present as its last time, so k comes out 0 and the
  // velocity is zero: the jump from the origin to the camera does not count as motion.
  if (!_listener_tracked) {
    _listener_tracked = true;
    _last_position = Vector3(0.0f, 0.0f, 0.0f);
    _last_time = now;
  }
  // One over the seconds since the last call: 3 units moved in 0.02 s give k = 50 and a speed of
  // 150. A second call at the same clock time gets k = 0 instead of a division by zero.
  float k = now - _last_time > 1e-6f ? 1.0f / (now - _last_time) : 0.0f;
  _listener->set_position(position);
  _listener->set_orientation(front, top);
  _listener->set_velocity((position - _last_position) * k);
  _last_position = position;
  _last_time = now;
  _reference_point = reference;
  return true;
}

// The factor is the 3-D sounds' own gain boost: they apply it at their next update.
void AudioWorld3D::set_distance_factor(float factor) { a_Sound3D::set_gain_boost(factor); }

float AudioWorld3D::distance_factor() const { return a_Sound3D::gain_boost(); }
