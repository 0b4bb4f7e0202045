#include "audio/audio_AudioSystem.h"

#include <atomic>

#include "Core/core_HString.h"
#include "Core/core_Hash.h"
#include "Core/da_Attribute.h"
#include "Core/da_DataTree.h"
#include "Core/dbg_Assert.h"
#include "Core/dbg_Log.h"
#include "audio/audio_AudioBufferAL.h"
#include "audio/audio_AudioDevice.h"
#include "audio/audio_AudioDeviceAL.h"
#include "audio/audio_AudioSource.h"
#include "audio/audio_AudioSourceManager.h"
#include "audio/audio_Clamp.h"
#include "audio/audio_MusicStream.h"
#include "resources/rc_ResourceCache.h"

namespace audio_system {

constexpr const char* Channel = "AudioSystem";

// Music streams read the volumes on their worker thread while the game sets them on its own.
struct Volumes {
  std::atomic<float> master{1.0f};
  std::atomic<float> sfx{1.0f};
  std::atomic<float> music{1.0f};
};

Volumes& volumes()
{
  static Volumes v;
  return v;
}

struct DeviceClass {
  uint32_t hash;
  AudioSystem::DeviceFactory factory;
};

Array<DeviceClass>& device_classes()
{
  static Array<DeviceClass>* classes = new Array<DeviceClass>(&mem::tmp_mem());
  return *classes;
}

// Lower bound of the hash in the sorted registry.
uint32_t device_class_position(uint32_t hash)
{
  Array<DeviceClass>& c = device_classes();
  uint32_t lo = 0, hi = c.count();
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (c[mid].hash < hash) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

AudioDevice* make_device_al() { return new AudioDeviceAL; }

void refresh_gains()
{
  refresh_group_gains();
  refresh_music_volumes();
}

} // namespace audio_system

// The "AudioBuffer" class: its buffers are made by the device, which must exist.
class AudioBufferPool final : public ResourcePoolBase {
public:
  AudioBufferPool() : ResourcePoolBase("AudioBuffer", 64) {}

protected:
  Resource* create(const char* name) override
  {
    AudioDevice* d = AudioSystem::instance().device();
    TASSERT_MSG(d, "audiodevice");
    return d ? d->create_buffer(name) : nullptr;
  }
};

AudioSystem& AudioSystem::instance()
{
  // Never destroyed: sources and buffers may still ask for the volumes while the process ends.
  static AudioSystem* system = new AudioSystem;
  return *system;
}

AudioSystem::AudioSystem() = default;

AudioSystem::~AudioSystem() { delete _buffers; }

void AudioSystem::register_device_class(const char* class_name, DeviceFactory factory)
{
  uint32_t hash = calc_hash(class_name);
  Array<audio_system::DeviceClass>& c = audio_system::device_classes();
  uint32_t at = audio_system::device_class_position(hash);
  if (at < c.count() && c[at].hash == hash) {
    c[at].factory = factory;
    return;
  }
  audio_system::DeviceClass e{hash, factory};
  c.insert(at, 1, &e);
}

bool AudioSystem::on_initialize(const DataNode* config)
{
  using namespace audio_system;
  register_device_class("AudioDeviceAL", &make_device_al);
  // A device left over from a start-up that failed half-way goes before a new one is made.
  if (_device) {
    _device->uninitialize();
    delete _device;
    _device = nullptr;
  }

  uint32_t hash = calc_hash(_device_class);
  Array<DeviceClass>& c = device_classes();
  uint32_t at = device_class_position(hash);
  if (at < c.count() && c[at].hash == hash && c[at].factory) _device = c[at].factory();
  if (!_device) {
    Log::error(Channel, "failed to create audio-device\n");
    return false;
  }
  _device->set_class_id(hash);
  Log::note(Channel, "created \"%s\" AudioDevice\n", _device_class);

  if (!_device->initialize(config ? config->find_child("audio") : nullptr)) return false;

  if (!_buffers) _buffers = new AudioBufferPool;
  ResourceCache::instance().register_class(_buffers);

  if (config) {
    struct Key {
      const char* name;
      std::atomic<float>* volume;
    } keys[] = {{"master_volume", &volumes().master}, {"sfx_volume", &volumes().sfx},
                {"music_volume", &volumes().music}};
    for (const Key& k : keys) {
      const da::Attribute* a = config->find_attribute(k.name);
      if (!a) continue;
      bool number = a->type() == da::typeNumber || a->type() == da::typeBinaryFloat;
      TASSERT_MSG(number, "_type == typeNumber || _type == typeBinaryFloat");
      if (!number) continue;
      k.volume->store(audio_clamp(a->get_number(), 0.0f, 1.0f), std::memory_order_relaxed);
      refresh_gains();
    }
  }

  start_music_streams();
  return true;
}

bool AudioSystem::on_uninitialize()
{
  stop_music_streams();
  if (!_device) return false;
  if (_buffers) ResourceCache::instance().unregister_class(_buffers);
  // The pooled sources are the device's: they go with it, whether or not the 3-D world was started
  // (it normally gives them back first), so the pool never lends a source of a device that is gone.
  AudioSourceManager::instance().release_all();
  bool ok = _device->uninitialize();
  delete _device;
  _device = nullptr;
  return ok;
}

float AudioSystem::get_master_volume() { return audio_system::volumes().master.load(std::memory_order_relaxed); }

float AudioSystem::get_sfx_volume() { return audio_system::volumes().sfx.load(std::memory_order_relaxed); }

float AudioSystem::get_music_volume() { return audio_system::volumes().music.load(std::memory_order_relaxed); }

void AudioSystem::set_sfx_volume(float v)
{
  audio_system::volumes().sfx.store(audio_clamp(v, 0.0f, 1.0f), std::memory_order_relaxed);
  audio_system::refresh_gains();
}

void AudioSystem::set_music_volume(float v)
{
  audio_system::volumes().music.store(audio_clamp(v, 0.0f, 1.0f), std::memory_order_relaxed);
  audio_system::refresh_gains();
}

uint32_t AudioSystem::find_buffer(const char* name)
{
  Resource* r = ResourceCache::instance().get(FixedName("AudioBuffer"), HString(name ? name : ""));
  return r ? static_cast<AudioBuffer*>(r)->handle() : 0;
}

uint32_t AudioSystem::find_buffer_by_id(uint32_t name_hash)
{
  Resource* r = ResourceCache::instance().get_by_id(FixedName("AudioBuffer"), name_hash);
  return r ? static_cast<AudioBuffer*>(r)->handle() : 0;
}
